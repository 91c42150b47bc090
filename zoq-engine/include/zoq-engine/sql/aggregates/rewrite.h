// Aggregate rewriting: one accumulator per aggregate call of a block, one observation per
// input row (FILTER, DISTINCT and ORDER BY inside the call applied), and the finished values
// put in place of the calls in select-list expressions.
#pragma once

#include <span>
#include <vector>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/scalar/scalar_expr.h"

namespace zoq_engine::sql::aggregates::rewrite {

using accumulator::AggregateAccumulator;
using zoq_execution::scalar::ScalarEvalContext;
using zoq_execution::scalar::ScalarExpr;
using zoq_execution::scalar::ScalarOrder;

bool is_json_array_aggregate(std::string_view name);
bool is_json_object_aggregate(std::string_view name);
bool is_ordered_set_aggregate(std::string_view name);

SQLResult<std::vector<Value>> aggregate_input_values(std::span<const ScalarExpr> args, const ScalarEvalContext& ctx);

SQLResult<std::vector<AggregateAccumulator>> new_aggregate_accumulators_with_budget(
    const AggregateEngine& engine, std::span<const ScalarExpr* const> calls, std::uint64_t budget_bytes);

SQLResult<void> observe_aggregate(AggregateAccumulator& acc, std::string_view name, std::span<const ScalarExpr> args,
                                  bool distinct, std::span<const ScalarOrder> order_by, const ScalarEvalContext& ctx);

// One row for one call: FILTER first (only a true result observes), then observe_aggregate.
SQLResult<void> observe_target(AggregateAccumulator& acc, const ScalarExpr& call, const ScalarEvalContext& ctx);

SQLResult<ScalarExpr> replace_aggregates_with_values(const AggregateEngine& engine, const ScalarExpr& expr,
                                                     std::span<const AggregateAccumulator> accumulators,
                                                     std::size_t count, std::size_t& cursor);

}  // namespace zoq_engine::sql::aggregates::rewrite
