#include "zoq-engine/sql/aggregates/scalar_evaluator.h"

namespace zoq_engine::sql::aggregates {

zoq_execution::physical::ExecResult<Value> ScopedScalarEvaluator::evaluate(
    const zoq_execution::scalar::ScalarExpr& expr, const zoq_execution::batch::Row& row) {
  auto v = zoq_execution::scalar::eval_scalar(expr, eval_context(*engine_, *scope_, row));
  if (!v) return std::unexpected(zoq_execution::physical::ExecError::sql(v.error()));
  return std::move(*v);
}

zoq_execution::relational::sort::SortKey scalar_sort_key(zoq_execution::scalar::ScalarExpr expr, bool descending,
                                                         std::optional<bool> nulls_first) {
  zoq_execution::relational::sort::SortKey key;
  key.expr = std::move(expr);
  key.descending = descending;
  key.nulls_first = nulls_first;
  return key;
}

}  // namespace zoq_engine::sql::aggregates
