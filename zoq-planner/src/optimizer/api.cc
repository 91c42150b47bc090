#include "zoq-planner/optimizer/api.h"

#include "zoq-planner/optimizer/command.h"
#include "zoq-planner/optimizer/join_reorder.h"
#include "zoq-planner/optimizer/traversal.h"

namespace zoq_planner::optimizer::api {

join_graph::JoinResult<UnifiedPlan> optimize_with_aggregates_and_statistics(UnifiedPlan plan,
                                                                            const OptimizerOptions& options,
                                                                            const AggregateClassifier& classifier,
                                                                            const SourceStatistics& statistics) {
  if (auto* q = std::get_if<UnifiedPlan::Query>(&plan.node)) {
    traversal::optimize_query(*q->plan, options, classifier);
  } else {
    command::optimize_command(*std::get<UnifiedPlan::Command>(plan.node).plan, options, classifier);
  }
  if (options.reorder_joins) {
    if (auto st = join_reorder::reorder_unified_plan_joins(plan, statistics); !st) {
      return std::unexpected(std::move(st.error()));
    }
  }
  return plan;
}

}  // namespace zoq_planner::optimizer::api
