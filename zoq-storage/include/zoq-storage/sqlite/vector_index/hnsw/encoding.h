// How the stored HNSW graph's values map onto SQLite columns: unsigned engine values against
// signed 64-bit INTEGER columns, converted with range checks both ways, and the metadata row
// decoded with every column validated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/hnsw.h"

namespace zoq_storage::sqlite::vector_index::hnsw::encoding {

using connection::SQLiteError;
using connection::SQLiteResult;

// The highest level and layer the stored format accepts.
inline constexpr std::int64_t kMaxStoredLevel = 32;
// The only layout of the HNSW tables written so far.
inline constexpr std::int64_t kFormatVersion = 1;

// The metadata row as SQLite hands it over, before any check.
struct RawMetaRow {
  std::int64_t dimensions = 0;
  std::int64_t m = 0;
  std::int64_t ef_construction = 0;
  std::int64_t ef_search = 0;
  std::int64_t rebuild_threshold = 0;
  std::string seed;
  std::optional<std::int64_t> entry_node_id;
  std::int64_t max_level = 0;
  std::int64_t next_node_id = 0;
  std::int64_t live_count = 0;
  std::int64_t deleted_count = 0;
  std::int64_t revision = 0;
  std::int64_t format_version = 0;
};

// The decoded metadata row: what the graph was built with, its graph-wide values and the
// revision of the stored state.
struct DecodedMeta {
  std::uint32_t dimensions = 0;
  ::zoq_storage::vector_index::config::hnsw::HNSWIndexParams params;
  hnsw_index::persistence::HNSWGraphMeta meta;
  std::uint64_t revision = 0;
};

// "invalid HNSW metadata {column}: {detail}" as a storage-backend error.
SQLiteError invalid_metadata(std::string_view column, std::string_view detail);

// Unsigned to signed for writing; values above the signed range are refused, not wrapped.
SQLiteResult<std::int64_t> checked_i64(std::string_view column, std::size_t value);
SQLiteResult<std::int64_t> checked_i64_u64(std::string_view column, std::uint64_t value);
// Signed to unsigned for reading; negative values are refused.
SQLiteResult<std::uint64_t> checked_u64(std::string_view column, std::int64_t value);
SQLiteResult<std::size_t> checked_usize(std::string_view column, std::int64_t value);
// A level or layer, 0 to 32.
SQLiteResult<std::uint64_t> checked_hnsw_level(std::string_view column, std::int64_t value);

// Unsigned 64-bit decimal digits with an optional leading "+".
std::optional<std::uint64_t> parse_seed(std::string_view text);

SQLiteResult<DecodedMeta> decode_meta(const RawMetaRow& row);

}  // namespace zoq_storage::sqlite::vector_index::hnsw::encoding
