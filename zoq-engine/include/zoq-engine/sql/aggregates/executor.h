// PhysicalAggregateExecutor: the grouping and aggregation of one SELECT block, driven by the
// HashAggregate operator. One aggregate set per grouping set, each within its share of
// work_mem: adaptive (hash grouping with partial-group spill) when its aggregates' states
// merge, otherwise sorted (input buffered, sorted by the grouping key, aggregated group by
// group). The output rows of all sets follow one another, set after set.
#pragma once

#include <memory>
#include <variant>
#include <string>
#include <vector>

#include "zoq-engine/sql/aggregates/adaptive.h"
#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-execution/relational/aggregate/hash_aggregate.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::aggregates::executor {

using zoq_execution::physical::ExecResult;
using zoq_execution::physical::ExecStatus;
using zoq_planner::unified_plan::model::QueryBlockPlan;

struct GroupingSetStatement {
  QueryBlockPlan plan;
  bool grouping_set_member = false;
};

// One statement per grouping set (or one for a plain block), without ORDER BY, LIMIT, OFFSET.
std::vector<GroupingSetStatement> grouping_set_statements(const QueryBlockPlan& plan);

struct SortedAggregateSet {
  QueryBlockPlan plan;
  zoq_execution::spill::SpillBuffer input_rows;
  std::uint64_t sort_budget_bytes = 1;
  bool grouping_set_member = false;
};

using AggregateSet = std::variant<adaptive::AdaptiveAggregateSet, SortedAggregateSet>;

class PhysicalAggregateExecutor final : public zoq_execution::relational::aggregate::AggregateExecutor {
 public:
  PhysicalAggregateExecutor(std::shared_ptr<const AggregateEngine> engine, const QueryBlockPlan& plan,
                            EvaluationScope scope, std::vector<std::string> input_columns, std::uint64_t work_mem);

  ExecStatus consume(zoq_execution::batch::Batch batch) override;
  // Only when every set is adaptive and no set runs subqueries (their runner reads row maps).
  bool supports_projected_rows() const override;
  ExecStatus consume_projected_row(const zoq_sql::expr::RowLookup& row) override;
  ExecResult<zoq_execution::spill::SpillBuffer> finish() override;

  const std::vector<std::string>& output_columns() const { return output_columns_; }
  std::size_t set_count() const { return sets_.size(); }
  bool set_is_adaptive(std::size_t i) const { return std::holds_alternative<adaptive::AdaptiveAggregateSet>(sets_[i]); }

 private:
  std::shared_ptr<const AggregateEngine> engine_;
  EvaluationScope scope_;
  std::vector<std::string> input_columns_;
  std::vector<std::string> output_columns_;
  std::vector<AggregateSet> sets_;
  std::uint64_t output_budget_bytes_;
};

}  // namespace zoq_engine::sql::aggregates::executor
