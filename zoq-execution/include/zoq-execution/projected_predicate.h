// ProjectedPredicate: a WHERE predicate compiled once against a fixed list of columns, then
// tested on candidates given as values in that column order, so that a scan of scored
// documents can reject candidates before any row map is built. Predicates that need more than
// columns, constants and the plain operators (function calls, subqueries, CASE) do not compile;
// their callers evaluate the WHERE clause on row maps instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-sql/error.h"
#include "zoq-sql/params.h"

namespace zoq_execution::projected_predicate {

using zoq_core::types::value::Value;
using zoq_sql::ast::Box;
using zoq_sql::ast::expressions::BinaryOp;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;
using zoq_sql::params::SQLParam;

// A candidate: one value per compile-time column, in that order. A position past the end reads
// as NULL.
using CandidateValues = std::span<const Value* const>;

struct ProjectedExpr;
// Boxed children compare by what they hold.
bool operator==(const Box<ProjectedExpr>& a, const Box<ProjectedExpr>& b);

struct ProjectedExpr {
  // The candidate's value at `index`.
  struct Column {
    std::size_t index = 0;
    friend bool operator==(const Column&, const Column&) = default;
  };
  // A constant, bound parameters included.
  struct Literal {
    Value value;
    friend bool operator==(const Literal&, const Literal&) = default;
  };
  struct Binary {
    BinaryOp op = BinaryOp::Equal;
    Box<ProjectedExpr> lhs;
    Box<ProjectedExpr> rhs;
    friend bool operator==(const Binary&, const Binary&) = default;
  };
  // A column compared with an integer constant; the column is the left operand when
  // `column_left`. `op` is one of the six comparisons.
  struct IntCompare {
    std::size_t index = 0;
    std::int64_t value = 0;
    BinaryOp op = BinaryOp::Equal;
    bool column_left = true;
    friend bool operator==(const IntCompare&, const IntCompare&) = default;
  };
  struct Not {
    Box<ProjectedExpr> expr;
    friend bool operator==(const Not&, const Not&) = default;
  };
  struct And {
    std::vector<ProjectedExpr> operands;
    friend bool operator==(const And&, const And&) = default;
  };
  struct Or {
    std::vector<ProjectedExpr> operands;
    friend bool operator==(const Or&, const Or&) = default;
  };
  struct IsNull {
    Box<ProjectedExpr> expr;
    bool negated = false;
    friend bool operator==(const IsNull&, const IsNull&) = default;
  };
  struct Between {
    Box<ProjectedExpr> expr;
    Box<ProjectedExpr> low;
    Box<ProjectedExpr> high;
    friend bool operator==(const Between&, const Between&) = default;
  };
  // A column between two integer constants, both inclusive.
  struct IntBetween {
    std::size_t index = 0;
    std::int64_t low = 0;
    std::int64_t high = 0;
    friend bool operator==(const IntBetween&, const IntBetween&) = default;
  };
  struct InList {
    std::vector<ProjectedExpr> list;
    Box<ProjectedExpr> expr;
    bool negated = false;
    friend bool operator==(const InList&, const InList&) = default;
  };
  // A column IN a list of integer constants (no NULL among them), held sorted and without
  // repeats, so that a long list costs a binary search rather than a comparison per item.
  struct IntInSet {
    std::size_t index = 0;
    std::vector<std::int64_t> values;
    bool negated = false;
    friend bool operator==(const IntInSet&, const IntInSet&) = default;
  };
  struct Cast {
    std::string ty;
    Box<ProjectedExpr> expr;
    friend bool operator==(const Cast&, const Cast&) = default;
  };

  using Node = std::variant<Column, Literal, Binary, IntCompare, Not, And, Or, IsNull, Between, IntBetween, InList,
                            IntInSet, Cast>;
  Node node;

  ProjectedExpr() : node(Literal{}) {}
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  ProjectedExpr(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
  friend bool operator==(const ProjectedExpr&, const ProjectedExpr&) = default;
};

class ProjectedPredicate {
 public:
  // The predicate compiled against `columns` with the statement's parameters bound; none when
  // some part of it cannot be evaluated positionally. A parameter number without a value is an
  // error (the statement could not run either way).
  static SQLResult<std::optional<ProjectedPredicate>> compile(const scalar::ScalarExpr& expr,
                                                              std::span<const std::string> columns,
                                                              std::span<const SQLParam> params);

  // Whether the candidate satisfies the predicate (NULL does not); errors of the operators and
  // casts are the statement's errors.
  SQLResult<bool> keep(CandidateValues values) const;

  const ProjectedExpr& expr() const { return expr_; }

 private:
  explicit ProjectedPredicate(ProjectedExpr expr) : expr_(std::move(expr)) {}
  ProjectedExpr expr_;
};

}  // namespace zoq_execution::projected_predicate
