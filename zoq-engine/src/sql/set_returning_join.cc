// A set-returning call in the select list of a block with FROM (SELECT id, generate_series(1,
// n) FROM t): each FROM row is repeated once per value the call yields, and a row for which
// it yields nothing is dropped. That is exactly a LATERAL cross join with the call as a table
// function, so the block is rewritten into one and runs through the ordinary pipeline.
#include <algorithm>

#include "query_internal.h"
#include "table_function.h"

namespace zoq_engine::sql::select {

namespace {

// The calls that exist as FROM table functions; json_object_keys has no FROM form.
bool is_table_function_projection(const ScalarExpr& expr) {
  const auto* f = std::get_if<ScalarExpr::Func>(&expr.node);
  if (!f || f->distinct || !f->order_by.empty() || f->filter) return false;
  const auto lowered = lower_ascii_name(f->name);
  return lowered == "unnest" || lowered == "generate_series" || lowered == "string_to_table" ||
         lowered == "regexp_split_to_table" || lowered == "json_array_elements" ||
         lowered == "jsonb_array_elements" || lowered == "json_array_elements_text" ||
         lowered == "jsonb_array_elements_text";
}

}  // namespace

std::optional<pm::QueryBlockPlan> set_returning_projection_as_lateral_join(Engine& engine,
                                                                           const pm::QueryBlockPlan& block,
                                                                           const CteScope& scope) {
  if (!block.from || block.compute != pm::ComputePlan::Project) return std::nullopt;
  std::optional<std::size_t> position;
  for (std::size_t i = 0; i < block.projections.size(); ++i) {
    const auto& expr = block.projections[i].expr;
    // `*` would list the call's own column among the FROM columns.
    if (std::holds_alternative<ScalarExpr::Star>(expr.node)) return std::nullopt;
    if (!is_table_function_projection(expr)) continue;
    // Several calls run in lock step in PostgreSQL, which a join cannot express.
    if (position) return std::nullopt;
    position = i;
  }
  if (!position) return std::nullopt;

  // A qualifier no FROM item can have, so the call's column cannot be taken for another.
  static const std::string kQualifier = "?select_list_function";
  const auto label = projection_labels(block.projections)[*position];
  auto& item = block.projections[*position];
  const auto& call = std::get<ScalarExpr::Func>(item.expr.node);

  pm::QueryBlockPlan out = block;
  pm::SourcePlan::Function function{call.name, call.args, kQualifier, {label}, {}};
  out.from = pm::SourcePlan(pm::SourcePlan::Join{pm::Box<pm::SourcePlan>(*block.from),
                                                 pm::Box<pm::SourcePlan>(pm::SourcePlan(std::move(function))),
                                                 zoq_sql::ast::JoinKind::Cross, std::nullopt, true,
                                                 pm::JoinExecutionStrategy::Auto});
  // The WHERE filters the FROM rows before the call sees them. Qualified by the tables that own
  // its columns, it is enforced at those tables, below the join; left unqualified it could not
  // be told from the call's column and would run above it, after the call.
  if (out.where) {
    if (auto owners = column_owners(engine, *block.from, scope)) {
      if (auto qualified = qualify_by_owner(*out.where, *owners)) out.where = std::move(*qualified);
    }
  }
  out.projections[*position] =
      pm::ProjectionPlan{zoq_execution::scalar::qualified_column(kQualifier, label), label};
  return out;
}

}  // namespace zoq_engine::sql::select
