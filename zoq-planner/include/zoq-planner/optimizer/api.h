// The relational optimizer's entry: every expression slot of a lowered plan is simplified, each
// query block gets its compute mode and access path, and, when asked, every group of inner
// joins is rebuilt in the cheapest order found with the tables' statistics.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-planner/cardinality/stats.h"
#include "zoq-planner/join_graph.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::optimizer::api {

using unified_plan::model::AggregateClassifier;
using unified_plan::model::UnifiedPlan;

struct OptimizerOptions {
  // Reorder the conjuncts of WHERE, join and UPDATE/DELETE predicates for the access path.
  bool prioritize_access_predicates = true;
  bool simplify_boolean_logic = true;
  bool merge_vector_thresholds = true;
  bool reorder_joins = true;
};

// Knows no host-registered aggregate.
class NoRegisteredAggregates final : public AggregateClassifier {
 public:
  bool is_registered_aggregate(std::string_view) const override { return false; }
};

struct RelationStatistics {
  std::uint64_t row_count = 0;
  std::map<std::string, cardinality::stats::ColumnStats> columns;
};

// Where join reordering finds a table's statistics; none means "estimate without".
class SourceStatistics {
 public:
  virtual ~SourceStatistics() = default;
  // The name is the table name exactly as written in the plan.
  virtual std::optional<RelationStatistics> relation_statistics(std::string_view table) const = 0;
};

// Consumes the plan; on a join-ordering failure the plan is dropped and the error returned.
join_graph::JoinResult<UnifiedPlan> optimize_with_aggregates_and_statistics(UnifiedPlan plan,
                                                                            const OptimizerOptions& options,
                                                                            const AggregateClassifier& classifier,
                                                                            const SourceStatistics& statistics);

}  // namespace zoq_planner::optimizer::api
