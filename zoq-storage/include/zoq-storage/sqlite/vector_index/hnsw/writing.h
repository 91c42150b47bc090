// Writing one HNSW graph's rows: the metadata row, node rows with their outgoing edges, the
// revision guard against concurrent writers, and the removal of a graph's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zoq-storage/connection.h"
#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/hnsw.h"

namespace zoq_storage::sqlite::vector_index::hnsw::writing {

using connection::Connection;
using connection::SQLiteResult;

// The key of one stored graph with what it was built with.
struct GraphKey {
  std::string_view table_name;
  std::string_view field;
  std::uint32_t dimensions = 0;
  ::zoq_storage::vector_index::config::hnsw::HNSWIndexParams params;
};

// Converts every value first, so a value out of range fails before any statement runs.
SQLiteResult<void> write_meta(Connection& conn, const GraphKey& key, const hnsw_index::persistence::HNSWGraphMeta& meta,
                              std::uint64_t revision);

// Upserts the node row and replaces all of its outgoing edge rows.
SQLiteResult<void> write_node(Connection& conn, std::string_view table_name, std::string_view field,
                              const hnsw_index::persistence::HNSWNodeSnapshot& node);

// Fails with the concurrent-change message unless the stored revision is `expected`
// (none meaning: no metadata row).
SQLiteResult<void> assert_revision(Connection& conn, std::string_view table_name, std::string_view field,
                                   std::optional<std::uint64_t> expected);

// Deletes the graph's edge, node and metadata rows in one savepoint; `_vectors` is left alone.
backend::StorageResult<void> drop_metadata(const connection::ManagedConnection& conn, std::string_view table_name,
                                           std::string_view field);

}  // namespace zoq_storage::sqlite::vector_index::hnsw::writing
