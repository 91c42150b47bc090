// AggregateAccumulator: the running state of one aggregate call for one group or window frame.
// One record carries every kind of state any built-in aggregate needs (count, exact 128-bit
// integer and decimal sums with a float view, extremes, boolean folds, Welford variance
// statistics, a DISTINCT tracker, an ordered value buffer and a host aggregate's state); the
// state plan, chosen from the aggregate's name, says which parts an observed value updates.
#pragma once

#include <cstdint>
#include <optional>

#include "zoq-engine/sql/aggregates/distinct.h"
#include "zoq-engine/sql/aggregates/exact_sum.h"
#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-engine/sql/aggregates/registered_buffer.h"
#include "zoq-engine/sql/aggregates/value_buffer.h"

namespace zoq_engine::sql::aggregates::accumulator {

using zoq_core::types::value::DecimalValue;
using value_buffer::SortKey;

// The codes are part of the partial-state form.
enum class AggregateStatePlan : std::uint8_t {
  General = 0,
  Count = 1,
  Sum = 2,
  Min = 3,
  Max = 4,
  BoolAnd = 5,
  BoolOr = 6,
  Values = 7,
  Statistics = 8,
};

// The plan of a built-in aggregate name (ASCII case-insensitive); General for any other.
AggregateStatePlan builtin_plan(std::string_view name);

// Bits of the numeric kind: a decimal was summed, a float was summed.
inline constexpr std::uint8_t kDecimalBit = 1;
inline constexpr std::uint8_t kFloatBit = 2;

// The order MIN and MAX keep: numbers across Int, Float and Decimal by exact value (NaN above
// every other number), texts by bytes, temporal values by their order. Values of other kinds,
// or of two different classes, cannot be compared and give an error.
SQLResult<bool> extreme_lt(const Value& a, const Value& b);

struct AggregateAccumulator {
  std::optional<Value> min;
  std::optional<Value> max;
  SQLAggregateFunctionPtr registered_function;
  std::unique_ptr<SQLAggregateState> registered_state;
  __int128 integer_sum = 0;
  std::uint64_t count = 0;
  // The floats (and decimals through their float values) summed, exactly; present once one
  // arrived. The float view of the sum adds the integer sum to it.
  std::unique_ptr<ExactFloatSum> float_terms;
  std::uint64_t statistics_count = 0;
  // The exact sums of the statistics inputs and of their squares (each square as the two
  // floats that make it up exactly), so variances do not depend on input order or spills.
  std::unique_ptr<ExactFloatSum> statistics_sum;
  std::unique_ptr<ExactFloatSum> statistics_squares;
  distinct::DistinctTracker distinct;
  registered_buffer::RegisteredAggregateBuffer registered_buffer;
  value_buffer::AggregateValueBuffer value_buffer;
  std::optional<DecimalValue> decimal_sum;
  AggregateStatePlan state_plan = AggregateStatePlan::General;
  std::uint8_t numeric_kind = 0;
  std::optional<bool> bool_and;
  std::optional<bool> bool_or;
  bool statistics_float_flag = false;

  // Each of the three buffers gets half the budget, at least 1 byte.
  static AggregateAccumulator with_budget(std::uint64_t budget_bytes);
  static AggregateAccumulator registered_with_budget(SQLAggregateFunctionPtr function, std::uint64_t budget_bytes);

  SQLResult<void> observe(const Value& value);
  SQLResult<void> observe_with_sort_keys(const Value& value, std::vector<SortKey> sort_keys);
  SQLResult<void> observe_including_null(const Value& value, std::vector<SortKey> sort_keys);
  SQLResult<void> observe_projected_integer(std::int64_t value);
  SQLResult<void> observe_registered(std::vector<Value> args, std::vector<SortKey> sort_keys);
  // The float view of the sum: integers, decimals' float values and floats, rounded once.
  double float_sum() const;
  // The sum of squared deviations from the mean of the statistics inputs.
  double statistics_m2() const;

  // None when this is not a host aggregate; else its result or error.
  std::optional<SQLResult<Value>> registered_value() const;

  // The plan's effect of one non-null value (no buffering).
  SQLResult<void> observe_state(const Value& value);
  SQLResult<void> observe_sum(const Value& value);
  SQLResult<void> observe_min(const Value& value);
  SQLResult<void> observe_max(const Value& value);
  SQLResult<void> observe_statistics(const Value& value);
};

// The decimal text of a 128-bit integer.
std::string int128_text(__int128 v);

}  // namespace zoq_engine::sql::aggregates::accumulator
