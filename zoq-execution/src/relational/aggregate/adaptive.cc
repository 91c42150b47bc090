#include "zoq-execution/relational/aggregate/adaptive.h"

#include <algorithm>
#include <limits>

#include "zoq-execution/external_sort.h"
#include "zoq-execution/relational/aggregate/partial.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_execution::relational::aggregate::adaptive {

using physical::exec_fail;
using zoq_core::types::value::ValueKind;

namespace {

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

bool keys_equal(const std::vector<Value>& a, const std::vector<Value>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!a[i].eq(b[i])) return false;
  return true;
}

}  // namespace

std::uint64_t value_retained_bytes(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Str: return sat_add(32, v.as_str().capacity());
    case ValueKind::Bytes: return sat_add(32, v.as_bytes().capacity());
    case ValueKind::List: {
      std::uint64_t n = sat_add(32, sat_mul(32, v.as_list().capacity()));
      for (const auto& e : v.as_list()) n = sat_add(n, value_retained_bytes(e));
      return n;
    }
    case ValueKind::Map: {
      std::uint64_t n = 32;
      for (const auto& [k, e] : v.as_map()) n = sat_add(n, sat_add(sat_add(k.capacity(), value_retained_bytes(e)), 24));
      return n;
    }
    default: return 32;
  }
}

std::uint64_t group_size(const fold::GroupState& g) {
  std::uint64_t n = 192;
  for (const auto& k : g.key) n = sat_add(n, value_retained_bytes(k));
  for (const auto& f : g.folds) {
    n = sat_add(n, 200);
    if (f.min) n = sat_add(n, value_retained_bytes(*f.min));
    if (f.max) n = sat_add(n, value_retained_bytes(*f.max));
  }
  return n;
}

bool KeyLess::operator()(const std::vector<Value>& a, const std::vector<Value>& b) const {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = Value::cmp(a[i], b[i]);
    if (c != 0) return c < 0;
  }
  return a.size() < b.size();
}

ExecStatus push_finished(spill::SpillBuffer& output, std::span<const std::string> schema, std::vector<Row>& pending,
                         Row row) {
  pending.push_back(std::move(row));
  if (pending.size() < kAggregateBatchRows) return {};
  batch::Batch b{{physical::copy_columns(schema)}, std::move(pending)};
  pending = {};
  pending.reserve(kAggregateBatchRows);
  if (auto r = output.push(std::move(b)); !r) return std::unexpected(r.error());
  return {};
}

AdaptiveBuiltinAggregate::AdaptiveBuiltinAggregate(std::span<const GroupByColumn> group_by,
                                                   std::span<const AggregateSpec> aggregates,
                                                   std::span<const evaluator::SQLParam> params,
                                                   std::span<const std::string> schema, std::uint64_t work_mem)
    : group_by_(group_by), aggregates_(aggregates), params_(params), schema_(schema) {
  group_limit_ = std::max<std::uint64_t>(sat_mul(2, work_mem) / 3, 1);
  spill_budget_ = std::max<std::uint64_t>(work_mem / 3, 1);
  distinct_budget_ = std::max<std::uint64_t>(group_limit_ / std::max<std::uint64_t>(aggregates.size(), 1), 1);
  has_min_max_ = std::any_of(aggregates.begin(), aggregates.end(), [](const AggregateSpec& a) {
    return a.kind == AggregateKind::Min || a.kind == AggregateKind::Max;
  });
}

ExecStatus AdaptiveBuiltinAggregate::ensure_group(const std::vector<Value>& key) {
  if (groups_.contains(key)) return {};
  auto group = fold::GroupState::fresh(key, aggregates_, distinct_budget_);
  std::uint64_t charge = group_size(group);
  for (const auto& k : key) charge = sat_add(charge, value_retained_bytes(k));
  std::uint64_t total = 0;
  if (!group_by_.empty() && !groups_.empty() &&
      (__builtin_add_overflow(retained_bytes_, charge, &total) || total > group_limit_)) {
    if (auto r = flush_partial_groups(); !r) return r;
  }
  if (__builtin_add_overflow(retained_bytes_, charge, &total)) return exec_fail("aggregate state size overflow");
  retained_bytes_ = total;
  groups_.emplace(key, std::move(group));
  return {};
}

ExecStatus AdaptiveBuiltinAggregate::consume(const batch::Batch& batch) {
  for (const auto& row : batch.rows) {
    std::vector<Value> key;
    key.reserve(group_by_.size());
    for (const auto& g : group_by_) {
      auto v = evaluator::evaluate_on_row(g.expr, row, params_);
      if (!v) return std::unexpected(v.error());
      key.push_back(std::move(*v));
    }
    if (auto r = ensure_group(key); !r) return r;
    auto it = groups_.find(key);
    if (it == groups_.end()) return exec_fail("adaptive aggregate group was not initialized");
    const std::uint64_t before = has_min_max_ ? group_size(it->second) : 0;
    for (std::size_t i = 0; i < aggregates_.size(); ++i)
      if (auto r = fold::fold_into(it->second.folds[i], aggregates_[i], row, params_); !r) return r;
    if (has_min_max_) {
      const std::uint64_t after = group_size(it->second);
      std::uint64_t total = 0;
      if (retained_bytes_ < before || __builtin_add_overflow(retained_bytes_ - before, after, &total))
        return exec_fail("aggregate state size overflow");
      retained_bytes_ = total;
    }
    if (!group_by_.empty() && retained_bytes_ > group_limit_)
      if (auto r = flush_partial_groups(); !r) return r;
  }
  return {};
}

ExecStatus AdaptiveBuiltinAggregate::flush_partial_groups() {
  if (groups_.empty()) return {};
  const auto columns = partial::schema(group_by_.size());
  if (!partial_spill_) partial_spill_.emplace(spill_budget_);
  auto groups = std::move(groups_);
  groups_.clear();
  std::vector<Row> pending;
  pending.reserve(kAggregateBatchRows);
  for (auto& [key, group] : groups) {
    pending.push_back(partial::encode_group(std::move(group)));
    if (pending.size() == kAggregateBatchRows) {
      if (auto r = partial_spill_->push(batch::Batch{{columns}, std::move(pending)}); !r) return std::unexpected(r.error());
      pending = {};
      pending.reserve(kAggregateBatchRows);
    }
  }
  if (!pending.empty())
    if (auto r = partial_spill_->push(batch::Batch{{columns}, std::move(pending)}); !r) return std::unexpected(r.error());
  retained_bytes_ = 0;
  ++flushes_;
  return {};
}

ExecResult<spill::SpillBuffer> AdaptiveBuiltinAggregate::finish() {
  if (partial_spill_) return finish_spilled();
  if (group_by_.empty() && groups_.empty())
    if (auto r = ensure_group({}); !r) return std::unexpected(r.error());
  spill::SpillBuffer output(spill_budget_);
  std::vector<Row> pending;
  pending.reserve(kAggregateBatchRows);
  auto groups = std::move(groups_);
  groups_.clear();
  for (auto& [key, group] : groups) {
    auto row = fold::finalise_builtin_group(std::move(group), group_by_, aggregates_);
    if (!row) return std::unexpected(row.error());
    if (auto r = push_finished(output, schema_, pending, std::move(*row)); !r) return std::unexpected(r.error());
  }
  if (!pending.empty())
    if (auto r = output.push(batch::Batch{{physical::copy_columns(schema_)}, std::move(pending)}); !r)
      return std::unexpected(r.error());
  return output;
}

ExecResult<spill::SpillBuffer> AdaptiveBuiltinAggregate::finish_spilled() {
  if (auto r = flush_partial_groups(); !r) return std::unexpected(r.error());
  if (!partial_spill_) return exec_fail("partial aggregate spill disappeared");
  spill::SpillBuffer partials = std::move(*partial_spill_);
  partial_spill_.reset();
  const std::size_t n = group_by_.size();
  auto scan = std::make_unique<spill_scan::SpillScan>(batch::RowSchema{partial::schema(n)}, std::move(partials));
  std::vector<sort::SortKey> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back(sort::SortKey{scalar::ScalarExpr::Column{partial::group_column(i)}, false, {}});
  external_sort::ExternalSort sorted(std::move(scan), std::move(keys),
                                     evaluator::DefaultExpressionEvaluator::shared({params_.begin(), params_.end()}),
                                     std::nullopt, spill_budget_);
  if (auto r = sorted.open(); !r) return std::unexpected(r.error());

  spill::SpillBuffer output(spill_budget_);
  std::vector<Row> pending;
  pending.reserve(kAggregateBatchRows);
  std::optional<fold::GroupState> current;
  auto merge_loop = [&]() -> ExecStatus {
    for (;;) {
      auto b = sorted.next();
      if (!b) return std::unexpected(b.error());
      if (!*b) break;
      for (auto& row : (*b)->rows) {
        auto g = partial::decode_group(std::move(row), n, aggregates_);
        if (!g) return std::unexpected(g.error());
        if (current && keys_equal(current->key, g->key)) {
          if (auto r = partial::merge_group(*current, std::move(*g)); !r) return r;
          continue;
        }
        if (current) {
          auto out = fold::finalise_builtin_group(std::move(*current), group_by_, aggregates_);
          if (!out) return std::unexpected(out.error());
          if (auto r = push_finished(output, schema_, pending, std::move(*out)); !r) return r;
        }
        current = std::move(*g);
      }
    }
    if (current) {
      auto out = fold::finalise_builtin_group(std::move(*current), group_by_, aggregates_);
      if (!out) return std::unexpected(out.error());
      if (auto r = push_finished(output, schema_, pending, std::move(*out)); !r) return r;
    }
    if (!pending.empty())
      if (auto r = output.push(batch::Batch{{physical::copy_columns(schema_)}, std::move(pending)}); !r)
        return std::unexpected(r.error());
    return {};
  };
  auto looped = merge_loop();
  auto closed = sorted.close();
  if (auto r = physical::with_cleanup<void>(std::move(looped), closed, "close partial aggregate sort"); !r)
    return std::unexpected(r.error());
  return output;
}

}  // namespace zoq_execution::relational::aggregate::adaptive
