// ScopedScalarEvaluator: the ExpressionEvaluator that aggregation and windows hand to
// ExternalSort, so that their sort keys see the statement's parameters, subquery runner and the
// engine's hook.
#pragma once

#include <memory>

#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-execution/relational/evaluator.h"
#include "zoq-execution/relational/sort.h"

namespace zoq_engine::sql::aggregates {

// `*` projects the whole row: the rows it sorts are the block's own input.
class ScopedScalarEvaluator final : public zoq_execution::relational::evaluator::ExpressionEvaluator {
 public:
  ScopedScalarEvaluator(const AggregateEngine& engine, const EvaluationScope& scope) : engine_(&engine), scope_(&scope) {}
  zoq_execution::physical::ExecResult<Value> evaluate(const zoq_execution::scalar::ScalarExpr& expr,
                                                      const zoq_execution::batch::Row& row) override;
  zoq_execution::physical::ExecResult<zoq_execution::batch::Row> project_star(
      const zoq_execution::batch::Row& row) override {
    return row;
  }

 private:
  const AggregateEngine* engine_;
  const EvaluationScope* scope_;
};

// An ascending sort key on `expr`; NULLs first, so sorted output agrees with the in-memory
// order of groups (NULL is the lowest value).
zoq_execution::relational::sort::SortKey scalar_sort_key(zoq_execution::scalar::ScalarExpr expr, bool descending,
                                                         std::optional<bool> nulls_first);

}  // namespace zoq_engine::sql::aggregates
