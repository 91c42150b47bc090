#include "compiler/tree/expression_atoms.h"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/names.h"
#include "compiler/node_debug.h"
#include "compiler/tree/build_helpers.h"
#include "compiler/tree/string_node.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/select.h"
#include "compiler/tree/window.h"

namespace zoq_sql::compiler::tree::expression_atoms {

namespace {

using ast::expressions::OrderBy;
using E = Expr;

bool is_empty_node(const PgQuery__Node* node) {
  return node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET;
}

// The sort items of an aggregate ORDER BY (or WITHIN GROUP) or of a window; the texts differ
// only in how they name the clause and the item without an expression.
SQLResult<std::vector<OrderBy>> compile_sort_items(std::span<PgQuery__Node* const> items, std::string_view context,
                                                   std::string_view without_expr) {
  std::vector<OrderBy> out;
  out.reserve(items.size());
  for (const PgQuery__Node* item : items) {
    if (is_empty_node(item)) return internal(fmt::format("{} contains an empty item", context));
    if (item->node_case != PG_QUERY__NODE__NODE_SORT_BY || item->sort_by == nullptr) {
      return internal(fmt::format("{} expected SortBy, got {}", context, parse::node_debug(item)));
    }
    const PgQuery__SortBy& sort = *item->sort_by;
    if (sort.node == nullptr) return internal(std::string(without_expr));
    ZOQ_SQL_TRY(e, compile_expr(sort.node));
    ZOQ_SQL_TRY(options, select::compile_sort_options(sort, context));
    out.push_back(OrderBy{std::move(e), options.first, options.second});
  }
  return out;
}

}  // namespace

SQLResult<Expr> compile_func_call(const PgQuery__FuncCall& node) {
  ZOQ_SQL_TRY(name, names::compile_qualified_name(node_list(node.funcname, node.n_funcname), "function call"));
  if (name.empty()) return internal("function call has an empty name");
  if (node.func_variadic) {
    return unsupported(fmt::format("VARIADIC invocation of `{}` is not represented by Expr::Func", name));
  }
  ZOQ_SQL_TRY(args, compile_expr_list(node_list(node.args, node.n_args)));
  if (node.agg_star) {
    if (!args.empty()) return internal(fmt::format("function `{}` has both `*` and explicit arguments", name));
    if (node.agg_distinct || node.n_agg_order != 0 || node.agg_within_group) {
      return internal(fmt::format("function `{}(*)` has incompatible aggregate modifiers", name));
    }
    args.push_back(E(E::Star{}));
  }
  if (node.agg_within_group && node.n_agg_order == 0) {
    return internal(fmt::format("ordered-set aggregate `{}` has no WITHIN GROUP ordering", name));
  }
  if (node.over != nullptr) {
    if (node.agg_filter != nullptr || node.n_agg_order != 0 || node.agg_distinct) {
      return unsupported(fmt::format("window call `{}` uses aggregate modifiers not represented by WindowCall", name));
    }
    ZOQ_SQL_TRY(spec, compile_window_spec(*node.over));
    return E(E::WindowCall{std::move(name), std::move(args), std::move(spec)});
  }
  ZOQ_SQL_TRY(order_by, compile_sort_items(node_list(node.agg_order, node.n_agg_order), "aggregate ORDER BY",
                                           "agg_order SortBy without expr"));
  E::Func out;
  out.name = std::move(name);
  out.args = std::move(args);
  out.distinct = node.agg_distinct;
  out.order_by = std::move(order_by);
  if (node.agg_filter != nullptr) {
    ZOQ_SQL_TRY(filter, compile_expr(node.agg_filter));
    out.filter = ast::Box<Expr>(std::move(filter));
  }
  return E(std::move(out));
}

SQLResult<Expr> compile_column_ref(const PgQuery__ColumnRef& node) {
  if (node.n_fields == 0) return internal("empty ColumnRef");
  std::vector<std::string> parts;
  for (const PgQuery__Node* field : node_list(node.fields, node.n_fields)) {
    if (is_empty_node(field)) return internal("ColumnRef contains an empty field");
    if (field->node_case == PG_QUERY__NODE__NODE_STRING && field->string != nullptr) {
      const char* text = field->string->sval;
      if (text == nullptr || text[0] == '\0') return internal("ColumnRef contains an empty name component");
      parts.emplace_back(text);
    } else if (field->node_case == PG_QUERY__NODE__NODE_A_STAR) {
      if (node.n_fields == 1) return E(E::Star{});
      return unsupported("qualified wildcard projections are not represented by Expr::Star");
    } else {
      return internal(fmt::format("ColumnRef contains unexpected field {}", parse::node_debug(field)));
    }
  }
  if (parts.size() == 1) return E(E::Column{std::move(parts[0])});
  std::string qualifier = std::move(parts[parts.size() - 2]);
  std::string column = std::move(parts.back());
  std::string key = qualifier + "." + column;
  return E(E::QualifiedColumn{std::move(qualifier), std::move(column), std::move(key)});
}

SQLResult<ast::expressions::WindowSpec> compile_window_spec(const PgQuery__WindowDef& node) {
  if ((node.name != nullptr && node.name[0] != '\0') || (node.refname != nullptr && node.refname[0] != '\0')) {
    return unsupported("named window references are not represented by WindowSpec");
  }
  ZOQ_SQL_TRY(partition, compile_expr_list(node_list(node.partition_clause, node.n_partition_clause)));
  ZOQ_SQL_TRY(order_by, compile_sort_items(node_list(node.order_clause, node.n_order_clause), "window ORDER BY",
                                           "SortBy without expr"));
  ZOQ_SQL_TRY(frame, window::compile_window_frame(node));
  ast::expressions::WindowSpec spec;
  spec.partition_by = std::move(partition);
  spec.order_by = std::move(order_by);
  spec.frame = std::move(frame);
  return spec;
}

}  // namespace zoq_sql::compiler::tree::expression_atoms
