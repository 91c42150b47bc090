// Range-checked conversions between the graph's unsigned values and SQLite INTEGER columns,
// and the decoding of the metadata row.
#include "zoq-storage/sqlite/vector_index/hnsw/encoding.h"

#include <limits>

#include <fmt/format.h>

namespace zoq_storage::sqlite::vector_index::hnsw::encoding {

namespace {

constexpr auto kI64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A positive construction parameter: negative values and zero are both refused.
SQLiteResult<std::size_t> positive_param(std::string_view column, std::int64_t value) {
  if (value <= 0) return std::unexpected(invalid_metadata(column, fmt::format("{}", value)));
  return static_cast<std::size_t>(value);
}

}  // namespace

SQLiteError invalid_metadata(std::string_view column, std::string_view detail) {
  return SQLiteError::storage_backend(fmt::format("invalid HNSW metadata {}: {}", column, detail));
}

SQLiteResult<std::int64_t> checked_i64_u64(std::string_view column, std::uint64_t value) {
  if (value > kI64Max) return std::unexpected(invalid_metadata(column, fmt::format("{}", value)));
  return static_cast<std::int64_t>(value);
}

SQLiteResult<std::int64_t> checked_i64(std::string_view column, std::size_t value) {
  return checked_i64_u64(column, static_cast<std::uint64_t>(value));
}

SQLiteResult<std::uint64_t> checked_u64(std::string_view column, std::int64_t value) {
  if (value < 0) return std::unexpected(invalid_metadata(column, fmt::format("{}", value)));
  return static_cast<std::uint64_t>(value);
}

SQLiteResult<std::size_t> checked_usize(std::string_view column, std::int64_t value) {
  if (value < 0) return std::unexpected(invalid_metadata(column, fmt::format("{}", value)));
  return static_cast<std::size_t>(value);
}

SQLiteResult<std::uint64_t> checked_hnsw_level(std::string_view column, std::int64_t value) {
  if (value < 0) return std::unexpected(invalid_metadata(column, fmt::format("{}", value)));
  if (value > kMaxStoredLevel) {
    return std::unexpected(
        invalid_metadata(column, fmt::format("{} exceeds the supported maximum {}", value, kMaxStoredLevel)));
  }
  return static_cast<std::uint64_t>(value);
}

std::optional<std::uint64_t> parse_seed(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

SQLiteResult<DecodedMeta> decode_meta(const RawMetaRow& row) {
  if (row.format_version != kFormatVersion) {
    return std::unexpected(invalid_metadata("format_version", fmt::format("{}", row.format_version)));
  }
  DecodedMeta out;
  auto m = positive_param("m", row.m);
  if (!m) return std::unexpected(std::move(m.error()));
  auto ef_construction = positive_param("ef_construction", row.ef_construction);
  if (!ef_construction) return std::unexpected(std::move(ef_construction.error()));
  auto ef_search = positive_param("ef_search", row.ef_search);
  if (!ef_search) return std::unexpected(std::move(ef_search.error()));
  auto rebuild_threshold = positive_param("rebuild_threshold", row.rebuild_threshold);
  if (!rebuild_threshold) return std::unexpected(std::move(rebuild_threshold.error()));
  auto seed = parse_seed(row.seed);
  if (!seed) return std::unexpected(invalid_metadata("seed", row.seed));

  ::zoq_storage::vector_index::config::hnsw::HNSWIndexParams params;
  params.m = *m;
  params.ef_construction = *ef_construction;
  params.ef_search = *ef_search;
  params.rebuild_threshold = *rebuild_threshold;
  params.seed = *seed;
  auto valid = params.validate();
  if (!valid) return std::unexpected(SQLiteError::storage_backend(valid.error().display()));
  out.params = *valid;

  if (row.dimensions < 0 || row.dimensions > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(invalid_metadata("dimensions", fmt::format("{}", row.dimensions)));
  }
  out.dimensions = static_cast<std::uint32_t>(row.dimensions);
  if (row.entry_node_id) {
    auto entry = checked_u64("entry_node_id", *row.entry_node_id);
    if (!entry) return std::unexpected(std::move(entry.error()));
    out.meta.entry_node_id = *entry;
  }
  auto max_level = checked_hnsw_level("max_level", row.max_level);
  if (!max_level) return std::unexpected(std::move(max_level.error()));
  out.meta.max_level = *max_level;
  auto next_node_id = checked_u64("next_node_id", row.next_node_id);
  if (!next_node_id) return std::unexpected(std::move(next_node_id.error()));
  out.meta.next_node_id = *next_node_id;
  auto live_count = checked_u64("live_count", row.live_count);
  if (!live_count) return std::unexpected(std::move(live_count.error()));
  out.meta.live_count = *live_count;
  auto deleted_count = checked_u64("deleted_count", row.deleted_count);
  if (!deleted_count) return std::unexpected(std::move(deleted_count.error()));
  out.meta.deleted_count = *deleted_count;
  auto revision = checked_u64("revision", row.revision);
  if (!revision) return std::unexpected(std::move(revision.error()));
  out.revision = *revision;
  return out;
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw::encoding
