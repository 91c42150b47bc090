// Expr: the node of every scalar expression in the engine's SQL syntax tree (select items,
// conditions, keys, VALUES rows, defaults, CHECK conditions, arguments, frame offsets), and
// BinaryOp, the operator of its Binary kind. Every child has exactly one owner, its parent;
// copying a tree duplicates it entirely, and copying and destroying work without recursion, so
// trees of any depth are safe to copy and drop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-core/json/describe.h"
#include "zoq-core/types/value.h"
#include "zoq-core/types/value_json.h"
#include "zoq-sql/ast/box.h"
#include "zoq-sql/ast/expressions/window.h"
#include "zoq-sql/ast/forward.h"

namespace zoq_sql::ast::expressions {

// The engine's scalar value, the constant of a Literal.
using Value = zoq_core::types::value::Value;

enum class BinaryOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual, Add, Subtract, Multiply, Divide };

constexpr auto json_describe(json::Type<BinaryOp>) {
  return json::enumeration<BinaryOp>(
      "BinaryOp", json::unit("Equal", BinaryOp::Equal), json::unit("NotEqual", BinaryOp::NotEqual),
      json::unit("Less", BinaryOp::Less), json::unit("LessEqual", BinaryOp::LessEqual),
      json::unit("Greater", BinaryOp::Greater), json::unit("GreaterEqual", BinaryOp::GreaterEqual),
      json::unit("Add", BinaryOp::Add), json::unit("Subtract", BinaryOp::Subtract),
      json::unit("Multiply", BinaryOp::Multiply), json::unit("Divide", BinaryOp::Divide));
}

struct Expr {
  // All columns of the row, or the single argument of f(*).
  struct Star {};
  // An unqualified column name.
  struct Column {
    std::string name;
  };
  struct QualifiedColumn {
    std::string qualifier;
    std::string column;
    // The row key: qualifier, a full stop, column. Read as empty when a document lacks it.
    std::string key;
  };
  struct Literal {
    Value value;
  };
  // The statement parameter $n, numbered from 1.
  struct Param {
    std::uint64_t number = 0;
  };
  struct Func {
    std::string name;
    std::vector<Expr> args;
    bool distinct = false;
    // ORDER BY inside the call, or the WITHIN GROUP ordering.
    std::vector<OrderBy> order_by;
    std::optional<Box<Expr>> filter;
  };
  // An array constructor.
  struct Array {
    std::vector<Expr> elements;
  };
  struct Binary {
    BinaryOp op = BinaryOp::Equal;
    Box<Expr> lhs;
    Box<Expr> rhs;
  };
  struct Not {
    Box<Expr> expr;
  };
  struct And {
    std::vector<Expr> operands;
  };
  struct Or {
    std::vector<Expr> operands;
  };
  struct IsNull {
    Box<Expr> expr;
    bool negated = false;
  };
  // Both bounds inclusive; NOT BETWEEN is a Not around it.
  struct Between {
    Box<Expr> expr;
    Box<Expr> low;
    Box<Expr> high;
  };
  struct InList {
    Box<Expr> expr;
    std::vector<Expr> list;
    bool negated = false;
  };
  struct WindowCall {
    std::string name;
    std::vector<Expr> args;
    WindowSpec spec;
  };
  struct Case {
    // The operand of a simple CASE; absent for a searched CASE.
    std::optional<Box<Expr>> base;
    // (condition or compared value, result) in written order.
    std::vector<std::pair<Expr, Expr>> when;
    std::optional<Box<Expr>> else_branch;
  };
  struct Cast {
    Box<Expr> expr;
    std::string ty;
  };
  struct ScalarSubquery {
    Box<SelectStmt> query;
  };
  struct Exists {
    Box<SelectStmt> body;
    bool negated = false;
  };
  struct InSubquery {
    Box<Expr> expr;
    Box<SelectStmt> body;
    bool negated = false;
  };

  using Node = std::variant<Star, Column, QualifiedColumn, Literal, Param, Func, Array, Binary, Not, And, Or, IsNull,
                            Between, InList, WindowCall, Case, Cast, ScalarSubquery, Exists, InSubquery>;

  Node node;

  // Star.
  Expr();
  template <class A>
    requires is_alternative_v<std::remove_cvref_t<A>, Node>
  Expr(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  Expr(const Expr& other);
  Expr(Expr&& other) noexcept;
  Expr& operator=(const Expr& other);
  Expr& operator=(Expr&& other) noexcept;
  ~Expr();
};

constexpr auto json_describe(json::Type<Expr>) {
  using E = Expr;
  return json::enumeration<E>(
      "Expr", &E::node, json::unit<E::Star>("Star"), json::newtype("Column", &E::Column::name),
      json::struct_variant<E::QualifiedColumn>("QualifiedColumn",
                                               json::field("qualifier", &E::QualifiedColumn::qualifier),
                                               json::field("column", &E::QualifiedColumn::column),
                                               json::defaulted("key", &E::QualifiedColumn::key)),
      json::newtype("Literal", &E::Literal::value), json::newtype("Param", &E::Param::number),
      json::struct_variant<E::Func>("Func", json::field("name", &E::Func::name), json::field("args", &E::Func::args),
                                    json::field("distinct", &E::Func::distinct),
                                    json::field("order_by", &E::Func::order_by),
                                    json::field("filter", &E::Func::filter)),
      json::newtype("Array", &E::Array::elements),
      json::struct_variant<E::Binary>("Binary", json::field("op", &E::Binary::op), json::field("lhs", &E::Binary::lhs),
                                      json::field("rhs", &E::Binary::rhs)),
      json::newtype("Not", &E::Not::expr), json::newtype("And", &E::And::operands),
      json::newtype("Or", &E::Or::operands),
      json::struct_variant<E::IsNull>("IsNull", json::field("expr", &E::IsNull::expr),
                                      json::field("negated", &E::IsNull::negated)),
      json::struct_variant<E::Between>("Between", json::field("expr", &E::Between::expr),
                                       json::field("low", &E::Between::low), json::field("high", &E::Between::high)),
      json::struct_variant<E::InList>("InList", json::field("expr", &E::InList::expr),
                                      json::field("list", &E::InList::list),
                                      json::field("negated", &E::InList::negated)),
      json::struct_variant<E::WindowCall>("WindowCall", json::field("name", &E::WindowCall::name),
                                          json::field("args", &E::WindowCall::args),
                                          json::field("spec", &E::WindowCall::spec)),
      json::struct_variant<E::Case>("Case", json::field("base", &E::Case::base), json::field("when", &E::Case::when),
                                    json::field("else_branch", &E::Case::else_branch)),
      json::struct_variant<E::Cast>("Cast", json::field("expr", &E::Cast::expr), json::field("ty", &E::Cast::ty)),
      json::newtype("ScalarSubquery", &E::ScalarSubquery::query),
      json::struct_variant<E::Exists>("Exists", json::field("body", &E::Exists::body),
                                      json::field("negated", &E::Exists::negated)),
      json::struct_variant<E::InSubquery>("InSubquery", json::field("expr", &E::InSubquery::expr),
                                          json::field("body", &E::InSubquery::body),
                                          json::field("negated", &E::InSubquery::negated)));
}

}  // namespace zoq_sql::ast::expressions
