// The optimizer's walk over command plans: their expressions, embedded queries and sub-plans.
#pragma once

#include "zoq-planner/optimizer/api.h"

namespace zoq_planner::optimizer::command {

void optimize_command(unified_plan::model::CommandPlan& command, const api::OptimizerOptions& options,
                      const unified_plan::model::AggregateClassifier& classifier);

}  // namespace zoq_planner::optimizer::command
