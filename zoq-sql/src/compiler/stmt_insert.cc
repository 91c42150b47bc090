// INSERT: the target, the column list, the VALUES rows or the query source, ON CONFLICT,
// RETURNING and WITH.
#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/stmt_common.h"
#include "compiler/stmt_data_change.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/select.h"

namespace zoq_sql::compiler {

using namespace stmt;  // NOLINT(google-build-using-namespace): the shared readers

error::SQLResult<void> stmt::refuse_target_indirection(const PgQuery__ResTarget& target, std::string_view label) {
  if (target.n_indirection == 0) return {};
  return unsupported(fmt::format("{} target `{}` with a subscript or field selection is not supported", label,
                                 text_of(target.name)));
}

namespace tree::insert {

namespace {

// One row of a VALUES list.
SQLResult<std::vector<ast::Expr>> compile_values_row(const PgQuery__Node* row) {
  if (is_empty_node(row)) return internal("INSERT VALUES contains an empty row");
  if (row->node_case != PG_QUERY__NODE__NODE_LIST) {
    return internal(fmt::format("INSERT VALUES expected a row list, got {}", parse::node_debug(row)));
  }
  std::vector<ast::Expr> out;
  out.reserve(row->list->n_items);
  for (const PgQuery__Node* item : nodes(row->list->items, row->list->n_items)) {
    auto e = compile_expr(item);
    if (!e) return std::unexpected(std::move(e.error()));
    out.push_back(std::move(*e));
  }
  return out;
}

bool is_query_body(const PgQuery__SelectStmt& s) {
  const bool set_op = s.op != PG_QUERY__SET_OPERATION__SET_OPERATION_UNDEFINED &&
                      s.op != PG_QUERY__SET_OPERATION__SETOP_NONE && s.larg != nullptr && s.rarg != nullptr;
  return s.n_target_list != 0 || s.n_from_clause != 0 || set_op;
}

}  // namespace

SQLResult<ast::InsertStmt> compile_insert(const PgQuery__InsertStmt& node) {
  ast::InsertStmt out;
  if (node.relation == nullptr) return internal("INSERT without relation");
  out.table = names::range_var_name(*node.relation);

  out.columns.reserve(node.n_cols);
  for (const PgQuery__Node* col : nodes(node.cols, node.n_cols)) {
    if (is_empty_node(col) || col->node_case != PG_QUERY__NODE__NODE_RES_TARGET ||
        text_of(col->res_target->name).empty()) {
      return internal(fmt::format("INSERT column target is malformed: {}", parse::node_debug(col)));
    }
    if (auto ok = refuse_target_indirection(*col->res_target, "INSERT column"); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    out.columns.emplace_back(text_of(col->res_target->name));
  }

  if (node.select_stmt == nullptr) return unsupported("INSERT without VALUES");
  if (node.select_stmt->node_case == PG_QUERY__NODE__NODE__NOT_SET) return internal("INSERT select_stmt empty");
  if (node.select_stmt->node_case != PG_QUERY__NODE__NODE_SELECT_STMT) {
    return unsupported("INSERT body must be SELECT");
  }
  const PgQuery__SelectStmt& body = *node.select_stmt->select_stmt;

  if (body.n_values_lists != 0) {
    out.rows.reserve(body.n_values_lists);
    for (const PgQuery__Node* row : nodes(body.values_lists, body.n_values_lists)) {
      auto compiled = compile_values_row(row);
      if (!compiled) return std::unexpected(std::move(compiled.error()));
      out.rows.push_back(std::move(*compiled));
    }
  } else if (is_query_body(body)) {
    auto query = select::compile_select(body);
    if (!query) return std::unexpected(std::move(query.error()));
    out.select_source = ast::Box<ast::SelectStmt>(std::move(*query));
  }

  if (node.on_conflict_clause != nullptr) {
    auto on_conflict = compile_on_conflict(*node.on_conflict_clause);
    if (!on_conflict) return std::unexpected(std::move(on_conflict.error()));
    out.on_conflict = std::move(*on_conflict);
  }

  auto returning = select::compile_projections(nodes(node.returning_list, node.n_returning_list));
  if (!returning) return std::unexpected(std::move(returning.error()));
  out.returning = std::move(*returning);

  if (node.with_clause != nullptr) {
    auto with = select::compile_with_clause(*node.with_clause);
    if (!with) return std::unexpected(std::move(with.error()));
    out.with = std::move(*with);
  }
  return out;
}

SQLResult<ast::OnConflict> compile_on_conflict(const PgQuery__OnConflictClause& clause) {
  ast::OnConflict out;
  if (clause.infer != nullptr) {
    const PgQuery__InferClause& infer = *clause.infer;
    for (const PgQuery__Node* elem : nodes(infer.index_elems, infer.n_index_elems)) {
      if (is_empty_node(elem)) return unsupported("ON CONFLICT inference target None");
      if (elem->node_case != PG_QUERY__NODE__NODE_INDEX_ELEM || text_of(elem->index_elem->name).empty()) {
        return unsupported(fmt::format("ON CONFLICT inference target {}", parse::node_debug(elem)));
      }
      out.conflict_columns.emplace_back(text_of(elem->index_elem->name));
    }
  }

  switch (clause.action) {
    case PG_QUERY__ON_CONFLICT_ACTION__ONCONFLICT_NOTHING: out.action = ast::OnConflictAction::Nothing{}; break;
    case PG_QUERY__ON_CONFLICT_ACTION__ONCONFLICT_UPDATE: {
      ast::OnConflictAction::Update update;
      update.assignments.reserve(clause.n_target_list);
      for (const PgQuery__Node* item : nodes(clause.target_list, clause.n_target_list)) {
        if (is_empty_node(item)) return internal("ON CONFLICT UPDATE contains an empty assignment");
        if (item->node_case != PG_QUERY__NODE__NODE_RES_TARGET) {
          return internal(fmt::format("ON CONFLICT UPDATE expected ResTarget, got {}", parse::node_debug(item)));
        }
        const PgQuery__ResTarget& target = *item->res_target;
        if (is_empty_node(target.val)) return internal("ON CONFLICT UPDATE assignment has no value");
        if (auto ok = refuse_target_indirection(target, "ON CONFLICT UPDATE SET"); !ok) {
          return std::unexpected(std::move(ok.error()));
        }
        auto value = compile_expr(target.val);
        if (!value) return std::unexpected(std::move(value.error()));
        update.assignments.emplace_back(std::string(text_of(target.name)), std::move(*value));
      }
      if (clause.where_clause != nullptr) {
        auto where = compile_expr(clause.where_clause);
        if (!where) return std::unexpected(std::move(where.error()));
        update.where = std::move(*where);
      }
      out.action = std::move(update);
      break;
    }
    default: return unsupported("ON CONFLICT without action specifier");
  }
  return out;
}

}  // namespace tree::insert
}  // namespace zoq_sql::compiler
