// Statements and small helpers shared by the modules that read and write the HNSW tables.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "zoq-storage/connection.h"
#include "zoq-storage/statement.h"

namespace zoq_storage::sqlite::vector_index::hnsw::sql {

inline constexpr std::string_view kSelectMeta =
    "SELECT dimensions, m, ef_construction, ef_search, rebuild_threshold, seed, entry_node_id, max_level, "
    "next_node_id, live_count, deleted_count, revision, format_version FROM _hnsw_indexes "
    "WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kSelectNodes =
    "SELECT node_id, doc_id, vector_ordinal, level, deleted, vector FROM _hnsw_nodes "
    "WHERE table_name = ?1 AND field = ?2 ORDER BY node_id";
inline constexpr std::string_view kSelectEdges =
    "SELECT source_node_id, layer, target_node_id FROM _hnsw_edges "
    "WHERE table_name = ?1 AND field = ?2 ORDER BY source_node_id, layer, target_node_id";
inline constexpr std::string_view kSelectRevision =
    "SELECT revision FROM _hnsw_indexes WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kWriteMeta =
    "INSERT OR REPLACE INTO _hnsw_indexes (table_name, field, dimensions, m, ef_construction, ef_search, "
    "rebuild_threshold, seed, entry_node_id, max_level, next_node_id, live_count, deleted_count, revision, "
    "format_version) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
inline constexpr std::string_view kWriteNode =
    "INSERT OR REPLACE INTO _hnsw_nodes (table_name, field, node_id, doc_id, vector_ordinal, level, deleted, "
    "vector) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
inline constexpr std::string_view kDeleteNodeEdges =
    "DELETE FROM _hnsw_edges WHERE table_name = ?1 AND field = ?2 AND source_node_id = ?3";
inline constexpr std::string_view kInsertEdge =
    "INSERT INTO _hnsw_edges (table_name, field, source_node_id, layer, target_node_id) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
inline constexpr std::string_view kDeleteAllEdges = "DELETE FROM _hnsw_edges WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kDeleteAllNodes = "DELETE FROM _hnsw_nodes WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kDeleteMeta = "DELETE FROM _hnsw_indexes WHERE table_name = ?1 AND field = ?2";

inline constexpr std::string_view kSavepoint = "SAVEPOINT \"zoq_hnsw_write\"";
inline constexpr std::string_view kRelease = "RELEASE \"zoq_hnsw_write\"";
inline constexpr std::string_view kRollback = "ROLLBACK TO \"zoq_hnsw_write\"";

// Runs `body()` between SAVEPOINT and RELEASE; a failure (of the body or of the release)
// rolls back to the savepoint and releases it. Savepoints nest, so this works the same
// inside an open engine transaction and on an autocommit connection.
template <class F>
std::invoke_result_t<F&> in_savepoint(connection::Connection& conn, F&& body) {
  return catalog::in_savepoint(conn, kSavepoint, kRelease, kRollback, std::forward<F>(body));
}

// A BLOB column; another storage class is a driver-level mismatch like the typed reads.
inline connection::SQLiteResult<std::string> read_blob_column(const connection::Statement& stmt, int column) {
  const int type = stmt.column_type(column);
  if (type == SQLITE_BLOB) return stmt.read_blob(column);
  const char* kinds[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  const char* name = sqlite3_column_name(stmt.raw(), column);
  return std::unexpected(connection::SQLiteError::sqlite(connection::DriverError{
      SQLITE_MISMATCH, SQLITE_MISMATCH,
      fmt::format("invalid column type {} at index {} ({}), expected Blob", type >= 1 && type <= 5 ? kinds[type] : "?",
                  column, name ? name : "?")}));
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw::sql
