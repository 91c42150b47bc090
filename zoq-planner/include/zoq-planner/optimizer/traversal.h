// The optimizer's walk over queries and FROM sources: every expression slot once, in a fixed
// order, and each query block's compute mode and access path.
#pragma once

#include "zoq-planner/optimizer/api.h"

namespace zoq_planner::optimizer::traversal {

using api::OptimizerOptions;
using unified_plan::model::AggregateClassifier;

void optimize_query(unified_plan::model::QueryPlan& query, const OptimizerOptions& options,
                    const AggregateClassifier& classifier);
void optimize_source(unified_plan::model::SourcePlan& source, const OptimizerOptions& options,
                     const AggregateClassifier& classifier);

}  // namespace zoq_planner::optimizer::traversal
