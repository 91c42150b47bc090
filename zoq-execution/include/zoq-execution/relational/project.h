// Project computes the SELECT list. A plain projection outputs only the projected columns; an
// appending one keeps every child column and adds or replaces the projected ones (the values an
// ORDER BY sorts on before a later ColumnSelection drops them).
#pragma once

#include <utility>

#include "zoq-execution/relational/evaluator.h"

namespace zoq_execution::relational::project {

using physical::ExecResult;
using physical::ExecStatus;

// (alias, expression); a `*` projection's alias is not used.
using Projection = std::pair<std::string, scalar::ScalarExpr>;

class Project final : public physical::PhysicalOperator {
 public:
  static std::unique_ptr<Project> with_evaluator(physical::OperatorPtr child, std::vector<Projection> projections,
                                                 evaluator::EvaluatorPtr evaluator);
  static std::unique_ptr<Project> appending_with_evaluator(physical::OperatorPtr child,
                                                           std::vector<Projection> projections,
                                                           evaluator::EvaluatorPtr evaluator);
  std::span<const std::string> schema() const override { return schema_; }
  std::span<const physical::PhysicalOrder> output_ordering() const override { return ordering_; }
  ExecStatus open() override { return child_->open(); }
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { return child_->close(); }

 private:
  Project(physical::OperatorPtr child, std::vector<Projection> projections, evaluator::EvaluatorPtr evaluator,
          bool appending);
  ExecResult<batch::Row> project_row(batch::Row row);

  std::vector<Projection> projections_;
  std::vector<std::string> schema_;
  std::vector<physical::PhysicalOrder> ordering_;
  physical::OperatorPtr child_;
  evaluator::EvaluatorPtr evaluator_;
  bool appending_;
};

}  // namespace zoq_execution::relational::project
