#include "compiler/tree/from.h"

#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/tree/build_helpers.h"
#include "compiler/tree/enum_name.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/select.h"
#include "compiler/tree/string_node.h"
#include "compiler/tree/values_rows.h"

namespace zoq_sql::compiler::tree::from {

namespace {

bool is_lateral(const PgQuery__Node* node) {
  if (node == nullptr) return false;
  if (node->node_case == PG_QUERY__NODE__NODE_RANGE_SUBSELECT && node->range_subselect != nullptr) {
    return node->range_subselect->lateral;
  }
  if (node->node_case == PG_QUERY__NODE__NODE_RANGE_FUNCTION && node->range_function != nullptr) {
    return node->range_function->lateral;
  }
  return false;
}

SQLResult<FromClause> compile_range_var(const PgQuery__RangeVar& rv) {
  if (rv.catalogname != nullptr && rv.catalogname[0] != '\0') {
    return unsupported("cross-database relation references are not supported");
  }
  // Renaming a table's columns in its alias would change what every later reference means;
  // the Table item has no place for it, so it is refused rather than dropped.
  if (rv.alias != nullptr && rv.alias->n_colnames != 0) {
    return unsupported("column aliases on a table reference are not supported");
  }
  FromClause::Table table;
  table.name = names::range_var_name(rv);
  if (rv.alias != nullptr && rv.alias->aliasname != nullptr && rv.alias->aliasname[0] != '\0') {
    table.alias = std::string(rv.alias->aliasname);
  }
  return FromClause(std::move(table));
}

std::string join_type_name(int type) {
  switch (type) {
    case PG_QUERY__JOIN_TYPE__JOIN_SEMI:
      return "JoinSemi";
    case PG_QUERY__JOIN_TYPE__JOIN_ANTI:
      return "JoinAnti";
    case PG_QUERY__JOIN_TYPE__JOIN_RIGHT_ANTI:
      return "JoinRightAnti";
    case PG_QUERY__JOIN_TYPE__JOIN_UNIQUE_OUTER:
      return "JoinUniqueOuter";
    case PG_QUERY__JOIN_TYPE__JOIN_UNIQUE_INNER:
      return "JoinUniqueInner";
    default:
      return "Undefined";
  }
}

SQLResult<FromClause> compile_join(const PgQuery__JoinExpr& join) {
  if (join.is_natural) return unsupported("NATURAL JOIN is not supported");
  if (join.n_using_clause != 0 || join.join_using_alias != nullptr) return unsupported("JOIN USING is not supported");
  if (join.alias != nullptr) return unsupported("aliases on parenthesized JOIN expressions are not supported");
  if (join.larg == nullptr) return internal("JOIN missing left");
  if (join.rarg == nullptr) return internal("JOIN missing right");
  ast::JoinKind kind;
  switch (join.jointype) {
    case PG_QUERY__JOIN_TYPE__JOIN_INNER:
      kind = ast::JoinKind::Inner;
      break;
    case PG_QUERY__JOIN_TYPE__JOIN_LEFT:
      kind = ast::JoinKind::Left;
      break;
    case PG_QUERY__JOIN_TYPE__JOIN_FULL:
      kind = ast::JoinKind::Full;
      break;
    case PG_QUERY__JOIN_TYPE__JOIN_RIGHT:
      kind = ast::JoinKind::Right;
      break;
    default:
      return unsupported(fmt::format("JOIN type {}", join_type_name(join.jointype)));
  }
  FromClause::Join out;
  out.kind = kind;
  if (join.quals != nullptr) {
    ZOQ_SQL_TRY(on, compile_expr(join.quals));
    out.on = std::move(on);
  }
  ZOQ_SQL_TRY(left, compile_from_node(join.larg));
  ZOQ_SQL_TRY(right, compile_from_node(join.rarg));
  out.left = std::move(left);
  out.right = std::move(right);
  out.lateral = is_lateral(join.rarg);
  return FromClause(std::move(out));
}

SQLResult<FromClause> compile_range_subselect(const PgQuery__RangeSubselect& sub) {
  if (sub.subquery == nullptr) return internal("FROM (subquery) without body");
  if (sub.subquery->node_case == PG_QUERY__NODE__NODE__NOT_SET) return internal("subquery body empty");
  if (sub.subquery->node_case != PG_QUERY__NODE__NODE_SELECT_STMT || sub.subquery->select_stmt == nullptr) {
    return unsupported(fmt::format("FROM (subquery) body must be SELECT, got {}", parse::node_debug(sub.subquery)));
  }
  const PgQuery__SelectStmt& body = *sub.subquery->select_stmt;
  if (body.n_values_lists != 0) {
    // The Values item holds rows only: the clauses a VALUES list may carry are refused here,
    // and the block compiler (which has no place for the rows) is not asked.
    ZOQ_SQL_CHECK(refuse_values_clauses(body));
    ZOQ_SQL_TRY(alias, compile_alias(sub.alias));
    ZOQ_SQL_TRY(rows, compile_values_rows(body, "VALUES subquery contains a malformed row"));
    FromClause::Values values;
    values.rows = std::move(rows);
    values.alias = std::move(alias.first);
    values.column_aliases = std::move(alias.second);
    return FromClause(std::move(values));
  }
  ZOQ_SQL_TRY(compiled, select::compile_select(body));
  ZOQ_SQL_TRY(alias, compile_alias(sub.alias));
  FromClause::Subquery out;
  out.body = std::move(compiled);
  out.alias = std::move(alias.first);
  out.column_aliases = std::move(alias.second);
  return FromClause(std::move(out));
}

SQLResult<FromClause> compile_range_function(const PgQuery__RangeFunction& rf) {
  if (rf.is_rowsfrom || rf.n_functions > 1) {
    return unsupported("ROWS FROM and multiple table functions in one FROM item are not supported");
  }
  if (rf.ordinality) return unsupported("table functions WITH ORDINALITY are not supported");
  if (rf.n_functions == 0) return internal("RangeFunction without functions");
  const PgQuery__Node* entry = rf.functions[0];
  const PgQuery__Node* call_node = entry;
  if (entry != nullptr && entry->node_case == PG_QUERY__NODE__NODE_LIST && entry->list != nullptr) {
    if (entry->list->n_items == 0) return internal("RangeFunction empty pair");
    call_node = entry->list->items[0];
  }
  ZOQ_SQL_TRY(compiled, compile_expr(call_node));
  auto* fn = std::get_if<Expr::Func>(&compiled.node);
  if (fn == nullptr) {
    return unsupported(
        fmt::format("RangeFunction body must be a function call, got {}", zoq_core::debug_text::to_debug_string(compiled)));
  }
  ZOQ_SQL_TRY(alias, compile_alias(rf.alias));
  ZOQ_SQL_TRY(columns, compile_column_definitions(node_list(rf.coldeflist, rf.n_coldeflist)));
  FromClause::Function out;
  out.name = std::move(fn->name);
  out.args = std::move(fn->args);
  out.alias = std::move(alias.first);
  if (!columns.empty()) {
    for (auto& [name, type] : columns) {
      out.column_aliases.push_back(std::move(name));
      out.column_types.push_back(std::move(type));
    }
  } else {
    out.column_aliases = std::move(alias.second);
  }
  return FromClause(std::move(out));
}

}  // namespace

SQLResult<FromClause> compile_from_node(const PgQuery__Node* node) {
  if (node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET) return internal("empty FROM node");
  switch (node->node_case) {
    case PG_QUERY__NODE__NODE_RANGE_VAR:
      if (node->range_var != nullptr) return compile_range_var(*node->range_var);
      break;
    case PG_QUERY__NODE__NODE_JOIN_EXPR:
      if (node->join_expr != nullptr) return compile_join(*node->join_expr);
      break;
    case PG_QUERY__NODE__NODE_RANGE_SUBSELECT:
      if (node->range_subselect != nullptr) return compile_range_subselect(*node->range_subselect);
      break;
    case PG_QUERY__NODE__NODE_RANGE_FUNCTION:
      if (node->range_function != nullptr) return compile_range_function(*node->range_function);
      break;
    default:
      break;
  }
  return unsupported(fmt::format("FROM form: {}", parse::node_debug(node)));
}

SQLResult<std::pair<std::optional<std::string>, std::vector<std::string>>> compile_alias(const PgQuery__Alias* alias) {
  std::pair<std::optional<std::string>, std::vector<std::string>> out;
  if (alias == nullptr) return out;
  if (alias->aliasname != nullptr && alias->aliasname[0] != '\0') out.first = std::string(alias->aliasname);
  ZOQ_SQL_TRY(columns, extract_strings(node_list(alias->colnames, alias->n_colnames)));
  out.second = std::move(columns);
  return out;
}

SQLResult<std::vector<std::pair<std::string, std::string>>> compile_column_definitions(
    std::span<PgQuery__Node* const> defs) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(defs.size());
  for (const PgQuery__Node* def : defs) {
    if (def == nullptr || def->node_case != PG_QUERY__NODE__NODE_COLUMN_DEF || def->column_def == nullptr) {
      return unsupported(
          fmt::format("function column definition: {}", def == nullptr ? std::string("None") : parse::node_debug(def)));
    }
    const PgQuery__ColumnDef& column = *def->column_def;
    std::string name = column.colname != nullptr ? column.colname : "";
    if (column.type_name == nullptr) return internal(fmt::format("function column `{}` has no type", name));
    ZOQ_SQL_TRY(parts, extract_strings(node_list(column.type_name->names, column.type_name->n_names)));
    if (parts.empty()) return internal(fmt::format("function column `{}` has an empty type name", name));
    std::string type = parts.back();
    for (char& c : type) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    out.emplace_back(std::move(name), std::move(type));
  }
  return out;
}

}  // namespace zoq_sql::compiler::tree::from
