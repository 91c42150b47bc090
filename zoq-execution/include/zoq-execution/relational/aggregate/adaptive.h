// The built-in hash aggregation used without DISTINCT aggregates (or without GROUP BY): one
// GroupState per key in an ordered map, with an estimate of the bytes the groups hold. Past two
// thirds of work_mem every group is written as a partial-group row to a spill buffer and the
// map starts again; at the end the partial rows are sorted by key and each key's rows merged.
#pragma once

#include <map>

#include "zoq-execution/relational/aggregate/fold.h"
#include "zoq-execution/spill.h"

namespace zoq_execution::relational::aggregate::adaptive {

inline constexpr std::size_t kAggregateBatchRows = 1024;

// A coarse estimate of the bytes a value holds (32 per value plus its allocations).
std::uint64_t value_retained_bytes(const Value& v);
std::uint64_t group_size(const fold::GroupState& g);

// Appends the row; 1024 pending rows become one batch of the output buffer.
ExecStatus push_finished(spill::SpillBuffer& output, std::span<const std::string> schema, std::vector<Row>& pending,
                         Row row);

// Group keys in the total value order, element by element, a proper prefix first.
struct KeyLess {
  bool operator()(const std::vector<Value>& a, const std::vector<Value>& b) const;
};

class AdaptiveBuiltinAggregate {
 public:
  AdaptiveBuiltinAggregate(std::span<const GroupByColumn> group_by, std::span<const AggregateSpec> aggregates,
                           std::span<const evaluator::SQLParam> params, std::span<const std::string> schema,
                           std::uint64_t work_mem);

  ExecStatus consume(const batch::Batch& batch);
  ExecStatus ensure_group(const std::vector<Value>& key);
  ExecStatus flush_partial_groups();
  ExecResult<spill::SpillBuffer> finish();

  // Number of flushes so far.
  std::uint64_t flushes() const { return flushes_; }
  std::uint64_t retained_bytes() const { return retained_bytes_; }

 private:
  ExecResult<spill::SpillBuffer> finish_spilled();

  std::optional<spill::SpillBuffer> partial_spill_;
  std::span<const GroupByColumn> group_by_;
  std::span<const AggregateSpec> aggregates_;
  std::span<const evaluator::SQLParam> params_;
  std::span<const std::string> schema_;
  std::uint64_t group_limit_, spill_budget_, distinct_budget_;
  std::map<std::vector<Value>, fold::GroupState, KeyLess> groups_;
  std::uint64_t retained_bytes_ = 0;
  bool has_min_max_ = false;
  std::uint64_t flushes_ = 0;
};

}  // namespace zoq_execution::relational::aggregate::adaptive
