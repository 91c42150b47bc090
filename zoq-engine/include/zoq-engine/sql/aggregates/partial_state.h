// Partial aggregate state: one group of adaptive grouping as an ordinary row (its key values
// and its accumulators' scalar running state), so groups that outgrow memory can be written
// to a spill buffer, sorted by key and merged back.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/batch.h"
#include "zoq-execution/scalar/scalar_expr.h"

namespace zoq_engine::sql::aggregates::partial_state {

using accumulator::AggregateAccumulator;
using zoq_execution::batch::Row;
using zoq_execution::scalar::ScalarExpr;

inline constexpr std::string_view kGroupPrefix = "__zoq_partial_group_";
inline constexpr std::string_view kStateColumn = "__zoq_partial_aggregate_state";

std::string group_column(std::size_t i);
std::vector<std::string> partial_schema(std::size_t group_count);

Row encode_partial_group(std::vector<Value> key, std::vector<AggregateAccumulator> accumulators);
Value encode_accumulator(AggregateAccumulator accumulator);

SQLResult<std::pair<std::vector<Value>, std::vector<AggregateAccumulator>>> decode_partial_group(
    Row row, std::span<const ScalarExpr> calls, std::uint64_t budget, std::size_t group_count);
SQLResult<AggregateAccumulator> decode_accumulator(Value state, const ScalarExpr& call, std::uint64_t budget);

// Folds `other` into `target`: the result finalises as one accumulator that saw both inputs.
SQLResult<void> merge_accumulators(AggregateAccumulator& target, AggregateAccumulator other);

}  // namespace zoq_engine::sql::aggregates::partial_state
