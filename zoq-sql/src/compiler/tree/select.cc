#include "compiler/tree/select.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "compiler/node_debug.h"
#include "compiler/tree/build_helpers.h"
#include "compiler/tree/expression_core.h"
#include "compiler/tree/from.h"
#include "compiler/tree/group_by.h"
#include "compiler/tree/string_node.h"

namespace zoq_sql::compiler::tree::select {

namespace {

bool is_empty_node(const PgQuery__Node* node) {
  return node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET;
}

SQLResult<void> refuse_unsupported_clauses(const PgQuery__SelectStmt& node) {
  if (node.into_clause != nullptr) return unsupported("SELECT INTO is not supported");
  if (node.group_distinct) return unsupported("GROUP BY DISTINCT is not supported");
  if (node.n_window_clause != 0) return unsupported("named WINDOW clauses are not supported");
  if (node.limit_option == PG_QUERY__LIMIT_OPTION__LIMIT_OPTION_WITH_TIES) {
    return unsupported("FETCH ... WITH TIES is not supported");
  }
  if (node.n_locking_clause != 0) return unsupported("SELECT row-locking clauses are not supported");
  // The block compiler has no place for the rows of a VALUES list; only a bare VALUES statement
  // and VALUES in FROM carry them.
  if (node.n_values_lists != 0) {
    return unsupported("VALUES lists are supported only as a statement or a FROM item");
  }
  return {};
}

bool is_from_lateral(const PgQuery__Node* node) {
  if (node == nullptr) return false;
  if (node->node_case == PG_QUERY__NODE__NODE_RANGE_SUBSELECT && node->range_subselect != nullptr) {
    return node->range_subselect->lateral;
  }
  if (node->node_case == PG_QUERY__NODE__NODE_RANGE_FUNCTION && node->range_function != nullptr) {
    return node->range_function->lateral;
  }
  return false;
}

}  // namespace

SQLResult<std::optional<FromClause>> compile_from_list(std::span<PgQuery__Node* const> items) {
  if (items.empty()) return std::optional<FromClause>();
  ZOQ_SQL_TRY(first, from::compile_from_node(items[0]));
  FromClause acc = std::move(first);
  for (std::size_t k = 1; k < items.size(); ++k) {
    ZOQ_SQL_TRY(right, from::compile_from_node(items[k]));
    FromClause::Join join;
    join.left = std::move(acc);
    join.right = std::move(right);
    join.kind = ast::JoinKind::Cross;
    join.lateral = is_from_lateral(items[k]);
    acc = FromClause(std::move(join));
  }
  return std::optional<FromClause>(std::move(acc));
}

SQLResult<std::vector<Projection>> compile_projections(std::span<PgQuery__Node* const> targets) {
  std::vector<Projection> out;
  out.reserve(targets.size());
  for (const PgQuery__Node* item : targets) {
    if (is_empty_node(item)) return internal("SELECT contains an empty target");
    if (item->node_case != PG_QUERY__NODE__NODE_RES_TARGET || item->res_target == nullptr) {
      return internal(fmt::format("unexpected target {}", parse::node_debug(item)));
    }
    const PgQuery__ResTarget& target = *item->res_target;
    if (target.val == nullptr) return internal("ResTarget without value");
    ZOQ_SQL_TRY(e, compile_expr(target.val));
    Projection p;
    p.expr = std::move(e);
    if (target.name != nullptr && target.name[0] != '\0') p.alias = std::string(target.name);
    out.push_back(std::move(p));
  }
  return out;
}

SQLResult<std::pair<bool, std::optional<NullsOrder>>> compile_sort_options(const PgQuery__SortBy& sort,
                                                                          std::string_view context) {
  bool descending = false;
  switch (sort.sortby_dir) {
    case PG_QUERY__SORT_BY_DIR__SORT_BY_DIR_UNDEFINED:
      return internal(fmt::format("{} has an undefined sort direction", context));
    case PG_QUERY__SORT_BY_DIR__SORTBY_DEFAULT:
    case PG_QUERY__SORT_BY_DIR__SORTBY_ASC:
      break;
    case PG_QUERY__SORT_BY_DIR__SORTBY_DESC:
      descending = true;
      break;
    case PG_QUERY__SORT_BY_DIR__SORTBY_USING:
      return unsupported(fmt::format("{} USING operators are not represented by OrderBy", context));
    default:
      return internal(fmt::format("{} has invalid sort direction {}", context, static_cast<int>(sort.sortby_dir)));
  }
  std::optional<NullsOrder> nulls;
  switch (sort.sortby_nulls) {
    case PG_QUERY__SORT_BY_NULLS__SORT_BY_NULLS_UNDEFINED:
      return internal(fmt::format("{} has an undefined NULLS ordering", context));
    case PG_QUERY__SORT_BY_NULLS__SORTBY_NULLS_DEFAULT:
      break;
    case PG_QUERY__SORT_BY_NULLS__SORTBY_NULLS_FIRST:
      nulls = NullsOrder::First;
      break;
    case PG_QUERY__SORT_BY_NULLS__SORTBY_NULLS_LAST:
      nulls = NullsOrder::Last;
      break;
    default:
      return internal(fmt::format("{} has invalid NULLS ordering {}", context, static_cast<int>(sort.sortby_nulls)));
  }
  return std::pair{descending, nulls};
}

SQLResult<std::vector<OrderBy>> compile_order_by(std::span<PgQuery__Node* const> items) {
  std::vector<OrderBy> out;
  out.reserve(items.size());
  for (const PgQuery__Node* item : items) {
    if (is_empty_node(item)) return internal("ORDER BY contains an empty item");
    if (item->node_case != PG_QUERY__NODE__NODE_SORT_BY || item->sort_by == nullptr) {
      return internal(fmt::format("ORDER BY expected SortBy, got {}", parse::node_debug(item)));
    }
    const PgQuery__SortBy& sort = *item->sort_by;
    if (sort.node == nullptr) return internal("SortBy without expr");
    ZOQ_SQL_TRY(e, compile_expr(sort.node));
    ZOQ_SQL_TRY(options, compile_sort_options(sort, "ORDER BY"));
    out.push_back(OrderBy{std::move(e), options.first, options.second});
  }
  return out;
}

SQLResult<std::optional<Expr>> compile_limit_offset_expr(const PgQuery__Node* node) {
  if (node == nullptr) return std::optional<Expr>();
  if (node->node_case == PG_QUERY__NODE__NODE__NOT_SET) {
    return internal("LIMIT/OFFSET contains an empty expression");
  }
  if (node->node_case == PG_QUERY__NODE__NODE_A_CONST && node->a_const != nullptr) {
    const PgQuery__AConst& c = *node->a_const;
    if (c.isnull || c.val_case == PG_QUERY__A__CONST__VAL__NOT_SET) return std::optional<Expr>();
    if (c.val_case == PG_QUERY__A__CONST__VAL_IVAL && c.ival != nullptr && c.ival->ival < 0) {
      return internal("negative LIMIT/OFFSET");
    }
  }
  ZOQ_SQL_TRY(e, compile_expr(node));
  return std::optional<Expr>(std::move(e));
}

SQLResult<std::pair<bool, std::vector<Expr>>> compile_distinct_clause(std::span<PgQuery__Node* const> items) {
  if (items.empty()) return std::pair<bool, std::vector<Expr>>{false, {}};
  std::vector<Expr> on;
  for (const PgQuery__Node* item : items) {
    if (is_empty_node(item)) return std::pair<bool, std::vector<Expr>>{true, {}};
    ZOQ_SQL_TRY(e, compile_expr(item));
    if (const auto* lit = std::get_if<Expr::Literal>(&e.node); lit && lit->value.is_null()) {
      return std::pair<bool, std::vector<Expr>>{true, {}};
    }
    on.push_back(std::move(e));
  }
  return std::pair<bool, std::vector<Expr>>{true, std::move(on)};
}

SQLResult<std::vector<CTE>> compile_with_clause(const PgQuery__WithClause& with) {
  std::vector<CTE> out;
  out.reserve(with.n_ctes);
  for (const PgQuery__Node* item : node_list(with.ctes, with.n_ctes)) {
    if (is_empty_node(item)) return internal("WITH contains an empty CTE");
    if (item->node_case != PG_QUERY__NODE__NODE_COMMON_TABLE_EXPR || item->common_table_expr == nullptr) {
      return internal("expected CommonTableExpr");
    }
    const PgQuery__CommonTableExpr& cte = *item->common_table_expr;
    if (cte.ctename == nullptr || cte.ctename[0] == '\0') return internal("CTE name is empty");
    if (cte.search_clause != nullptr) return unsupported("recursive CTE SEARCH clauses are not supported");
    if (cte.cycle_clause != nullptr) return unsupported("recursive CTE CYCLE clauses are not supported");
    if (cte.ctematerialized == PG_QUERY__CTEMATERIALIZE__CTEMaterializeNever) {
      return unsupported("CTE NOT MATERIALIZED is not supported");
    }
    if (cte.ctequery == nullptr) return internal("CTE without query");
    if (cte.ctequery->node_case == PG_QUERY__NODE__NODE__NOT_SET) return internal("CTE query node empty");
    if (cte.ctequery->node_case != PG_QUERY__NODE__NODE_SELECT_STMT || cte.ctequery->select_stmt == nullptr) {
      return unsupported("CTE body must be SELECT");
    }
    ZOQ_SQL_TRY(columns, extract_strings(node_list(cte.aliascolnames, cte.n_aliascolnames)));
    ZOQ_SQL_TRY(body, compile_select(*cte.ctequery->select_stmt));
    CTE out_cte;
    out_cte.name = cte.ctename;
    out_cte.columns = std::move(columns);
    out_cte.recursive = with.recursive;
    out_cte.query = std::move(body);
    out.push_back(std::move(out_cte));
  }
  return out;
}

SQLResult<std::optional<ast::Box<SetOp>>> compile_set_op(const PgQuery__SelectStmt& node) {
  ast::SetOpKind kind;
  switch (node.op) {
    case PG_QUERY__SET_OPERATION__SETOP_NONE:
      return std::optional<ast::Box<SetOp>>();
    case PG_QUERY__SET_OPERATION__SETOP_UNION:
      kind = ast::SetOpKind::Union;
      break;
    case PG_QUERY__SET_OPERATION__SETOP_INTERSECT:
      kind = ast::SetOpKind::Intersect;
      break;
    case PG_QUERY__SET_OPERATION__SETOP_EXCEPT:
      kind = ast::SetOpKind::Except;
      break;
    default:
      return unsupported("set op Undefined");
  }
  if (node.larg == nullptr) return internal("set op missing left");
  if (node.rarg == nullptr) return internal("set op missing right");
  ZOQ_SQL_TRY(right, compile_select(*node.rarg));
  SetOp op;
  op.kind = kind;
  op.all = node.all;
  op.right = std::move(right);
  return std::optional<ast::Box<SetOp>>(ast::Box<SetOp>(std::move(op)));
}

SQLResult<SelectStmt> compile_select(const PgQuery__SelectStmt& node) {
  ZOQ_SQL_CHECK(refuse_unsupported_clauses(node));
  ZOQ_SQL_TRY(from, compile_from_list(node_list(node.from_clause, node.n_from_clause)));
  ZOQ_SQL_TRY(projections, compile_projections(node_list(node.target_list, node.n_target_list)));
  std::optional<Expr> where;
  if (node.where_clause != nullptr) {
    ZOQ_SQL_TRY(w, compile_expr(node.where_clause));
    where = std::move(w);
  }
  ZOQ_SQL_TRY(order_by, compile_order_by(node_list(node.sort_clause, node.n_sort_clause)));
  ZOQ_SQL_TRY(limit, compile_limit_offset_expr(node.limit_count));
  ZOQ_SQL_TRY(offset, compile_limit_offset_expr(node.limit_offset));
  ZOQ_SQL_TRY(grouping, compile_group_clause(node_list(node.group_clause, node.n_group_clause)));
  for (auto& key : grouping.first) key = resolve_group_by_aliases(std::move(key), projections);
  for (auto& set : grouping.second) {
    for (auto& key : set) key = resolve_group_by_aliases(std::move(key), projections);
  }
  std::optional<Expr> having;
  if (node.having_clause != nullptr) {
    ZOQ_SQL_TRY(h, compile_expr(node.having_clause));
    having = std::move(h);
  }
  std::vector<CTE> with;
  if (node.with_clause != nullptr) {
    ZOQ_SQL_TRY(w, compile_with_clause(*node.with_clause));
    with = std::move(w);
  }
  ZOQ_SQL_TRY(set_op, compile_set_op(node));

  SelectStmt out;
  if (!set_op) {
    out.projections = std::move(projections);
    out.from = std::move(from);
    out.where = std::move(where);
    out.group_by = std::move(grouping.first);
    out.grouping_sets = std::move(grouping.second);
    out.having = std::move(having);
    out.order_by = std::move(order_by);
    out.limit = std::move(limit);
    out.offset = std::move(offset);
    out.with = std::move(with);
  } else {
    SetOp& op = **set_op;
    op.combined_order_by = std::move(order_by);
    op.combined_limit = std::move(limit);
    op.combined_offset = std::move(offset);
    if (node.larg == nullptr) return internal("set op missing left");
    ZOQ_SQL_TRY(left, compile_select(*node.larg));
    out.where = left.where;
    out.limit = left.limit;
    out.offset = left.offset;
    out.from = left.from;
    out.projections = left.projections;
    out.group_by = left.group_by;
    out.order_by = left.order_by;
    op.left = ast::Box<SelectStmt>(std::move(left));
    out.having = std::move(having);
    out.grouping_sets = std::move(grouping.second);
    out.with = std::move(with);
    out.set_op = std::move(set_op);
  }
  ZOQ_SQL_TRY(distinct, compile_distinct_clause(node_list(node.distinct_clause, node.n_distinct_clause)));
  out.distinct = distinct.first;
  out.distinct_on = std::move(distinct.second);
  return out;
}

}  // namespace zoq_sql::compiler::tree::select
