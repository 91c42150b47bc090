// Scalar optimization of single expressions: boolean simplification (NOT, AND, OR with
// literals, double negation, flattening) and the merge of knn_match similarity thresholds on
// one field within an AND. Nothing else is folded.
#pragma once

#include <vector>

#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::optimizer::scalar {

using api::OptimizerOptions;
using zoq_execution::scalar::ScalarExpr;

ScalarExpr optimize_scalar(ScalarExpr expr, const OptimizerOptions& options);
// optimize_scalar, then the threshold merge when that option is on.
void optimize_scalar_slot(ScalarExpr& slot, const OptimizerOptions& options);
void optimize_assignments(std::vector<unified_plan::model::AssignmentPlan>& assignments,
                          const OptimizerOptions& options);
ScalarExpr merge_vector_thresholds(ScalarExpr expr);

}  // namespace zoq_planner::optimizer::scalar
