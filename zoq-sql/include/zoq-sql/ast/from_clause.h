// FromClause: where the rows of a query or data-change statement come from (a named relation, a
// join of two items, an inline VALUES list, a table-function call or a subquery), and JoinKind.
// A whole FROM clause is one item: several comma-separated items fold into Cross joins.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/expressions/expr.h"
#include "zoq-sql/ast/forward.h"

namespace zoq_sql::ast {

namespace json = zoq_core::json;
using expressions::Expr;

enum class JoinKind { Inner, Left, Right, Full, Cross };

constexpr auto json_describe(json::Type<JoinKind>) {
  return json::enumeration<JoinKind>("JoinKind", json::unit("Inner", JoinKind::Inner),
                                     json::unit("Left", JoinKind::Left), json::unit("Right", JoinKind::Right),
                                     json::unit("Full", JoinKind::Full), json::unit("Cross", JoinKind::Cross));
}

struct FromClause {
  // A relation by name (table, view, foreign table or common table expression), resolved when
  // the statement runs.
  struct Table {
    std::string name;
    std::optional<std::string> alias;
  };
  struct Join {
    Box<FromClause> left;
    Box<FromClause> right;
    JoinKind kind = JoinKind::Inner;
    std::optional<Expr> on;
    // The right operand was written LATERAL and may refer to the left one.
    bool lateral = false;
  };
  struct Values {
    std::vector<std::vector<Expr>> rows;
    std::optional<std::string> alias;
    std::vector<std::string> column_aliases;
  };
  // A table function.
  struct Function {
    std::string name;
    std::vector<Expr> args;
    std::optional<std::string> alias;
    std::vector<std::string> column_aliases;
    // The declared types of a column definition list, one per entry of column_aliases.
    std::vector<std::string> column_types;
  };
  struct Subquery {
    Box<SelectStmt> body;
    std::optional<std::string> alias;
    std::vector<std::string> column_aliases;
  };

  using Node = std::variant<Table, Join, Values, Function, Subquery>;

  Node node;

  // A Table without a name.
  FromClause();
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  FromClause(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  FromClause(const FromClause& other);
  FromClause(FromClause&& other) noexcept;
  FromClause& operator=(const FromClause& other);
  FromClause& operator=(FromClause&& other) noexcept;
  ~FromClause();
};

constexpr auto json_describe(json::Type<FromClause>) {
  using F = FromClause;
  return json::enumeration<F>(
      "FromClause", &F::node,
      json::struct_variant<F::Table>("Table", json::field("name", &F::Table::name),
                                     json::field("alias", &F::Table::alias)),
      json::struct_variant<F::Join>("Join", json::field("left", &F::Join::left), json::field("right", &F::Join::right),
                                    json::field("kind", &F::Join::kind), json::field("on", &F::Join::on),
                                    json::field("lateral", &F::Join::lateral)),
      json::struct_variant<F::Values>("Values", json::field("rows", &F::Values::rows),
                                      json::field("alias", &F::Values::alias),
                                      json::field("column_aliases", &F::Values::column_aliases)),
      json::struct_variant<F::Function>("Function", json::field("name", &F::Function::name),
                                        json::field("args", &F::Function::args),
                                        json::field("alias", &F::Function::alias),
                                        json::field("column_aliases", &F::Function::column_aliases),
                                        json::defaulted("column_types", &F::Function::column_types)),
      json::struct_variant<F::Subquery>("Subquery", json::field("body", &F::Subquery::body),
                                        json::field("alias", &F::Subquery::alias),
                                        json::field("column_aliases", &F::Subquery::column_aliases)));
}

}  // namespace zoq_sql::ast
