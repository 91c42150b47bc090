// One query block: its FROM operator (or the single row of a SELECT without FROM), then in a
// fixed order the residual WHERE filter, aggregation or window functions, the projection, the
// sort, LIMIT/OFFSET, DISTINCT and the LIMIT above it, collected into a QueryOutput.
//
// Grouped blocks run on the aggregate executor and window blocks on the window executor. Their
// ORDER BY reads the block's output: an item that is not an output column (by label, position
// or the same expression) and HAVING aggregates that the select list lacks are computed as
// hidden select-list items, which disappear after the sort.
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "query_internal.h"
#include "query_roads.h"
#include "zoq-engine/sql/aggregates/analysis.h"
#include "zoq-engine/sql/aggregates/executor.h"
#include "zoq-engine/sql/window/executor.h"
#include "zoq-engine/sql/window/planning.h"
#include "zoq-execution/column_selection.h"
#include "zoq-execution/distinct.h"
#include "zoq-execution/external_sort.h"
#include "zoq-execution/relational/aggregate/hash_aggregate.h"
#include "zoq-execution/relational/filter.h"
#include "zoq-execution/relational/limit.h"
#include "zoq-execution/relational/project.h"
#include "zoq-execution/relational/window.h"
#include "zoq-execution/scan.h"

namespace zoq_engine::sql::select {

namespace agg = zoq_execution::relational::aggregate;
using zoq_execution::relational::filter::Filter;
using zoq_execution::relational::limit::Limit;
using zoq_execution::relational::project::Project;
using zoq_execution::relational::sort::SortKey;

namespace {

// LIMIT and OFFSET: a non-negative integer, or none for an absent or NULL count.
SQLResult<std::optional<std::uint64_t>> resolve_count(Engine& engine, const std::optional<ScalarExpr>& expr,
                                                      std::string_view label, Params params, CteScope& scope) {
  if (!expr) return std::optional<std::uint64_t>{};
  auto v = eval_without_row(engine, *expr, params, scope);
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->is_null()) return std::optional<std::uint64_t>{};
  std::optional<long double> n;
  if (const auto* i = v->get_if<zoq_core::types::value::ValueKind::Int>()) n = static_cast<long double>(*i);
  if (const auto* f = v->get_if<zoq_core::types::value::ValueKind::Float>()) {
    if (std::isfinite(*f) && std::floor(*f) == *f) n = static_cast<long double>(*f);
  }
  if (!n) return std::unexpected(SQLError::type_mismatch(fmt::format("{} must be an integer", label)));
  if (*n < 0) return std::unexpected(SQLError::type_mismatch(fmt::format("{} must not be negative", label)));
  if (*n > static_cast<long double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::unexpected(SQLError::type_mismatch(fmt::format("{} is out of range", label)));
  }
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n));
}

SQLResult<ScalarExpr> resolve_order_expression(const ScalarExpr& expr, const OutputMapping& mapping) {
  if (const auto* c = std::get_if<ScalarExpr::Column>(&expr.node)) {
    for (const auto& [out, source] : mapping) {
      if (out == c->name) return ScalarExpr(ScalarExpr::Column{source});
    }
    return expr;
  }
  if (const auto* lit = std::get_if<ScalarExpr::Literal>(&expr.node)) {
    if (const auto* n = lit->value.get_if<zoq_core::types::value::ValueKind::Int>()) {
      if (*n < 1 || static_cast<std::uint64_t>(*n) > mapping.size()) {
        return std::unexpected(
            SQLError::type_mismatch(fmt::format("ORDER BY position {} is not in the select list", *n)));
      }
      return ScalarExpr(ScalarExpr::Column{mapping[static_cast<std::size_t>(*n - 1)].second});
    }
  }
  return expr;
}

// ---- grouped and window blocks ----

// A grouped or window block's select list with the hidden items its ORDER BY and HAVING need,
// and the ORDER BY rewritten to read output columns.
struct ComputedSelectList {
  std::vector<pm::ProjectionPlan> items;  // the visible items, then the hidden ones
  std::vector<std::string> labels;        // one per item
  std::size_t visible = 0;
  std::vector<pm::OrderPlan> order_by;

  std::string add_hidden(std::string_view kind, const ScalarExpr& expr) {
    std::string name = fmt::format("__zoq_{}_{}", kind, items.size() - visible);
    // A column keeps its own name where it is free, so that errors about it name it.
    const std::string* column = nullptr;
    if (const auto* c = std::get_if<ScalarExpr::Column>(&expr.node)) column = &c->name;
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&expr.node)) column = &q->column;
    if (column && std::find(labels.begin(), labels.end(), *column) == labels.end()) name = *column;
    items.push_back(pm::ProjectionPlan{ScalarExpr(expr), name});
    labels.push_back(name);
    return name;
  }
};

ComputedSelectList computed_select_list(std::vector<pm::ProjectionPlan> items,
                                        const std::vector<pm::OrderPlan>& order_by) {
  ComputedSelectList out;
  out.labels = projection_labels(items);
  out.visible = items.size();
  // Every item carries its label, so that rewriting its expression never renames it.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!items[i].alias) items[i].alias = out.labels[i];
  }
  out.items = std::move(items);
  for (const auto& o : order_by) {
    pm::OrderPlan resolved = o;
    const auto* column = std::get_if<ScalarExpr::Column>(&o.expr.node);
    const bool names_label =
        column && std::find(out.labels.begin(), out.labels.begin() + static_cast<std::ptrdiff_t>(out.visible),
                            column->name) != out.labels.begin() + static_cast<std::ptrdiff_t>(out.visible);
    const auto* literal = std::get_if<ScalarExpr::Literal>(&o.expr.node);
    const bool position = literal && literal->value.get_if<zoq_core::types::value::ValueKind::Int>();
    if (!names_label && !position) {
      std::optional<std::string> same;
      for (std::size_t i = 0; i < out.visible && !same; ++i) {
        if (out.items[i].expr == o.expr) same = out.labels[i];
      }
      resolved.expr = ScalarExpr(ScalarExpr::Column{same ? *same : out.add_hidden("order", o.expr)});
    }
    out.order_by.push_back(std::move(resolved));
  }
  return out;
}

// The hidden items for HAVING's aggregate calls that no item computes.
void add_having_aggregates(ComputedSelectList& list, const aggregates::AggregateEngine& engine,
                           const ScalarExpr& having) {
  std::vector<const ScalarExpr*> wanted;
  aggregates::analysis::collect_aggregate_exprs(engine, having, wanted);
  for (const auto* call : wanted) {
    std::vector<const ScalarExpr*> present;
    for (const auto& item : list.items) aggregates::analysis::collect_aggregate_exprs(engine, item.expr, present);
    const bool found = std::any_of(present.begin(), present.end(), [&](const ScalarExpr* p) {
      return aggregates::analysis::exprs_match(*p, *call);
    });
    if (!found) list.add_hidden("having", *call);
  }
}

}  // namespace

SQLResult<OperatorPtr> attach_order_limit(OperatorPtr op, const std::vector<pm::OrderPlan>& order_by,
                                          const std::optional<ScalarExpr>& limit,
                                          const std::optional<ScalarExpr>& offset, const OutputMapping& mapping,
                                          Engine& engine, Params params, CteScope& scope, const EvaluatorPtr& evaluator) {
  auto off = resolve_count(engine, offset, "OFFSET", params, scope);
  if (!off) return std::unexpected(std::move(off.error()));
  auto lim = resolve_count(engine, limit, "LIMIT", params, scope);
  if (!lim) return std::unexpected(std::move(lim.error()));
  if (!order_by.empty()) {
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    std::vector<SortKey> keys;
    for (const auto& item : order_by) {
      auto resolved = resolve_order_expression(item.expr, mapping);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      SortKey key;
      key.expr = ScalarExpr(std::move(*resolved));
      key.descending = item.descending;
      if (item.nulls) key.nulls_first = *item.nulls == zoq_sql::ast::expressions::NullsOrder::First;
      keys.push_back(std::move(key));
    }
    std::optional<std::uint64_t> top_k;
    if (*lim) {
      const std::uint64_t o = off->value_or(0);
      if (**lim > std::numeric_limits<std::uint64_t>::max() - o) {
        return std::unexpected(SQLError::type_mismatch("OFFSET + LIMIT overflow"));
      }
      top_k = **lim + o;
    }
    op = std::make_unique<zoq_execution::external_sort::ExternalSort>(std::move(op), std::move(keys), evaluator, top_k,
                                                                      *budget);
  }
  if (*lim || *off) op = std::make_unique<Limit>(std::move(op), off->value_or(0), *lim);
  return op;
}

SQLResult<QueryOutput> run_query_block(Engine& engine, const pm::QueryBlockPlan& block, Params params,
                                       CteScope& scope, bool spill) {
  if (auto joined = set_returning_projection_as_lateral_join(engine, block, scope)) {
    return run_query_block(engine, *joined, params, scope, spill);
  }
  auto evaluator = EngineExpressionEvaluator::shared(engine, params, scope);

  // FROM, or the one empty row of a SELECT without FROM.
  OperatorPtr op;
  std::vector<FromColumn> from_columns;
  // The WHERE conjuncts the FROM sources enforce themselves, and the columns they must supply.
  auto placement = place_where(engine, block, &scope);
  if (block.from) {
    auto from = build_from(engine, *block.from, params, scope, &placement.hints);
    if (!from) return std::unexpected(std::move(from.error()));
    op = std::move(from->op);
    from_columns = std::move(from->columns);
  } else {
    // With no FROM and no enclosing row, a bare column name can name nothing: refuse it
    // rather than read it as NULL from the empty input row.
    if (scope.outer_rows.empty()) {
      std::set<std::string, std::less<>> columns;
      for (const auto& item : block.projections) zoq_execution::scalar::collect_columns(item.expr, columns);
      if (block.where) zoq_execution::scalar::collect_columns(*block.where, columns);
      if (!columns.empty()) return std::unexpected(SQLError::unknown_column(*columns.begin()));
    }
    if (auto expanded = run_set_returning_projection(engine, block, params, scope, spill)) return std::move(*expanded);
    op = zoq_execution::scan::TableScan::from_rows({}, std::vector<Row>{Row{}});
  }
  if (placement.residual) op = Filter::with_evaluator(std::move(op), std::move(*placement.residual), evaluator);

  // The select list with `*` written out as the FROM columns.
  std::vector<pm::ProjectionPlan> items;
  for (const auto& p : block.projections) {
    if (!std::holds_alternative<ScalarExpr::Star>(p.expr.node)) {
      items.push_back(p);
      continue;
    }
    for (const auto& c : from_columns) {
      if (is_hidden_column(c.key)) continue;
      ScalarExpr ref = c.qualifier.empty() ? ScalarExpr(ScalarExpr::Column{c.name})
                                           : zoq_execution::scalar::qualified_column(c.qualifier, c.name);
      items.push_back(pm::ProjectionPlan{std::move(ref), c.name});
    }
  }
  const std::vector<pm::OrderPlan>& order_by = block.order_by;
  const bool distinct = block.distinct || !block.distinct_on.empty();
  const std::optional<ScalarExpr> no_count;
  const auto& inner_limit = distinct ? no_count : block.limit;
  const auto& inner_offset = distinct ? no_count : block.offset;
  std::vector<std::string> labels;

  if (block.compute != pm::ComputePlan::Project) {
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    auto list = computed_select_list(std::move(items), order_by);
    auto aggregation = block_aggregation(engine, params, scope);
    const auto input = zoq_execution::physical::copy_columns(op->schema());
    OutputMapping selection;
    for (std::size_t i = 0; i < list.visible; ++i) selection.emplace_back(list.labels[i], list.labels[i]);
    const OutputMapping mapping = selection;
    // The window stage: the window operator over `op`, then the select list's projection.
    auto stack_window = [&](OperatorPtr input_op, window::PreparedWindowPlan plan) -> OperatorPtr {
      const auto window_input = zoq_execution::physical::copy_columns(input_op->schema());
      std::vector<zoq_execution::relational::project::Projection> projections;
      for (std::size_t i = 0; i < plan.projections.size(); ++i) {
        projections.emplace_back(list.labels[i], ScalarExpr(plan.projections[i].expr));
      }
      auto window_op = std::make_unique<zoq_execution::relational::window::Window>();
      window_op->output_schema = window_input;
      for (const auto& slot : plan.slots) {
        if (std::find(window_input.begin(), window_input.end(), slot.column_name) == window_input.end()) {
          window_op->output_schema.push_back(slot.column_name);
        }
      }
      // A retrieval score survives the window block unless the select list names its column.
      for (const auto& c : window_op->output_schema) {
        if (!is_score_provenance_column(c) || std::find(list.labels.begin(), list.labels.end(), c) != list.labels.end()) {
          continue;
        }
        projections.emplace_back(c, ScalarExpr(ScalarExpr::Column{c}));
        selection.emplace_back(c, c);
      }
      window_op->executor = std::make_unique<window::PhysicalWindowExecutor>(
          aggregation.engine, std::move(plan), window_input, aggregation.scope, *budget,
          window::window_input_budget(*budget));
      window_op->input = std::move(input_op);
      window_op->work_mem = *budget;
      return Project::with_evaluator(std::move(window_op), std::move(projections), evaluator);
    };
    // A window call over aggregates makes a window block grouped (one group without GROUP BY).
    const bool aggregate = block.compute == pm::ComputePlan::Aggregate ||
                           windows_read_aggregates(*aggregation.engine, list.items);
    if (aggregate) {
      if (block.having) add_having_aggregates(list, *aggregation.engine, *block.having);
      pm::QueryBlockPlan grouped = block;
      grouped.projections = list.items;
      grouped.order_by.clear();
      grouped.limit.reset();
      grouped.offset.reset();
      // Window calls over the groups run above the aggregation, which computes what they read.
      std::optional<window::PreparedWindowPlan> over_groups;
      const bool windows = std::any_of(list.items.begin(), list.items.end(), [](const pm::ProjectionPlan& item) {
        return zoq_execution::scalar::contains_window(item.expr);
      });
      if (windows) {
        auto split = split_grouped_windows(*aggregation.engine, list.items, list.labels);
        if (!split) return std::unexpected(std::move(split.error()));
        grouped.projections = std::move(split->grouped);
        over_groups = std::move(split->windows);
      }
      if (auto st = refuse_outer_level_aggregates(*aggregation.engine, grouped.projections, input, scope); !st) {
        return std::unexpected(std::move(st.error()));
      }
      bind_outer_columns(*aggregation.engine, grouped.projections, input, scope);
      auto executor = std::make_unique<aggregates::executor::PhysicalAggregateExecutor>(
          aggregation.engine, grouped, aggregation.scope, input, *budget);
      auto schema = executor->output_columns();
      op = agg::HashAggregate::with_executor(std::move(op), std::move(schema), std::move(executor));
      if (over_groups) op = stack_window(std::move(op), std::move(*over_groups));
    } else {
      op = stack_window(std::move(op), window::planning::prepare_window_plan(list.items, list.labels));
    }
    auto ordered = attach_order_limit(std::move(op), list.order_by, inner_limit, inner_offset, mapping, engine,
                                      params, scope, evaluator);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    op = std::move(*ordered);
    if (list.items.size() > list.visible) {
      op = zoq_execution::column_selection::ColumnSelection::with_mapping(std::move(op), std::move(selection));
    }
    labels.assign(list.labels.begin(), list.labels.begin() + static_cast<std::ptrdiff_t>(list.visible));
  } else if (!order_by.empty()) {
    labels = projection_labels(items);
    // Items that are plain input columns are selected as they are; the rest are computed
    // under generated names next to the input columns, so that ORDER BY may also read
    // columns that are not selected.
    const auto input = zoq_execution::physical::copy_columns(op->schema());
    std::set<std::string> taken(input.begin(), input.end());
    std::set<std::string> used_sources;
    std::vector<zoq_execution::relational::project::Projection> computed;
    OutputMapping mapping;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::optional<std::string> source;
      if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&items[i].expr.node)) {
        if (taken.contains(q->key) && std::find(input.begin(), input.end(), q->key) != input.end()) source = q->key;
      } else if (const auto* c = std::get_if<ScalarExpr::Column>(&items[i].expr.node)) {
        if (std::find(input.begin(), input.end(), c->name) != input.end()) source = c->name;
      }
      if (!source || used_sources.contains(*source)) {
        std::string name = fmt::format("__zoq_projection_{}", i);
        for (std::size_t n = 1; taken.contains(name); ++n) name = fmt::format("__zoq_projection_{}_{}", i, n);
        taken.insert(name);
        computed.emplace_back(name, ScalarExpr(items[i].expr));
        source = name;
      }
      used_sources.insert(*source);
      mapping.emplace_back(labels[i], *source);
    }
    if (!computed.empty()) op = Project::appending_with_evaluator(std::move(op), std::move(computed), evaluator);
    auto ordered = attach_order_limit(std::move(op), order_by, inner_limit, inner_offset, mapping, engine, params,
                                      scope, evaluator);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    op = zoq_execution::column_selection::ColumnSelection::with_mapping(std::move(*ordered), mapping);
  } else {
    labels = projection_labels(items);
    auto limited =
        attach_order_limit(std::move(op), {}, inner_limit, inner_offset, {}, engine, params, scope, evaluator);
    if (!limited) return std::unexpected(std::move(limited.error()));
    std::vector<zoq_execution::relational::project::Projection> projections;
    for (std::size_t i = 0; i < items.size(); ++i) projections.emplace_back(labels[i], ScalarExpr(items[i].expr));
    op = Project::with_evaluator(std::move(*limited), std::move(projections), evaluator);
  }

  if (distinct) {
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    if (!block.distinct_on.empty()) {
      std::vector<ScalarExpr> on;
      for (const auto& e : block.distinct_on) on.push_back(ScalarExpr(e));
      op = zoq_execution::distinct::Distinct::on_with_work_mem(std::move(op), std::move(on), evaluator, *budget);
    } else {
      op = zoq_execution::distinct::Distinct::all_with_work_mem(std::move(op), *budget);
    }
    auto limited = attach_order_limit(std::move(op), {}, block.limit, block.offset, {}, engine, params, scope, evaluator);
    if (!limited) return std::unexpected(std::move(limited.error()));
    op = std::move(*limited);
  }
  return collect_query_operator(engine, labels, std::move(op), spill);
}

}  // namespace zoq_engine::sql::select
