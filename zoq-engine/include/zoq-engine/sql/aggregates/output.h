// Group output: one finished group becomes one output row of the block (aggregates replaced by
// their finished values, grouped columns by the key, ungrouped ones NULL in a grouping-set
// member), HAVING decides whether it is kept, and rows go to a spill buffer 1,024 at a time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/spill.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::aggregates::output {

using zoq_execution::batch::Row;
using zoq_planner::unified_plan::model::QueryBlockPlan;

inline constexpr std::size_t kOutputBatchRows = 1024;

// One label per select-list item (alias, else the item's label); a repeated label gets "_"
// and a number appended. The statement driver's labelling, which this must agree with.
std::vector<std::string> projection_columns(const QueryBlockPlan& plan);

// The row of one group, or none when HAVING rejects it. Consumes the accumulators.
SQLResult<std::optional<Row>> finish_group(const AggregateEngine& engine, const QueryBlockPlan& plan,
                                           std::vector<accumulator::AggregateAccumulator> accumulators,
                                           std::span<const Value> key, const EvaluationScope& scope,
                                           bool grouping_set_member);

SQLResult<void> push_output_row(zoq_execution::spill::SpillBuffer& out, std::span<const std::string> labels,
                                std::vector<Row>& pending, Row row);
SQLResult<void> flush_output_rows(zoq_execution::spill::SpillBuffer& out, std::span<const std::string> labels,
                                  std::vector<Row>& pending);

}  // namespace zoq_engine::sql::aggregates::output
