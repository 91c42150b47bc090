// SELECT without FROM whose select list is exactly one set-returning call (SELECT
// generate_series(1, 3), SELECT unnest(ARRAY[1, 2]), SELECT json_object_keys(...)): the single
// empty input row is expanded into as many rows as the function yields, through a project-set
// operator. Every other block without FROM takes the general block pipeline.
#include <algorithm>

#include <fmt/format.h>

#include "query_internal.h"
#include "table_function.h"
#include "zoq-execution/distinct.h"
#include "zoq-execution/project_set.h"
#include "zoq-execution/relational/filter.h"
#include "zoq-execution/scan.h"

namespace zoq_engine::sql::select {

using zoq_core::types::value::ValueKind;
using zoq_execution::physical::ExecResult;
using zoq_execution::scan::RowIterator;

namespace {

enum class Expansion { ScalarList, TableFunction };

std::optional<Expansion> expansion_of(std::string_view lowered) {
  if (lowered == "json_object_keys" || lowered == "jsonb_object_keys") return Expansion::ScalarList;
  if (lowered == "unnest" || lowered == "generate_series" || lowered == "string_to_table" ||
      lowered == "json_array_elements" || lowered == "jsonb_array_elements" || lowered == "json_array_elements_text" ||
      lowered == "jsonb_array_elements_text" || lowered == "regexp_split_to_table") {
    return Expansion::TableFunction;
  }
  return std::nullopt;
}

class SetReturningProjector final : public zoq_execution::project_set::SetProjector {
 public:
  SetReturningProjector(Engine& engine, Params params, CteScope& scope, std::string column, std::string function,
                        ScalarExpr call, Expansion expansion)
      : engine_(engine), params_(params), scope_(scope), column_(std::move(column)), function_(std::move(function)),
        call_(std::move(call)), expansion_(expansion) {}

  ExecResult<RowIterator> project(const Row& row) override {
    const auto& f = std::get<ScalarExpr::Func>(call_.node);
    if (expansion_ == Expansion::ScalarList) {
      // The call is strict, as its table forms are: a NULL argument gives no rows.
      EngineExpressionEvaluator evaluator(engine_, params_, scope_);
      auto args = evaluator.eval_arguments(f.args, &row);
      if (!args) return std::unexpected(ExecError::sql(std::move(args.error())));
      auto items = std::make_shared<std::vector<Value>>();
      const bool null_argument =
          std::any_of(args->begin(), args->end(), [](const auto& a) { return a.value.is_null(); });
      if (!null_argument) {
        // The call over the values already computed, so no argument is evaluated twice.
        ScalarExpr::Func bound = f;
        bound.args.clear();
        for (auto& a : *args) {
          ScalarExpr literal(ScalarExpr::Literal{std::move(a.value)});
          if (a.name) {
            bound.args.push_back(ScalarExpr(ScalarExpr::Func{
                "__named_arg", {ScalarExpr(ScalarExpr::Literal{Value::str(*a.name)}), std::move(literal)}, false, {}, {}}));
          } else {
            bound.args.push_back(std::move(literal));
          }
        }
        auto value = evaluator.eval(ScalarExpr(std::move(bound)), &row);
        if (!value) return std::unexpected(ExecError::sql(std::move(value.error())));
        if (value->kind() == ValueKind::List) *items = value->as_list();
      }
      auto index = std::make_shared<std::size_t>(0);
      return RowIterator([items, index, column = column_]() -> std::optional<ExecResult<Row>> {
        if (*index >= items->size()) return std::nullopt;
        Row out;
        out.emplace(column, (*items)[(*index)++]);
        return ExecResult<Row>(std::move(out));
      });
    }
    TableFunctionCall call{function_, f.args, std::nullopt, {}, {}, &row};
    auto built = build_table_function_row_stream_with_row(TableFunctionContext{engine_, params_, scope_}, call);
    if (!built) return std::unexpected(ExecError::sql(std::move(built.error())));
    auto stream = std::make_shared<RowStream>(std::move(built->rows));
    return RowIterator([stream, column = column_]() -> std::optional<ExecResult<Row>> {
      auto item = stream->next();
      if (!item) return std::nullopt;
      if (!*item) return ExecResult<Row>(std::unexpected(ExecError::sql(std::move(item->error()))));
      // The stream row's first column in column-name order, NULL for an empty row.
      Row out;
      out.emplace(column, (*item)->empty() ? Value::null() : std::move((*item)->begin()->second));
      return ExecResult<Row>(std::move(out));
    });
  }

 private:
  Engine& engine_;
  Params params_;
  CteScope& scope_;
  std::string column_;
  std::string function_;
  ScalarExpr call_;
  Expansion expansion_;
};

}  // namespace

std::optional<SQLResult<QueryOutput>> run_set_returning_projection(Engine& engine, const pm::QueryBlockPlan& block,
                                                                   Params params, CteScope& scope, bool spill) {
  if (block.projections.size() != 1) return std::nullopt;
  const auto* f = std::get_if<ScalarExpr::Func>(&block.projections.front().expr.node);
  if (!f) return std::nullopt;
  const auto lowered = lower_ascii_name(f->name);
  const auto expansion = expansion_of(lowered);
  if (!expansion) return std::nullopt;

  const auto labels = projection_labels(block.projections);
  const auto& column = labels.front();
  auto evaluator = EngineExpressionEvaluator::shared(engine, params, scope);
  OperatorPtr op = zoq_execution::scan::TableScan::from_rows({}, std::vector<Row>{Row{}});
  if (block.where) {
    op = zoq_execution::relational::filter::Filter::with_evaluator(std::move(op), ScalarExpr(*block.where), evaluator);
  }
  op = std::make_unique<zoq_execution::project_set::ProjectSet>(
      labels, std::move(op),
      std::make_unique<SetReturningProjector>(engine, params, scope, column, lowered,
                                              ScalarExpr(block.projections.front().expr), *expansion));
  const OutputMapping mapping{{column, column}};
  const bool distinct = block.distinct || !block.distinct_on.empty();
  const std::optional<ScalarExpr> no_count;
  auto ordered = attach_order_limit(std::move(op), block.order_by, distinct ? no_count : block.limit,
                                    distinct ? no_count : block.offset, mapping, engine, params, scope, evaluator);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  op = std::move(*ordered);
  if (distinct) {
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    op = zoq_execution::distinct::Distinct::all_with_work_mem(std::move(op), *budget);
    auto limited = attach_order_limit(std::move(op), {}, block.limit, block.offset, {}, engine, params, scope, evaluator);
    if (!limited) return std::unexpected(std::move(limited.error()));
    op = std::move(*limited);
  }
  return collect_query_operator(engine, labels, std::move(op), spill);
}

}  // namespace zoq_engine::sql::select
