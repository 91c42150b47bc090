// The query block: SelectStmt (one SELECT with its select list, FROM, WHERE, grouping, HAVING,
// ordering, LIMIT and OFFSET, DISTINCT and WITH clause), CTE (one common table expression),
// and SetOp with SetOpKind (a UNION, INTERSECT or EXCEPT held by the block it combines).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/expressions/expr.h"
#include "zoq-sql/ast/expressions/projection.h"
#include "zoq-sql/ast/forward.h"
#include "zoq-sql/ast/from_clause.h"

namespace zoq_sql::ast {

using expressions::OrderBy;
using expressions::Projection;

enum class SetOpKind { Union, Intersect, Except };

constexpr auto json_describe(json::Type<SetOpKind>) {
  return json::enumeration<SetOpKind>("SetOpKind", json::unit("Union", SetOpKind::Union),
                                      json::unit("Intersect", SetOpKind::Intersect),
                                      json::unit("Except", SetOpKind::Except));
}

// The fields of a query block, in their stored order; SelectStmt adds the ownership rules that
// make blocks of any depth safe to copy and drop.
struct SelectStmtFields {
  std::vector<Projection> projections;
  // Several comma-separated items are folded into Cross joins.
  std::optional<FromClause> from;
  std::optional<Expr> where;
  // Plain keys only; empty whenever grouping_sets is not.
  std::vector<Expr> group_by;
  // Every grouping set that ROLLUP, CUBE, GROUPING SETS or () denote, plain keys included.
  std::vector<std::vector<Expr>> grouping_sets;
  std::optional<Expr> having;
  std::vector<OrderBy> order_by;
  std::optional<Expr> limit;
  std::optional<Expr> offset;
  std::vector<CTE> with;
  std::optional<Box<SetOp>> set_op;
  bool distinct = false;
  std::vector<Expr> distinct_on;
};

struct SelectStmt : SelectStmtFields {
  SelectStmt();
  SelectStmt(const SelectStmt& other);
  SelectStmt(SelectStmt&& other) noexcept;
  SelectStmt& operator=(const SelectStmt& other);
  SelectStmt& operator=(SelectStmt&& other) noexcept;
  ~SelectStmt();
};

constexpr auto json_describe(json::Type<SelectStmt>) {
  using S = SelectStmt;
  return json::record<S>(
      "SelectStmt", json::field("projections", &S::projections), json::field("from", &S::from),
      json::field("where", &S::where), json::field("group_by", &S::group_by),
      json::field("grouping_sets", &S::grouping_sets), json::field("having", &S::having),
      json::field("order_by", &S::order_by), json::field("limit", &S::limit), json::field("offset", &S::offset),
      json::field("with", &S::with), json::field("set_op", &S::set_op), json::field("distinct", &S::distinct),
      json::field("distinct_on", &S::distinct_on));
}

struct CTE {
  std::string name;
  std::vector<std::string> columns;
  // Belongs to the whole WITH clause and is copied into each of its expressions.
  bool recursive = false;
  Box<SelectStmt> query;
};

constexpr auto json_describe(json::Type<CTE>) {
  return json::record<CTE>("CTE", json::field("name", &CTE::name), json::field("columns", &CTE::columns),
                           json::field("recursive", &CTE::recursive), json::field("query", &CTE::query));
}

struct SetOp {
  SetOpKind kind = SetOpKind::Union;
  // Duplicate rows stay in the result.
  bool all = false;
  // Absent: the block that holds this SetOp, without it, is the left operand.
  std::optional<Box<SelectStmt>> left;
  SelectStmt right;
  // ORDER BY, LIMIT and OFFSET written after the whole operation.
  std::vector<OrderBy> combined_order_by;
  std::optional<Expr> combined_limit;
  std::optional<Expr> combined_offset;
};

constexpr auto json_describe(json::Type<SetOp>) {
  return json::record<SetOp>("SetOp", json::field("kind", &SetOp::kind), json::field("all", &SetOp::all),
                             json::skip_if_none("left", &SetOp::left), json::field("right", &SetOp::right),
                             json::field("combined_order_by", &SetOp::combined_order_by),
                             json::field("combined_limit", &SetOp::combined_limit),
                             json::field("combined_offset", &SetOp::combined_offset));
}

}  // namespace zoq_sql::ast
