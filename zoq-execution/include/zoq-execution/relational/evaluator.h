// How operators evaluate bound expressions on rows. Every operator of a tree shares one
// ExpressionEvaluator: the engine-free DefaultExpressionEvaluator here, or the statement
// driver's engine-bound one (engine functions, subqueries, hidden columns kept out of `*`).
// Operators look inside an expression only to recognise the `*` of a SELECT list and a plain
// column reference.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zoq-execution/physical.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-sql/params.h"

namespace zoq_execution::relational::evaluator {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using scalar::ScalarExpr;
using zoq_sql::params::SQLParam;

class ExpressionEvaluator {
 public:
  virtual ~ExpressionEvaluator() = default;
  // The expression's value on the row; never called with a `*`.
  virtual ExecResult<Value> evaluate(const ScalarExpr& expr, const Row& row) = 0;
  // The columns a `*` in a SELECT list stands for.
  virtual ExecResult<Row> project_star(const Row& row) = 0;
};

using EvaluatorPtr = std::shared_ptr<ExpressionEvaluator>;

// Scalar evaluation over the row with the statement's parameters and neither engine hook nor
// subquery runner, so calls that need the engine fail with the evaluator's own errors. An
// SQLError becomes ExecError::Sql. `*` projects the whole row.
class DefaultExpressionEvaluator final : public ExpressionEvaluator {
 public:
  explicit DefaultExpressionEvaluator(std::vector<SQLParam> params = {}) : params_(std::move(params)) {}
  ExecResult<Value> evaluate(const ScalarExpr& expr, const Row& row) override;
  ExecResult<Row> project_star(const Row& row) override { return row; }
  const std::vector<SQLParam>& params() const { return params_; }

  static EvaluatorPtr shared(std::vector<SQLParam> params = {}) {
    return std::make_shared<DefaultExpressionEvaluator>(std::move(params));
  }

 private:
  std::vector<SQLParam> params_;
};

// eval_scalar over the row and the statement's parameters, without engine hook or subquery
// runner; an SQLError becomes ExecError::Sql.
ExecResult<Value> evaluate_on_row(const ScalarExpr& expr, const Row& row, std::span<const SQLParam> params);

// The `*` of a SELECT list.
inline bool is_star(const ScalarExpr& e) { return std::holds_alternative<ScalarExpr::Star>(e.node); }
// The name when the expression is a plain (unqualified) column reference, else null.
inline const std::string* column_name(const ScalarExpr& e) {
  const auto* c = std::get_if<ScalarExpr::Column>(&e.node);
  return c ? &c->name : nullptr;
}

}  // namespace zoq_execution::relational::evaluator
