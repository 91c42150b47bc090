// AdaptiveAggregateSet: hash grouping of one grouping set. Groups live in an ordered map
// within two thirds of the set's budget; past it every group is written as a partial-group row
// to one of several spill partitions, chosen by a hash of its key, and the map starts again.
// When a flush shows the keys cycling (under two rows per flushed group), the groups in memory
// stay and rows of other keys go whole to raw partitions by the same hash. At the end an
// unspilled set finishes straight from the map; a spilled one merges each partition in memory
// (partitioning again a partition whose groups do not fit), then sorts the merged rows by key
// and merges each key once. Only aggregates whose partial states merge are allowed here.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-engine/sql/aggregates/projected_input.h"
#include "zoq-execution/spill.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::aggregates::adaptive {

using accumulator::AggregateAccumulator;
using projected_input::ProjectedAggregatePlans;
using projected_input::ProjectedGroupColumn;
using zoq_execution::batch::Row;
using zoq_execution::scalar::ScalarExpr;
using zoq_planner::unified_plan::model::QueryBlockPlan;

bool is_mergeable_builtin(std::string_view name);
bool supports_adaptive_grouping(const AggregateEngine& engine, const QueryBlockPlan& plan);
bool contains_named_function(const ScalarExpr& expr);
std::uint64_t value_retained_bytes(const Value& v);
// A hash of a grouping key under which keys equal in the total value order (1, 1.0 and the
// decimal 1.00 among them) always agree. `seed` picks an independent partitioning.
std::uint64_t group_key_hash(std::span<const Value> key, std::uint64_t seed);
// How many partitions a spilled set writes its partial groups to.
inline constexpr std::size_t kSpillPartitions = 16;
// Up to this many groups, a projected row finds its group by a scan of key fingerprints.
inline constexpr std::size_t kFingerprintScanGroups = 32;

struct GroupState {
  std::optional<std::uint64_t> fingerprint;
  std::vector<AggregateAccumulator> accumulators;
  std::uint64_t retained_bytes = 0;
};

// Keys compared element by element in the total value order, a proper prefix first.
struct KeyLess {
  bool operator()(const std::vector<Value>& a, const std::vector<Value>& b) const;
};

class AdaptiveAggregateSet {
 public:
  // `input_columns` names the slots of projected rows (the child's schema, in order).
  AdaptiveAggregateSet(const AggregateEngine& engine, QueryBlockPlan plan, bool grouping_set_member,
                       std::uint64_t budget, std::span<const std::string> input_columns = {});

  SQLResult<void> observe_row(const AggregateEngine& engine, const EvaluationScope& scope, const Row& row);
  // One row a source pushes in place, read by slot (adaptive_projected.cc).
  SQLResult<void> observe_projected_row(const AggregateEngine& engine, const EvaluationScope& scope,
                                        const zoq_sql::expr::RowLookup& row);
  SQLResult<void> ensure_group(const AggregateEngine& engine, const std::vector<Value>& key);
  SQLResult<void> flush_partial_groups();
  // The set's output rows and their count. Consumes the set's groups.
  SQLResult<std::pair<zoq_execution::spill::SpillBuffer, std::uint64_t>> finish(const AggregateEngine& engine,
                                                                                const EvaluationScope& scope,
                                                                                std::span<const std::string> labels);

  const QueryBlockPlan& plan() const { return plan_; }
  std::uint64_t spill_budget_bytes() const { return spill_budget_bytes_; }
  std::uint64_t retained_bytes() const { return retained_bytes_; }
  bool spilled() const { return !partitions_.empty() || !raw_partitions_.empty(); }
  // True when every aggregate call compiled to a direct plan (no general evaluation per row).
  bool all_projected() const { return all_projected_; }
  bool has_group_columns() const { return group_columns_.has_value(); }

 private:
  using GroupIterator = std::map<std::vector<Value>, GroupState, KeyLess>::iterator;
  std::uint64_t group_size(const std::vector<Value>& key, const GroupState& group) const;
  // Merges the partial rows of one partition by key and writes one partial row per merged
  // group to `merged`; a partition whose groups outgrow memory is partitioned again.
  SQLResult<void> merge_partition(zoq_execution::spill::SpillBuffer partition,
                                  std::optional<zoq_execution::spill::SpillBuffer> raw, std::uint64_t depth,
                                  zoq_execution::spill::SpillBuffer& merged, const AggregateEngine& engine,
                                  const EvaluationScope& scope);
  // Sets a row of a key that has no room aside, whole, in the raw partition of its key.
  SQLResult<void> spill_raw_row(const std::vector<Value>& key, const Row& row);
  SQLResult<void> push_raw(std::size_t partition);
  SQLResult<void> observe_new_projected_key(const AggregateEngine& engine, std::vector<Value> key,
                                            const zoq_sql::expr::RowLookup& row,
                                            const zoq_execution::scalar::ScalarEvalContext& ctx,
                                            std::optional<std::uint64_t> fingerprint);
  SQLResult<void> observe_projected_state(GroupIterator group, const zoq_sql::expr::RowLookup& row,
                                          const zoq_execution::scalar::ScalarEvalContext& ctx);
  SQLResult<void> update_projected_state_size(GroupIterator group, std::uint64_t previous);

  QueryBlockPlan plan_;
  std::vector<ScalarExpr> aggregate_exprs_;
  std::vector<std::string> input_columns_;
  std::optional<std::vector<ProjectedGroupColumn>> group_columns_;
  ProjectedAggregatePlans projected_plans_;
  bool all_projected_ = false;
  std::map<std::vector<Value>, GroupState, KeyLess> groups_;
  std::uint64_t retained_bytes_ = 0;
  std::vector<zoq_execution::spill::SpillBuffer> partitions_;
  // When flushes show that keys cycle (few rows per flushed group), the groups in memory stay
  // and rows of other keys go whole to raw partitions, cheaper than a partial state per row.
  std::vector<zoq_execution::spill::SpillBuffer> raw_partitions_;
  std::vector<std::vector<Row>> raw_pending_;
  std::uint64_t rows_since_flush_ = 0;
  std::size_t raw_group_cap_ = 0;
  bool raw_mode_ = false;
  std::uint64_t group_limit_bytes_;
  std::uint64_t spill_budget_bytes_;
  std::uint64_t accumulator_budget_bytes_;
  bool grouping_set_member_;
  bool tracks_value_sizes_ = false;
};

}  // namespace zoq_engine::sql::aggregates::adaptive
