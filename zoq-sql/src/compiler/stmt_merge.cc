// MERGE: the target and its alias, the USING source, the ON condition, the WHEN clauses in
// order with their actions, and RETURNING.
#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_data_change.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/from.h"
#include "compiler/tree/select.h"

namespace zoq_sql::compiler::merge {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers

namespace {

SQLResult<ast::MergeWhen> compile_when(const PgQuery__Node* entry) {
  if (is_empty_node(entry) || entry->node_case != PG_QUERY__NODE__NODE_MERGE_WHEN_CLAUSE) {
    return internal("MERGE contains a malformed WHEN clause");
  }
  const PgQuery__MergeWhenClause& clause = *entry->merge_when_clause;

  std::optional<ast::Expr> condition;
  if (clause.condition != nullptr) {
    auto c = tree::compile_expr(clause.condition);
    if (!c) return std::unexpected(std::move(c.error()));
    condition = std::move(*c);
  }

  bool matched = false;
  switch (clause.match_kind) {
    case PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_MATCHED: matched = true; break;
    case PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_NOT_MATCHED_BY_TARGET: matched = false; break;
    case PG_QUERY__MERGE_MATCH_KIND__MERGE_WHEN_NOT_MATCHED_BY_SOURCE:
      return unsupported("MERGE WHEN NOT MATCHED BY SOURCE is not supported");
    default: return internal("MERGE WHEN clause has no match kind");
  }

  switch (clause.command_type) {
    case PG_QUERY__CMD_TYPE__CMD_UPDATE: {
      if (!matched) return internal("MERGE UPDATE is only valid for WHEN MATCHED");
      ast::MergeWhen::UpdateMatched update{std::move(condition), {}};
      update.assignments.reserve(clause.n_target_list);
      for (const PgQuery__Node* item : nodes(clause.target_list, clause.n_target_list)) {
        if (is_empty_node(item) || item->node_case != PG_QUERY__NODE__NODE_RES_TARGET) {
          return internal("MERGE UPDATE contains a malformed assignment");
        }
        const PgQuery__ResTarget& target = *item->res_target;
        if (is_empty_node(target.val)) return internal("MERGE UPDATE without value");
        if (auto ok = refuse_target_indirection(target, "MERGE UPDATE SET"); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
        auto value = tree::compile_expr(target.val);
        if (!value) return std::unexpected(std::move(value.error()));
        update.assignments.emplace_back(std::string(text_of(target.name)), std::move(*value));
      }
      return ast::MergeWhen(std::move(update));
    }
    case PG_QUERY__CMD_TYPE__CMD_INSERT: {
      if (matched) return internal("MERGE INSERT is only valid for WHEN NOT MATCHED");
      ast::MergeWhen::InsertNotMatched insert{std::move(condition), {}, {}};
      insert.columns.reserve(clause.n_target_list);
      for (const PgQuery__Node* item : nodes(clause.target_list, clause.n_target_list)) {
        if (is_empty_node(item) || item->node_case != PG_QUERY__NODE__NODE_RES_TARGET) {
          return internal("MERGE INSERT contains a malformed target column");
        }
        if (auto ok = refuse_target_indirection(*item->res_target, "MERGE INSERT column"); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
        insert.columns.emplace_back(text_of(item->res_target->name));
      }
      insert.values.reserve(clause.n_values);
      for (const PgQuery__Node* value : nodes(clause.values, clause.n_values)) {
        auto e = tree::compile_expr(value);
        if (!e) return std::unexpected(std::move(e.error()));
        insert.values.push_back(std::move(*e));
      }
      return ast::MergeWhen(std::move(insert));
    }
    case PG_QUERY__CMD_TYPE__CMD_DELETE:
      if (!matched) return internal("MERGE DELETE is only valid for WHEN MATCHED");
      return ast::MergeWhen(ast::MergeWhen::DeleteMatched{std::move(condition)});
    case PG_QUERY__CMD_TYPE__CMD_NOTHING:
      if (matched) return ast::MergeWhen(ast::MergeWhen::NothingMatched{std::move(condition)});
      return ast::MergeWhen(ast::MergeWhen::NothingNotMatched{std::move(condition)});
    default:
      return unsupported(fmt::format("MERGE WHEN command {}",
                                     enum_variant_name(pg_query__cmd_type__descriptor, clause.command_type)));
  }
}

}  // namespace

SQLResult<ast::MergeStmt> compile_merge(const PgQuery__MergeStmt& node) {
  ast::MergeStmt out;
  if (node.relation == nullptr) return internal("MERGE without target");
  out.target = names::range_var_name(*node.relation);
  if (node.relation->alias != nullptr && !text_of(node.relation->alias->aliasname).empty()) {
    out.target_alias = std::string(text_of(node.relation->alias->aliasname));
  }

  if (node.source_relation == nullptr) return internal("MERGE without USING");
  auto source = tree::from::compile_from_node(node.source_relation);
  if (!source) return std::unexpected(std::move(source.error()));
  out.source = std::move(*source);

  if (node.join_condition == nullptr) return internal("MERGE without ON");
  auto on = tree::compile_expr(node.join_condition);
  if (!on) return std::unexpected(std::move(on.error()));
  out.join_condition = std::move(*on);

  out.when_clauses.reserve(node.n_merge_when_clauses);
  for (const PgQuery__Node* entry : nodes(node.merge_when_clauses, node.n_merge_when_clauses)) {
    auto when = compile_when(entry);
    if (!when) return std::unexpected(std::move(when.error()));
    out.when_clauses.push_back(std::move(*when));
  }

  auto returning = tree::select::compile_projections(nodes(node.returning_list, node.n_returning_list));
  if (!returning) return std::unexpected(std::move(returning.error()));
  out.returning = std::move(*returning);

  // The record has no place for common table expressions; dropping them would leave the
  // statement reading whatever relation happens to carry the CTE's name.
  if (node.with_clause != nullptr) return unsupported("MERGE with a WITH clause is not supported");
  return out;
}

}  // namespace zoq_sql::compiler::merge
