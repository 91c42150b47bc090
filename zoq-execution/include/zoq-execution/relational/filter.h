// Filter keeps the rows of its child for which the predicate is true (WHERE).
#pragma once

#include "zoq-execution/relational/evaluator.h"

namespace zoq_execution::relational::filter {

using physical::ExecResult;
using physical::ExecStatus;

class Filter final : public physical::PhysicalOperator {
 public:
  static std::unique_ptr<Filter> with_evaluator(physical::OperatorPtr child, scalar::ScalarExpr predicate,
                                                evaluator::EvaluatorPtr evaluator);
  std::span<const std::string> schema() const override { return schema_; }
  std::span<const physical::PhysicalOrder> output_ordering() const override { return child_->output_ordering(); }
  ExecStatus open() override { return child_->open(); }
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { return child_->close(); }

 private:
  scalar::ScalarExpr predicate_;
  evaluator::EvaluatorPtr evaluator_;
  std::vector<std::string> schema_;
  physical::OperatorPtr child_;
};

}  // namespace zoq_execution::relational::filter
