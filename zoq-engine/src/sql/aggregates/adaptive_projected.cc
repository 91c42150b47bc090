// The projected-row path of AdaptiveAggregateSet: rows a source pushes in place, read by slot
// through the set's compiled grouping columns and aggregate plans.
#include "zoq-engine/sql/aggregates/adaptive.h"

namespace zoq_engine::sql::aggregates::adaptive {

namespace {

bool key_equals(const std::vector<Value>& key, std::span<const ProjectedGroupColumn> columns,
                const zoq_sql::expr::RowLookup& row) {
  if (key.size() != columns.size()) return false;
  static const Value null = Value::null();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Value* v = row.positional_column(columns[i].slot);
    // The map's own order decides equality, so a row never lands beside the group a lookup
    // of its key would find.
    if (Value::cmp(key[i], v ? *v : null) != 0) return false;
  }
  return true;
}

}  // namespace

SQLResult<void> AdaptiveAggregateSet::observe_projected_row(const AggregateEngine& engine,
                                                            const EvaluationScope& scope,
                                                            const zoq_sql::expr::RowLookup& row) {
  const auto ctx = eval_context(engine, scope, row);
  ++rows_since_flush_;
  if (plan_.group_by.empty()) {
    if (groups_.empty())
      if (auto st = ensure_group(engine, {}); !st) return st;
    return observe_projected_state(groups_.begin(), row, ctx);
  }
  if (group_columns_ && groups_.size() <= kFingerprintScanGroups) {
    const std::uint64_t fingerprint = projected::row_fingerprint(*group_columns_, row);
    for (auto it = groups_.begin(); it != groups_.end(); ++it)
      if (it->second.fingerprint == fingerprint && key_equals(it->first, *group_columns_, row))
        return observe_projected_state(it, row, ctx);
    return observe_new_projected_key(engine, projected::group_key(*group_columns_, row), row, ctx, fingerprint);
  }
  std::vector<Value> key;
  if (group_columns_) {
    key = projected::group_key(*group_columns_, row);
  } else {
    key.reserve(plan_.group_by.size());
    for (const auto& g : plan_.group_by) {
      auto v = zoq_execution::scalar::eval_scalar(g, ctx);
      if (!v) return std::unexpected(v.error());
      key.push_back(std::move(*v));
    }
  }
  if (auto it = groups_.find(key); it != groups_.end()) return observe_projected_state(it, row, ctx);
  return observe_new_projected_key(engine, std::move(key), row, ctx, std::nullopt);
}

SQLResult<void> AdaptiveAggregateSet::observe_new_projected_key(const AggregateEngine& engine, std::vector<Value> key,
                                                                const zoq_sql::expr::RowLookup& row,
                                                                const zoq_execution::scalar::ScalarEvalContext& ctx,
                                                                std::optional<std::uint64_t> fingerprint) {
  // As on the row path: with memory full of cycling keys, a new key's row goes whole to disk.
  if (raw_mode_ && groups_.size() >= raw_group_cap_ && !groups_.contains(key))
    return spill_raw_row(key, projected_input::row_map_of(row, input_columns_));
  if (auto st = ensure_group(engine, key); !st) return st;
  auto it = groups_.find(key);
  if (it == groups_.end()) return std::unexpected(SQLError::internal("adaptive aggregate group was not initialized"));
  if (fingerprint) it->second.fingerprint = fingerprint;
  return observe_projected_state(it, row, ctx);
}

SQLResult<void> AdaptiveAggregateSet::observe_projected_state(GroupIterator group, const zoq_sql::expr::RowLookup& row,
                                                              const zoq_execution::scalar::ScalarEvalContext& ctx) {
  const std::uint64_t previous = group->second.retained_bytes;
  auto& accumulators = group->second.accumulators;
  auto observed = all_projected_ ? projected_plans_.observe_direct(accumulators, row, ctx)
                                 : projected_plans_.observe(accumulators, aggregate_exprs_, row, ctx);
  if (!observed) return observed;
  return update_projected_state_size(group, previous);
}

SQLResult<void> AdaptiveAggregateSet::update_projected_state_size(GroupIterator group, std::uint64_t previous) {
  if (tracks_value_sizes_) {
    const std::uint64_t now = group_size(group->first, group->second);
    if (retained_bytes_ < previous || retained_bytes_ - previous + now < retained_bytes_ - previous)
      return std::unexpected(SQLError::internal("aggregate state size overflow"));
    retained_bytes_ = retained_bytes_ - previous + now;
    group->second.retained_bytes = now;
  }
  if (!plan_.group_by.empty() && retained_bytes_ > group_limit_bytes_) return flush_partial_groups();
  return {};
}

}  // namespace zoq_engine::sql::aggregates::adaptive
