// Sort-based aggregation: the buffered input of one grouping set is sorted by the grouping key
// and aggregated one group at a time, so any number of groups fits the budget.
#pragma once

#include <span>
#include <string>
#include <utility>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/spill.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::aggregates::sort_fallback {

using zoq_planner::unified_plan::model::QueryBlockPlan;

// The set's output rows and their count.
SQLResult<std::pair<zoq_execution::spill::SpillBuffer, std::uint64_t>> aggregate_sorted_input(
    const AggregateEngine& engine, const QueryBlockPlan& plan, zoq_execution::spill::SpillBuffer input,
    std::span<const std::string> input_columns, std::span<const std::string> labels, const EvaluationScope& scope,
    std::uint64_t sort_budget_bytes, bool grouping_set_member);

// Both outcomes in one: the work's error, the close's, or both texts joined.
SQLResult<void> combine_execution_and_close(SQLResult<void> work, SQLResult<void> close, std::string_view label);

}  // namespace zoq_engine::sql::aggregates::sort_fallback
