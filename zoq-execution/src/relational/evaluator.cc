#include "zoq-execution/relational/evaluator.h"

#include "zoq-execution/scalar/eval_scalar.h"

namespace zoq_execution::relational::evaluator {

ExecResult<Value> DefaultExpressionEvaluator::evaluate(const ScalarExpr& expr, const Row& row) {
  return evaluate_on_row(expr, row, params_);
}

ExecResult<Value> evaluate_on_row(const ScalarExpr& expr, const Row& row, std::span<const SQLParam> params) {
  scalar::ScalarEvalContext ctx;
  ctx.params = params;
  ctx.row = &row;
  auto v = scalar::eval_scalar(expr, ctx);
  if (!v) return std::unexpected(physical::ExecError::sql(std::move(v.error())));
  return std::move(*v);
}

}  // namespace zoq_execution::relational::evaluator
