// Partial-group rows: a group's running state as an ordinary row, so the adaptive aggregation
// can write groups that outgrow memory to a spill buffer and merge them after sorting. Fields
// "__zoq_builtin_group_<i>" hold the key values; "__zoq_builtin_state" holds one four-element
// List per aggregate: the count and the sum's bits as 8 big-endian bytes (the sum NULL when
// absent), then min and max (NULL when absent). DISTINCT value sets are never stored.
#pragma once

#include "zoq-execution/relational/aggregate/fold.h"

namespace zoq_execution::relational::aggregate::partial {

inline constexpr std::string_view kGroupPrefix = "__zoq_builtin_group_";
inline constexpr std::string_view kStateColumn = "__zoq_builtin_state";

std::string group_column(std::size_t i);
// The n group columns in index order, then the state column.
std::vector<std::string> schema(std::size_t n);

Row encode_group(fold::GroupState group);
Value encode_fold(fold::AggFold fold);

ExecResult<fold::GroupState> decode_group(Row row, std::size_t group_columns, std::span<const AggregateSpec> aggregates);
ExecResult<fold::AggFold> decode_fold(Value value, const AggregateSpec& spec);
ExecResult<std::uint64_t> decode_u64(const Value& value, std::string_view label);

ExecStatus merge_group(fold::GroupState& target, fold::GroupState other);

}  // namespace zoq_execution::relational::aggregate::partial
