#include "zoq-engine/sql/aggregates/adaptive.h"

#include <cmath>

#include "zoq-core/hash.h"

#include "zoq-engine/sql/aggregates/analysis.h"
#include "zoq-engine/sql/aggregates/output.h"
#include "zoq-engine/sql/aggregates/partial_state.h"
#include "zoq-engine/sql/aggregates/rewrite.h"
#include "zoq-engine/sql/aggregates/scalar_evaluator.h"
#include "zoq-engine/sql/aggregates/sort_fallback.h"
#include "zoq-execution/external_sort.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_engine::sql::aggregates::adaptive {

namespace spill = zoq_execution::spill;
using E = ScalarExpr;
using zoq_core::types::value::ValueKind;

namespace {

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return p > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(p);
}

using GroupMap = std::map<std::vector<Value>, GroupState, KeyLess>;

// Partition recursion stops here; a partition still too large at this depth goes to the final
// sort with some keys unmerged, which merges them there.
constexpr std::uint64_t kMaxPartitionDepth = 3;
constexpr std::size_t kMinGroupsToSplit = 4;
constexpr std::size_t kRawBatchRows = 256;

// Numbers of every kind compare by numeric value, so equal numbers must share a bucket: the
// integer part, where every kind states it exactly, and one bucket for the rest.
std::uint64_t numeric_bucket(const Value& v) {
  constexpr std::int64_t kExact = std::int64_t{1} << 52;
  constexpr std::uint64_t kLarge = 0x9e3779b97f4a7c15ULL;
  std::optional<std::int64_t> whole;
  switch (v.kind()) {
    case ValueKind::Bool: whole = v.as_bool() ? 1 : 0; break;
    case ValueKind::Int: whole = v.as_int(); break;
    case ValueKind::Float: {
      const double f = v.as_float();
      if (std::isnan(f)) return 0x7ff8000000000000ULL;
      if (std::isinf(f)) return f > 0 ? 0x7ff0000000000000ULL : 0xfff0000000000000ULL;
      const double t = std::trunc(f);
      if (std::fabs(t) < static_cast<double>(kExact)) whole = static_cast<std::int64_t>(t);
      break;
    }
    case ValueKind::Decimal: whole = v.as_decimal().to_i64_trunc(); break;
    default: break;
  }
  if (!whole || *whole >= kExact || *whole <= -kExact) return kLarge;
  return static_cast<std::uint64_t>(*whole);
}

std::uint64_t value_hash(std::uint64_t h, const Value& v) {
  using zoq_core::hash::fnv1a64;
  using zoq_core::hash::fnv1a64_step_word;
  switch (v.kind()) {
    case ValueKind::Null: return fnv1a64_step_word(h, 1);
    case ValueKind::Bool:
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Decimal: return fnv1a64_step_word(fnv1a64_step_word(h, 2), numeric_bucket(v));
    case ValueKind::Str: return fnv1a64(v.as_str(), fnv1a64_step_word(h, 3));
    case ValueKind::Bytes: {
      const auto& b = v.as_bytes();
      return fnv1a64(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()), fnv1a64_step_word(h, 4));
    }
    case ValueKind::Temporal: return fnv1a64_step_word(h, 5);  // compared by instant: kept whole
    case ValueKind::List: {
      h = fnv1a64_step_word(h, 6);
      for (const auto& e : v.as_list()) h = value_hash(h, e);
      return fnv1a64_step_word(h, v.as_list().size());
    }
    case ValueKind::Map: {
      h = fnv1a64_step_word(h, 7);
      for (const auto& [k, e] : v.as_map()) h = value_hash(fnv1a64(k, h), e);
      return fnv1a64_step_word(h, v.as_map().size());
    }
  }
  return h;
}

// Writes the pending rows as one batch under `schema` (the first row's columns when empty) and
// leaves `pending` empty.
SQLResult<void> push_pending(spill::SpillBuffer& out, std::vector<Row>& pending, std::vector<std::string> schema = {}) {
  if (pending.empty()) return {};
  if (schema.empty()) {
    for (const auto& [name, value] : pending.front()) schema.push_back(name);
  }
  auto pushed = out.push(zoq_execution::batch::Batch{{std::move(schema)}, std::move(pending)});
  pending = {};
  if (!pushed) return std::unexpected(to_sql_error(pushed.error()));
  return {};
}

// Writes every group as a partial row to the partition its key hashes to, in batches.
SQLResult<void> write_partitioned(GroupMap groups, std::vector<spill::SpillBuffer>& parts, std::uint64_t seed,
                                  std::size_t group_count) {
  const auto schema = partial_state::partial_schema(group_count);
  std::vector<std::vector<Row>> pending(parts.size());
  auto push = [&](std::size_t p) { return push_pending(parts[p], pending[p], schema); };
  while (!groups.empty()) {
    auto node = groups.extract(groups.begin());
    const std::size_t p = group_key_hash(node.key(), seed) % parts.size();
    pending[p].push_back(partial_state::encode_partial_group(std::move(node.key()), std::move(node.mapped().accumulators)));
    if (pending[p].size() == output::kOutputBatchRows)
      if (auto st = push(p); !st) return st;
  }
  for (std::size_t p = 0; p < parts.size(); ++p)
    if (!pending[p].empty())
      if (auto st = push(p); !st) return st;
  return {};
}

std::vector<spill::SpillBuffer> new_partitions(std::uint64_t spill_budget) {
  std::vector<spill::SpillBuffer> parts;
  parts.reserve(kSpillPartitions);
  for (std::size_t i = 0; i < kSpillPartitions; ++i)
    parts.emplace_back(std::max<std::uint64_t>(spill_budget / kSpillPartitions, 1));
  return parts;
}

}  // namespace

std::uint64_t group_key_hash(std::span<const Value> key, std::uint64_t seed) {
  std::uint64_t h = zoq_core::hash::fnv1a64_step_word(zoq_core::hash::kFnv64Offset, seed);
  for (const auto& v : key) h = value_hash(h, v);
  // Spread every bit into the low ones that pick the partition.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

bool KeyLess::operator()(const std::vector<Value>& a, const std::vector<Value>& b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto c = Value::cmp(a[i], b[i]);
    if (c != 0) return c < 0;
  }
  return a.size() < b.size();
}

bool is_mergeable_builtin(std::string_view name) {
  static constexpr std::string_view kNames[] = {"count",  "sum",        "avg",         "min",      "max",
                                                "bool_and", "bool_or",  "stddev",      "stddev_pop", "stddev_samp",
                                                "variance", "var_pop", "var_samp"};
  const std::string n = ascii_lower(name);
  for (auto k : kNames)
    if (k == n) return true;
  return false;
}

bool supports_adaptive_grouping(const AggregateEngine& engine, const QueryBlockPlan& plan) {
  if (plan.group_by.empty()) return true;
  for (const auto* call : analysis::block_aggregate_calls(engine, plan)) {
    const auto* f = std::get_if<E::Func>(&call->node);
    if (!f || engine.has_registered_aggregate_function(f->name) || f->distinct || !f->order_by.empty() ||
        !is_mergeable_builtin(f->name))
      return false;
  }
  return true;
}

bool contains_named_function(const ScalarExpr& expr) {
  const auto* f = std::get_if<E::Func>(&expr.node);
  if (!f) return false;
  const std::string n = ascii_lower(f->name);
  if (n == "min" || n == "max") return true;
  for (const auto& a : f->args)
    if (contains_named_function(a)) return true;
  return false;
}

std::uint64_t value_retained_bytes(const Value& v) {
  constexpr std::uint64_t V = sizeof(Value);
  switch (v.kind()) {
    case ValueKind::Str: return sat_add(v.as_str().capacity(), V);
    case ValueKind::Bytes: return sat_add(v.as_bytes().capacity(), V);
    case ValueKind::List: {
      std::uint64_t total = sat_add(sat_mul(V, v.as_list().capacity()), V);
      for (const auto& e : v.as_list()) total = sat_add(total, value_retained_bytes(e));
      return total;
    }
    case ValueKind::Map: {
      std::uint64_t total = V;
      for (const auto& [k, e] : v.as_map())
        total = sat_add(total, sat_add(sat_add(k.capacity(), value_retained_bytes(e)), sizeof(std::string)));
      return total;
    }
    default: return V;
  }
}

AdaptiveAggregateSet::AdaptiveAggregateSet(const AggregateEngine& engine, QueryBlockPlan plan,
                                           bool grouping_set_member, std::uint64_t budget,
                                           std::span<const std::string> input_columns)
    : plan_(std::move(plan)),
      input_columns_(input_columns.begin(), input_columns.end()),
      group_limit_bytes_(std::max<std::uint64_t>(sat_mul(budget, 2) / 3, 1)),
      spill_budget_bytes_(std::max<std::uint64_t>(budget / 3, 1)),
      grouping_set_member_(grouping_set_member) {
  for (const auto* call : analysis::block_aggregate_calls(engine, plan_)) {
    aggregate_exprs_.push_back(*call);
    if (contains_named_function(*call)) tracks_value_sizes_ = true;
  }
  group_columns_ = ProjectedGroupColumn::compile(plan_.group_by, input_columns_);
  projected_plans_ = ProjectedAggregatePlans::compile(engine, aggregate_exprs_, input_columns_);
  all_projected_ = projected_plans_.all_direct;
  const std::uint64_t k = std::max<std::size_t>(aggregate_exprs_.size(), 1);
  accumulator_budget_bytes_ = std::max<std::uint64_t>(group_limit_bytes_ / k / 2, 1);
}

std::uint64_t AdaptiveAggregateSet::group_size(const std::vector<Value>& key, const GroupState& group) const {
  std::uint64_t total = 256;
  for (const auto& v : key) total = sat_add(total, value_retained_bytes(v));
  for (const auto& acc : group.accumulators) {
    total = sat_add(total, sizeof(AggregateAccumulator));
    if (acc.min) total = sat_add(total, value_retained_bytes(*acc.min));
    if (acc.max) total = sat_add(total, value_retained_bytes(*acc.max));
  }
  return total;
}

SQLResult<void> AdaptiveAggregateSet::ensure_group(const AggregateEngine& engine, const std::vector<Value>& key) {
  if (groups_.contains(key)) return {};
  std::vector<const ScalarExpr*> calls;
  for (const auto& c : aggregate_exprs_) calls.push_back(&c);
  auto accs = rewrite::new_aggregate_accumulators_with_budget(engine, calls, accumulator_budget_bytes_);
  if (!accs) return std::unexpected(accs.error());
  GroupState group{std::nullopt, std::move(*accs), 0};
  group.retained_bytes = group_size(key, group);
  if (!plan_.group_by.empty() && !groups_.empty() &&
      (retained_bytes_ + group.retained_bytes < retained_bytes_ ||
       retained_bytes_ + group.retained_bytes > group_limit_bytes_)) {
    if (auto st = flush_partial_groups(); !st) return st;
  }
  if (retained_bytes_ + group.retained_bytes < retained_bytes_)
    return std::unexpected(SQLError::internal("aggregate state size overflow"));
  retained_bytes_ += group.retained_bytes;
  groups_.emplace(key, std::move(group));
  return {};
}

SQLResult<void> AdaptiveAggregateSet::observe_row(const AggregateEngine& engine, const EvaluationScope& scope,
                                                  const Row& row) {
  const auto ctx = eval_context(engine, scope, row);
  std::vector<Value> key;
  key.reserve(plan_.group_by.size());
  for (const auto& g : plan_.group_by) {
    auto v = zoq_execution::scalar::eval_scalar(g, ctx);
    if (!v) return std::unexpected(v.error());
    key.push_back(std::move(*v));
  }
  ++rows_since_flush_;
  if (raw_mode_ && groups_.size() >= raw_group_cap_ && !groups_.contains(key)) return spill_raw_row(key, row);
  if (auto st = ensure_group(engine, key); !st) return st;
  auto it = groups_.find(key);
  if (it == groups_.end()) return std::unexpected(SQLError::internal("adaptive aggregate group was not initialized"));
  auto& group = it->second;
  for (std::size_t i = 0; i < aggregate_exprs_.size(); ++i)
    if (auto st = rewrite::observe_target(group.accumulators[i], aggregate_exprs_[i], ctx); !st) return st;
  if (tracks_value_sizes_) {
    const std::uint64_t old = group.retained_bytes, now = group_size(it->first, group);
    if (retained_bytes_ < old || retained_bytes_ - old + now < retained_bytes_ - old)
      return std::unexpected(SQLError::internal("aggregate state size overflow"));
    retained_bytes_ = retained_bytes_ - old + now;
    group.retained_bytes = now;
  }
  if (!plan_.group_by.empty() && retained_bytes_ > group_limit_bytes_) return flush_partial_groups();
  return {};
}

SQLResult<void> AdaptiveAggregateSet::spill_raw_row(const std::vector<Value>& key, const Row& row) {
  if (raw_partitions_.empty()) {
    raw_partitions_ = new_partitions(spill_budget_bytes_);
    raw_pending_.assign(raw_partitions_.size(), {});
  }
  const std::size_t p = group_key_hash(key, 0) % raw_partitions_.size();
  raw_pending_[p].push_back(row);
  if (raw_pending_[p].size() == kRawBatchRows) return push_raw(p);
  return {};
}

SQLResult<void> AdaptiveAggregateSet::push_raw(std::size_t p) {
  return push_pending(raw_partitions_[p], raw_pending_[p]);
}

SQLResult<void> AdaptiveAggregateSet::flush_partial_groups() {
  if (groups_.empty()) return {};
  // Fewer than two rows per flushed group: the keys cycle through more groups than memory
  // holds, and flushing again would write about one partial state per input row.
  if (!raw_mode_ && rows_since_flush_ < 2 * groups_.size()) {
    raw_mode_ = true;
    raw_group_cap_ = std::max<std::size_t>(groups_.size(), 1);
  }
  rows_since_flush_ = 0;
  if (partitions_.empty()) partitions_ = new_partitions(spill_budget_bytes_);
  auto groups = std::move(groups_);
  groups_.clear();
  retained_bytes_ = 0;
  return write_partitioned(std::move(groups), partitions_, 0, plan_.group_by.size());
}

SQLResult<void> AdaptiveAggregateSet::merge_partition(spill::SpillBuffer partition,
                                                      std::optional<spill::SpillBuffer> raw, std::uint64_t depth,
                                                      spill::SpillBuffer& merged, const AggregateEngine& engine,
                                                      const EvaluationScope& scope) {
  const std::size_t g = plan_.group_by.size();
  const auto schema = partial_state::partial_schema(g);
  GroupMap local;
  std::uint64_t bytes = 0;
  std::vector<spill::SpillBuffer> sub;
  auto write_merged = [&]() -> SQLResult<void> {
    std::vector<Row> pending;
    auto push = [&]() { return push_pending(merged, pending, schema); };
    while (!local.empty()) {
      auto node = local.extract(local.begin());
      pending.push_back(partial_state::encode_partial_group(std::move(node.key()), std::move(node.mapped().accumulators)));
      if (pending.size() == output::kOutputBatchRows)
        if (auto st = push(); !st) return st;
    }
    bytes = 0;
    if (!pending.empty()) return push();
    return {};
  };
  // Once split, rows of keys beyond the groups memory holds go whole to the raw partition
  // of their key one level down.
  std::vector<spill::SpillBuffer> sub_raw;
  std::vector<std::vector<Row>> sub_raw_pending;
  std::size_t cap = 0;
  auto push_sub_raw = [&](std::size_t p) { return push_pending(sub_raw[p], sub_raw_pending[p]); };
  auto split = [&]() -> SQLResult<void> {
    if (sub.empty()) {
      sub = new_partitions(spill_budget_bytes_);
      sub_raw = new_partitions(spill_budget_bytes_);
      sub_raw_pending.assign(sub_raw.size(), {});
    }
    bytes = 0;
    auto groups = std::move(local);
    local.clear();
    return write_partitioned(std::move(groups), sub, depth + 1, g);
  };

  // Called after a row that grew the groups held (`before` is their size ahead of it).
  auto overflow = [&](std::uint64_t before) -> SQLResult<void> {
    if (bytes <= before || bytes <= group_limit_bytes_ || local.size() <= 1) return {};
    // Splitting helps only where memory holds a fair number of groups; else the final
    // sort merges what is left.
    const bool worth_splitting = depth < kMaxPartitionDepth && local.size() >= kMinGroupsToSplit;
    if (!worth_splitting) return write_merged();
    // The groups that fitted before this one; the cap only shrinks, so refilling up to it
    // does not split again and again.
    cap = std::max<std::size_t>(cap == 0 ? local.size() - 1 : std::min(cap, local.size() - 1), 1);
    return split();
  };

  auto drain = partition.drain();
  if (!drain) return std::unexpected(to_sql_error(drain.error()));
  for (;;) {
    auto batch = drain->next();
    if (!batch) return std::unexpected(to_sql_error(batch.error()));
    if (!*batch) break;
    for (auto& row : (*batch)->rows) {
      auto decoded = partial_state::decode_partial_group(std::move(row), aggregate_exprs_, accumulator_budget_bytes_, g);
      if (!decoded) return std::unexpected(decoded.error());
      auto& [key, accs] = *decoded;
      const std::uint64_t before = bytes;
      if (auto it = local.find(key); it != local.end()) {
        auto& group = it->second;
        for (std::size_t i = 0; i < group.accumulators.size(); ++i)
          if (auto st = partial_state::merge_accumulators(group.accumulators[i], std::move(accs[i])); !st) return st;
        if (tracks_value_sizes_) {
          const std::uint64_t now = group_size(it->first, group);
          bytes = sat_add(bytes - std::min(bytes, group.retained_bytes), now);
          group.retained_bytes = now;
        }
      } else {
        GroupState group{std::nullopt, std::move(accs), 0};
        group.retained_bytes = group_size(key, group);
        bytes = sat_add(bytes, group.retained_bytes);
        local.emplace(std::move(key), std::move(group));
      }
      if (auto st = overflow(before); !st) return st;
    }
  }
  if (raw) {
    auto rows = raw->drain();
    if (!rows) return std::unexpected(to_sql_error(rows.error()));
    std::vector<const ScalarExpr*> calls;
    for (const auto& c : aggregate_exprs_) calls.push_back(&c);
    for (;;) {
      auto batch = rows->next();
      if (!batch) return std::unexpected(to_sql_error(batch.error()));
      if (!*batch) break;
      for (const auto& row : (*batch)->rows) {
        const auto ctx = eval_context(engine, scope, row);
        std::vector<Value> key;
        key.reserve(g);
        for (const auto& expr : plan_.group_by) {
          auto v = zoq_execution::scalar::eval_scalar(expr, ctx);
          if (!v) return std::unexpected(v.error());
          key.push_back(std::move(*v));
        }
        auto it = local.find(key);
        if (it == local.end() && cap != 0 && local.size() >= cap && !sub.empty()) {
          const std::size_t p = group_key_hash(key, depth + 1) % sub_raw.size();
          sub_raw_pending[p].push_back(row);
          if (sub_raw_pending[p].size() == kRawBatchRows)
            if (auto st = push_sub_raw(p); !st) return st;
          continue;
        }
        const std::uint64_t before = bytes;
        if (it == local.end()) {
          auto accs = rewrite::new_aggregate_accumulators_with_budget(engine, calls, accumulator_budget_bytes_);
          if (!accs) return std::unexpected(accs.error());
          GroupState group{std::nullopt, std::move(*accs), 0};
          group.retained_bytes = group_size(key, group);
          bytes = sat_add(bytes, group.retained_bytes);
          it = local.emplace(std::move(key), std::move(group)).first;
        }
        auto& group = it->second;
        for (std::size_t i = 0; i < aggregate_exprs_.size(); ++i)
          if (auto st = rewrite::observe_target(group.accumulators[i], aggregate_exprs_[i], ctx); !st) return st;
        if (tracks_value_sizes_) {
          const std::uint64_t now = group_size(it->first, group);
          bytes = sat_add(bytes - std::min(bytes, group.retained_bytes), now);
          group.retained_bytes = now;
        }
        if (auto st = overflow(before); !st) return st;
      }
    }
  }
  if (sub.empty()) return write_merged();
  if (auto st = split(); !st) return st;
  for (std::size_t p = 0; p < sub.size(); ++p) {
    if (auto st = push_sub_raw(p); !st) return st;
    std::optional<spill::SpillBuffer> raw_part;
    if (sub_raw[p].total_rows() > 0) raw_part.emplace(std::move(sub_raw[p]));
    if (auto st = merge_partition(std::move(sub[p]), std::move(raw_part), depth + 1, merged, engine, scope); !st)
      return st;
  }
  return {};
}

SQLResult<std::pair<spill::SpillBuffer, std::uint64_t>> AdaptiveAggregateSet::finish(
    const AggregateEngine& engine, const EvaluationScope& scope, std::span<const std::string> labels) {
  spill::SpillBuffer out(spill_budget_bytes_);
  std::vector<Row> pending;
  std::uint64_t rows_out = 0;
  auto emit = [&](std::vector<AggregateAccumulator> accs, const std::vector<Value>& key) -> SQLResult<void> {
    auto row = output::finish_group(engine, plan_, std::move(accs), key, scope, grouping_set_member_);
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    ++rows_out;
    return output::push_output_row(out, labels, pending, std::move(**row));
  };

  if (!spilled()) {
    if (groups_.empty() && plan_.group_by.empty())
      if (auto st = ensure_group(engine, {}); !st) return std::unexpected(st.error());
    auto groups = std::move(groups_);
    groups_.clear();
    while (!groups.empty()) {
      auto node = groups.extract(groups.begin());
      if (auto st = emit(std::move(node.mapped().accumulators), node.key()); !st) return std::unexpected(st.error());
    }
    if (auto st = output::flush_output_rows(out, labels, pending); !st) return std::unexpected(st.error());
    return std::pair<spill::SpillBuffer, std::uint64_t>{std::move(out), rows_out};
  }

  if (auto st = flush_partial_groups(); !st) return std::unexpected(st.error());
  if (partitions_.empty()) return std::unexpected(SQLError::internal("partial aggregate spill disappeared"));
  for (std::size_t p = 0; p < raw_pending_.size(); ++p)
    if (auto st = push_raw(p); !st) return std::unexpected(st.error());
  // Each partition holds every partial row of its keys: merged on its own, it leaves about
  // one row per group for the sort below.
  spill::SpillBuffer partial(spill_budget_bytes_);
  {
    auto parts = std::move(partitions_);
    partitions_.clear();
    auto raw = std::move(raw_partitions_);
    raw_partitions_.clear();
    for (std::size_t p = 0; p < parts.size(); ++p) {
      std::optional<spill::SpillBuffer> raw_part;
      if (p < raw.size()) raw_part.emplace(std::move(raw[p]));
      if (auto st = merge_partition(std::move(parts[p]), std::move(raw_part), 0, partial, engine, scope); !st)
        return std::unexpected(st.error());
    }
  }
  const std::size_t g = plan_.group_by.size();
  // NULL keys first, as the in-memory map orders them, so spilling does not move them.
  std::vector<zoq_execution::relational::sort::SortKey> keys;
  for (std::size_t i = 0; i < g; ++i)
    keys.push_back(scalar_sort_key(
        zoq_execution::scalar::ScalarExpr{zoq_execution::scalar::ScalarExpr::Column{partial_state::group_column(i)}}, false, true));
  auto scan = std::make_unique<zoq_execution::spill_scan::SpillScan>(
      zoq_execution::batch::RowSchema{partial_state::partial_schema(g)}, std::move(partial));
  zoq_execution::external_sort::ExternalSort sort(std::move(scan), std::move(keys),
                                                  std::make_shared<ScopedScalarEvaluator>(engine, scope), std::nullopt,
                                                  spill_budget_bytes_);
  if (auto st = sort.open(); !st) return std::unexpected(to_sql_error(st.error()));
  auto work = [&]() -> SQLResult<void> {
    std::optional<std::vector<Value>> current_key;
    std::vector<AggregateAccumulator> current;
    for (;;) {
      auto batch = sort.next();
      if (!batch) return std::unexpected(to_sql_error(batch.error()));
      if (!*batch) break;
      for (auto& row : (*batch)->rows) {
        auto decoded = partial_state::decode_partial_group(std::move(row), aggregate_exprs_, accumulator_budget_bytes_, g);
        if (!decoded) return std::unexpected(decoded.error());
        auto& [key, accs] = *decoded;
        if (current_key && *current_key == key) {
          for (std::size_t i = 0; i < current.size(); ++i)
            if (auto st = partial_state::merge_accumulators(current[i], std::move(accs[i])); !st) return st;
          continue;
        }
        if (current_key)
          if (auto st = emit(std::move(current), *current_key); !st) return st;
        current_key = std::move(key);
        current = std::move(accs);
      }
    }
    if (current_key)
      if (auto st = emit(std::move(current), *current_key); !st) return st;
    return output::flush_output_rows(out, labels, pending);
  };
  auto worked = work();
  auto closed = sort.close();
  SQLResult<void> close_result;
  if (!closed) close_result = std::unexpected(to_sql_error(closed.error()));
  if (auto st = sort_fallback::combine_execution_and_close(std::move(worked), std::move(close_result),
                                                          "partial aggregate sort");
      !st)
    return std::unexpected(st.error());
  return std::pair<spill::SpillBuffer, std::uint64_t>{std::move(out), rows_out};
}

}  // namespace zoq_engine::sql::aggregates::adaptive
