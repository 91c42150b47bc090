// Bound scalar expressions as the operator layer's expressions: the sort keys that aggregation
// and windows hand to ExternalSort are evaluated here with the statement's scope and the
// engine's hook.
#pragma once

#include <memory>

#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-execution/relational/evaluator.h"
#include "zoq-execution/relational/sort.h"

namespace zoq_engine::sql::aggregates {

class ScalarOperatorExpr final : public zoq_execution::relational::evaluator::OperatorExpr {
 public:
  explicit ScalarOperatorExpr(zoq_execution::scalar::ScalarExpr expr) : expr_(std::move(expr)) {}
  const zoq_execution::scalar::ScalarExpr& expr() const { return expr_; }
  bool is_star() const override { return std::holds_alternative<zoq_execution::scalar::ScalarExpr::Star>(expr_.node); }
  const std::string* column_name() const override {
    const auto* c = std::get_if<zoq_execution::scalar::ScalarExpr::Column>(&expr_.node);
    return c ? &c->name : nullptr;
  }

 private:
  zoq_execution::scalar::ScalarExpr expr_;
};

// Evaluates ScalarOperatorExpr (and plain column references) against a row.
class ScopedScalarEvaluator final : public zoq_execution::relational::evaluator::ExpressionEvaluator {
 public:
  ScopedScalarEvaluator(const AggregateEngine& engine, const EvaluationScope& scope) : engine_(&engine), scope_(&scope) {}
  zoq_execution::physical::ExecResult<Value> evaluate(const zoq_execution::relational::evaluator::OperatorExpr& expr,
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
