// UPDATE and DELETE: the target, the SET list, WHERE, the one extra FROM / USING source,
// RETURNING and WITH.
#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_data_change.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/from.h"
#include "compiler/tree/select.h"

namespace zoq_sql::compiler::dml {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers

namespace {

SQLResult<std::optional<ast::Expr>> compile_where(const PgQuery__Node* where) {
  if (where == nullptr) return std::optional<ast::Expr>();
  auto e = tree::compile_expr(where);
  if (!e) return std::unexpected(std::move(e.error()));
  return std::optional<ast::Expr>(std::move(*e));
}

// The record holds one extra source; a second one would be a join the statement never shows,
// so it is refused instead of being dropped.
SQLResult<std::optional<ast::FromClause>> compile_single_source(std::span<PgQuery__Node* const> items,
                                                                std::string_view clause) {
  if (items.empty()) return std::optional<ast::FromClause>();
  if (items.size() > 1) {
    return unsupported(fmt::format("{} with more than one source is not supported", clause));
  }
  auto source = tree::from::compile_from_node(items[0]);
  if (!source) return std::unexpected(std::move(source.error()));
  return std::optional<ast::FromClause>(std::move(*source));
}

SQLResult<std::vector<ast::CTE>> compile_with(const PgQuery__WithClause* with) {
  if (with == nullptr) return std::vector<ast::CTE>();
  return tree::select::compile_with_clause(*with);
}

}  // namespace

SQLResult<ast::UpdateStmt> compile_update(const PgQuery__UpdateStmt& node) {
  ast::UpdateStmt out;
  if (node.relation == nullptr) return internal("UPDATE without relation");
  out.table = names::range_var_name(*node.relation);

  out.assignments.reserve(node.n_target_list);
  for (const PgQuery__Node* item : nodes(node.target_list, node.n_target_list)) {
    if (is_empty_node(item)) return internal("UPDATE contains an empty assignment");
    if (item->node_case != PG_QUERY__NODE__NODE_RES_TARGET) {
      return internal(fmt::format("UPDATE expected ResTarget, got {}", parse::node_debug(item)));
    }
    const PgQuery__ResTarget& target = *item->res_target;
    if (is_empty_node(target.val)) return internal("UPDATE assignment without value");
    if (auto ok = refuse_target_indirection(target, "UPDATE SET"); !ok) return std::unexpected(std::move(ok.error()));
    auto value = tree::compile_expr(target.val);
    if (!value) return std::unexpected(std::move(value.error()));
    out.assignments.emplace_back(std::string(text_of(target.name)), std::move(*value));
  }

  auto where = compile_where(node.where_clause);
  if (!where) return std::unexpected(std::move(where.error()));
  out.where = std::move(*where);

  auto from = compile_single_source(nodes(node.from_clause, node.n_from_clause), "UPDATE ... FROM");
  if (!from) return std::unexpected(std::move(from.error()));
  out.from = std::move(*from);

  auto returning = tree::select::compile_projections(nodes(node.returning_list, node.n_returning_list));
  if (!returning) return std::unexpected(std::move(returning.error()));
  out.returning = std::move(*returning);

  auto with = compile_with(node.with_clause);
  if (!with) return std::unexpected(std::move(with.error()));
  out.with = std::move(*with);
  return out;
}

SQLResult<ast::DeleteStmt> compile_delete(const PgQuery__DeleteStmt& node) {
  ast::DeleteStmt out;
  if (node.relation == nullptr) return internal("DELETE without relation");
  out.table = names::range_var_name(*node.relation);

  auto where = compile_where(node.where_clause);
  if (!where) return std::unexpected(std::move(where.error()));
  out.where = std::move(*where);

  auto using_clause = compile_single_source(nodes(node.using_clause, node.n_using_clause), "DELETE ... USING");
  if (!using_clause) return std::unexpected(std::move(using_clause.error()));
  out.using_clause = std::move(*using_clause);

  auto returning = tree::select::compile_projections(nodes(node.returning_list, node.n_returning_list));
  if (!returning) return std::unexpected(std::move(returning.error()));
  out.returning = std::move(*returning);

  auto with = compile_with(node.with_clause);
  if (!with) return std::unexpected(std::move(with.error()));
  out.with = std::move(*with);
  return out;
}

}  // namespace zoq_sql::compiler::dml
