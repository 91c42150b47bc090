// Finalisation: the result value of one aggregate call from its accumulator, for all 22
// built-in aggregates (host aggregates answer through their own state), and the output label
// of a select-list item.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::aggregates::finalize {

using accumulator::AggregateAccumulator;
using zoq_execution::scalar::ScalarExpr;

SQLResult<Value> aggregate_value_with_args(std::string_view name, const AggregateAccumulator& acc,
                                           std::span<const ScalarExpr> args);

SQLResult<double> percentile_fraction(std::span<const ScalarExpr> args);
SQLResult<std::optional<double>> percentile_cont(const value_buffer::AggregateValueBuffer& buffer, double fraction);
SQLResult<std::optional<Value>> percentile_disc(const value_buffer::AggregateValueBuffer& buffer, double fraction);
SQLResult<std::optional<Value>> mode_value(const value_buffer::AggregateValueBuffer& buffer);

// Whether string_agg's separator varies by row (a second argument that is not a literal); the
// observer then buffers [value, separator] pairs.
bool string_agg_separator_per_row(std::span<const ScalarExpr> args);

std::string projection_label_at(const zoq_planner::unified_plan::model::ProjectionPlan& projection);

}  // namespace zoq_engine::sql::aggregates::finalize
