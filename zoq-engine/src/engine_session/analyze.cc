// ANALYZE: per-column statistics from a full scan of a table's snapshot, stored by the
// statement and recomputed in memory when the planner asks for a table whose data changed.
#include "zoq-engine/analyze.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-core/types/value_json.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace analyze {

using zoq_core::types::value::ValueKind;
using zoq_storage::backend::StorageBackendError;
using zoq_storage::backend::StorageResult;

StorageResult<std::uint64_t> increment_analyze_null(std::uint64_t counter) {
  if (counter == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(StorageBackendError::other("ANALYZE null count overflow"));
  }
  return counter + 1;
}

StorageResult<CollectedColumns> collect_analyze_values(const zoq_storage::document_store::DocumentStore& snapshot,
                                                       std::span<const std::uint64_t> ids,
                                                       std::span<const std::string> columns) {
  CollectedColumns out;
  for (const auto& c : columns) {
    out.values[c];
    out.nulls[c] = 0;
  }
  auto bump = [&](const std::string& c) -> StorageResult<void> {
    auto it = out.nulls.find(c);
    if (it == out.nulls.end()) {
      return std::unexpected(StorageBackendError::other(fmt::format("ANALYZE lost the null counter for column `{}`", c)));
    }
    auto next = increment_analyze_null(it->second);
    if (!next) return std::unexpected(std::move(next.error()));
    it->second = *next;
    return {};
  };
  for (auto id : ids) {
    auto doc = snapshot.get(id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    for (const auto& c : columns) {
      const Value* v = nullptr;
      if (*doc) {
        if (auto it = (*doc)->find(c); it != (*doc)->end()) v = &it->second;
      }
      if (!v || v->is_null()) {
        if (auto r = bump(c); !r) return std::unexpected(std::move(r.error()));
        continue;
      }
      auto it = out.values.find(c);
      if (it == out.values.end()) {
        return std::unexpected(StorageBackendError::other(fmt::format("ANALYZE lost the value buffer for column `{}`", c)));
      }
      it->second.push_back(*v);
    }
  }
  return out;
}

std::vector<Value> build_histogram(std::vector<Value> values) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  if (n == 1) return {values[0], values[0]};
  std::stable_sort(values.begin(), values.end(), [](const Value& a, const Value& b) { return a < b; });
  const std::size_t buckets = std::min<std::size_t>(n, 100);
  std::vector<Value> out{values.front()};
  for (std::size_t i = 1; i < buckets; ++i) {
    const Value& candidate = values[i * n / buckets];
    if (!(candidate == out.back())) out.push_back(candidate);
  }
  if (!(values.back() == out.back())) out.push_back(values.back());
  return out;
}

std::pair<std::vector<Value>, std::vector<double>> build_mcv(const std::vector<Value>& values, std::uint64_t row_count) {
  if (row_count == 0 || values.empty()) return {};
  std::map<Value, std::uint64_t, zoq_core::types::value::ValueLess> counts;
  for (const auto& v : values) counts.try_emplace(v, 0).first->second++;
  std::vector<std::pair<Value, std::uint64_t>> pairs(counts.begin(), counts.end());
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  const double threshold = 1.0 / static_cast<double>(counts.size());
  std::pair<std::vector<Value>, std::vector<double>> out;
  for (std::size_t i = 0; i < pairs.size() && i < 10; ++i) {
    const double freq = static_cast<double>(pairs[i].second) / static_cast<double>(row_count);
    if (freq > threshold) {
      out.first.push_back(pairs[i].first);
      out.second.push_back(freq);
    }
  }
  return out;
}

namespace {

bool histogram_eligible(const Value& v) {
  const auto k = v.kind();
  return k == ValueKind::Bool || k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Str;
}

ColumnStats column_stats(std::vector<Value> values, std::uint64_t nulls, std::uint64_t rows) {
  ColumnStats s;
  {
    std::vector<const Value*> sorted;
    for (const auto& v : values) sorted.push_back(&v);
    std::sort(sorted.begin(), sorted.end(), [](const Value* a, const Value* b) { return *a < *b; });
    s.distinct_count = sorted.empty() ? 0 : 1;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (!(*sorted[i] == *sorted[i - 1])) ++s.distinct_count;
    }
  }
  std::vector<Value> eligible;
  for (const auto& v : values) {
    if (!histogram_eligible(v)) continue;
    if (!s.min_value || v < *s.min_value) s.min_value = v;
    if (!s.max_value || !(v < *s.max_value)) s.max_value = v;
    eligible.push_back(v);
  }
  s.histogram = build_histogram(std::move(eligible));
  auto [mcv, freqs] = build_mcv(values, rows);
  s.mcv_values = std::move(mcv);
  s.mcv_frequencies = std::move(freqs);
  s.null_count = nulls;
  s.row_count = rows;
  return s;
}

}  // namespace
}  // namespace analyze

StorageResult<void> Engine::persist_column_stats(const zoq_storage::catalog::CatalogFacade& catalog,
                                                 const std::string& qualified_name,
                                                 const std::map<std::string, ColumnStats>& stats) {
  auto json_error = [](const zoq_core::json::JsonError& e) { return StorageBackendError::serialization(e.display(), e.cause); };
  std::vector<zoq_storage::catalog::ColumnStatsInput> rows;
  for (const auto& [column, s] : stats) {
    zoq_storage::catalog::ColumnStatsInput row;
    row.table_name = qualified_name;
    row.column_name = column;
    for (auto [value, slot] : {std::pair{&s.min_value, &row.min_value}, std::pair{&s.max_value, &row.max_value}}) {
      if (!*value) continue;
      auto text = zoq_core::types::value::value_to_json(**value);
      if (!text) return std::unexpected(json_error(text.error()));
      *slot = std::move(*text);
    }
    auto histogram = zoq_core::types::value::values_to_json(s.histogram);
    if (!histogram) return std::unexpected(json_error(histogram.error()));
    auto mcv = zoq_core::types::value::values_to_json(s.mcv_values);
    if (!mcv) return std::unexpected(json_error(mcv.error()));
    row.histogram = std::move(*histogram);
    row.mcv_values = std::move(*mcv);
    row.mcv_frequencies = zoq_core::json::to_json(s.mcv_frequencies);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (auto [label, value] : {std::pair{"distinct count", s.distinct_count}, std::pair{"null count", s.null_count},
                                std::pair{"row count", s.row_count}}) {
      if (value > kMax) {
        return std::unexpected(
            StorageBackendError::other(fmt::format("ANALYZE {} {} exceeds the persistent i64 range", label, value)));
      }
    }
    row.distinct_count = static_cast<std::int64_t>(s.distinct_count);
    row.null_count = static_cast<std::int64_t>(s.null_count);
    row.row_count = static_cast<std::int64_t>(s.row_count);
    rows.push_back(std::move(row));
  }
  return catalog.replace_column_stats(qualified_name, rows);
}

StorageResult<void> Engine::analyze_table(const std::string& qualified_name, TableState& table, bool persist) {
  auto snapshot = table.document_store.read([](const auto& store) { return store->snapshot(); });
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  auto ids = (*snapshot)->doc_ids();
  if (!ids) return std::unexpected(std::move(ids.error()));
  std::sort(ids->begin(), ids->end());
  auto names = table.columns.read([](const auto& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(c.name);
    return out;
  });
  auto collected = analyze::collect_analyze_values(**snapshot, *ids, names);
  if (!collected) return std::unexpected(std::move(collected.error()));
  std::map<std::string, ColumnStats> stats;
  for (const auto& name : names) {
    auto v = collected->values.find(name);
    if (v == collected->values.end()) {
      return std::unexpected(StorageBackendError::other(fmt::format("ANALYZE lost the value buffer for column `{}`", name)));
    }
    auto n = collected->nulls.find(name);
    if (n == collected->nulls.end()) {
      return std::unexpected(StorageBackendError::other(fmt::format("ANALYZE lost the null counter for column `{}`", name)));
    }
    stats[name] = analyze::column_stats(std::move(v->second), n->second, ids->size());
  }
  if (persist && storage.catalog) {
    if (auto r = persist_column_stats(*storage.catalog, qualified_name, stats); !r) return r;
  }
  table.column_stats.replace(std::move(stats));
  table.column_stats_dirty.store(false, std::memory_order_release);
  return {};
}

StorageResult<void> Engine::run_analyze(std::optional<std::string_view> target) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<void> {
    if (target) {
      auto q = e.try_resolve_table_name(*target);
      if (!q) return std::unexpected(std::move(q.error()));
      auto missing = [&] {
        return std::unexpected(StorageBackendError::other(fmt::format("ANALYZE target table `{}` does not exist", *target)));
      };
      if (!*q) return missing();
      auto t = e.try_table(**q);
      if (!t) return std::unexpected(std::move(t.error()));
      if (!*t) return missing();
      if (auto r = e.analyze_table(**q, **t, true); !r) return r;
    } else {
      for (const auto& [name, unused] : e.table_entries()) {
        auto t = e.try_table(name);
        if (!t) return std::unexpected(std::move(t.error()));
        if (!*t) continue;
        if (auto r = e.analyze_table(name, **t, true); !r) return r;
      }
    }
    e.note_table_data_changed();
    return {};
  });
}

StorageResult<std::map<std::string, ColumnStats>> Engine::try_column_stats(std::string_view name) {
  ExecutionGuard guard(query_runtime.execution_lock);
  if (!(storage.connection && storage.connection->in_transaction())) {
    if (auto r = synchronize_external_commits(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = refresh_table_data_cache(false); !r) return std::unexpected(std::move(r.error()));
  }
  auto q = try_resolve_table_name(name);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return std::unexpected(StorageBackendError::other(fmt::format("table `{}` does not exist", name)));
  auto t = try_table(**q);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!*t) return std::unexpected(StorageBackendError::other(fmt::format("table `{}` does not exist", name)));
  if ((*t)->column_stats_dirty.load(std::memory_order_acquire)) {
    if (auto r = analyze_table(**q, **t, false); !r) return std::unexpected(std::move(r.error()));
  }
  return (*t)->column_stats.copy();
}

}  // namespace zoq_engine
