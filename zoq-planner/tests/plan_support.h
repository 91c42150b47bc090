// Small builders of syntax trees for the planner's tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::testing {

namespace ast = zoq_sql::ast;
using ast::expressions::Expr;
using zoq_core::types::value::Value;

inline Expr col(std::string name) { return Expr::Column{std::move(name)}; }
inline Expr qcol(std::string q, std::string c) { return Expr::QualifiedColumn{q, c, q + "." + c}; }
inline Expr lit(std::int64_t v) { return Expr::Literal{Value::integer(v)}; }
inline Expr call(std::string name, std::vector<Expr> args) {
  Expr::Func f;
  f.name = std::move(name);
  f.args = std::move(args);
  return f;
}
inline Expr binary(ast::expressions::BinaryOp op, Expr l, Expr r) { return Expr::Binary{op, std::move(l), std::move(r)}; }
inline Expr eq(Expr l, Expr r) { return binary(ast::expressions::BinaryOp::Equal, std::move(l), std::move(r)); }

inline ast::SelectStmt select(std::vector<Expr> items) {
  ast::SelectStmt s;
  for (auto& e : items) s.projections.push_back(ast::Projection{std::move(e), std::nullopt});
  return s;
}
inline Expr subquery(ast::SelectStmt s) { return Expr::ScalarSubquery{std::move(s)}; }
inline ast::FromClause table(std::string name, std::optional<std::string> alias = std::nullopt) {
  return ast::FromClause::Table{std::move(name), std::move(alias)};
}
inline ast::FromClause join(ast::FromClause l, ast::FromClause r, ast::JoinKind kind, std::optional<Expr> on) {
  return ast::FromClause::Join{std::move(l), std::move(r), kind, std::move(on), false};
}

class Aggregates final : public unified_plan::model::AggregateClassifier {
 public:
  explicit Aggregates(std::vector<std::string> names) : names_(std::move(names)) {}
  bool is_registered_aggregate(std::string_view name) const override {
    for (const auto& n : names_) {
      if (n == name) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace zoq_planner::testing
