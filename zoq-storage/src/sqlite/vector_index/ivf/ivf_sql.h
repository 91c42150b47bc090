// The statements of the persisted IVF index and the small helpers its writes and reads share.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>

#include <string_view>
#include <type_traits>
#include <utility>

#include "catalog_savepoint.h"
#include "zoq-storage/connection.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::vector_index::ivf::sql {

inline constexpr std::string_view kLoadMeta =
    "SELECT dimensions, nlist, nprobe, train_threshold, state,\n"
    "trained_size, deletes_since_train, vector_count\n"
    "FROM _ivf_indexes\n"
    "WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kLoadCentroids =
    "SELECT vector FROM _ivf_centroids\n"
    "WHERE table_name = ?1 AND field = ?2\n"
    "ORDER BY centroid_id";
inline constexpr std::string_view kLoadCandidates =
    "SELECT v.doc_id, v.vector\n"
    "FROM _ivf_assignments a\n"
    "JOIN _vectors v\n"
    "ON v.table_name = a.table_name AND v.field = a.field\n"
    "AND v.doc_id = a.doc_id AND v.vector_ordinal = a.vector_ordinal\n"
    "WHERE a.table_name = ?1 AND a.field = ?2 AND a.centroid_id = ?3\n"
    "ORDER BY v.doc_id, v.vector_ordinal";
inline constexpr std::string_view kUpsertMeta =
    "INSERT OR REPLACE INTO _ivf_indexes\n"
    "(table_name, field, dimensions, nlist, nprobe, train_threshold,\n"
    "state, trained_size, deletes_since_train, vector_count)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
inline constexpr std::string_view kDeleteCentroids = "DELETE FROM _ivf_centroids WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kDeleteAssignments =
    "DELETE FROM _ivf_assignments WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kDeleteIndexes = "DELETE FROM _ivf_indexes WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kDeleteVectors = "DELETE FROM _vectors WHERE table_name = ?1 AND field = ?2";
inline constexpr std::string_view kInsertCentroid =
    "INSERT INTO _ivf_centroids (table_name, field, centroid_id, vector)\n"
    "VALUES (?1, ?2, ?3, ?4)";
inline constexpr std::string_view kInsertAssignment =
    "INSERT INTO _ivf_assignments\n"
    "(table_name, field, doc_id, vector_ordinal, centroid_id)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)";
inline constexpr std::string_view kDeleteDocVectors =
    "DELETE FROM _vectors\n"
    "WHERE table_name = ?1 AND field = ?2 AND doc_id = ?3";
inline constexpr std::string_view kInsertVector =
    "INSERT INTO _vectors\n"
    "(table_name, field, doc_id, vector_ordinal, vector)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)";

inline constexpr std::string_view kSavepoint = "SAVEPOINT \"zoq_ivf_write\"";
inline constexpr std::string_view kRelease = "RELEASE \"zoq_ivf_write\"";
inline constexpr std::string_view kRollback = "ROLLBACK TO \"zoq_ivf_write\"";

// Runs `body()` between SAVEPOINT and RELEASE; on failure (of the body or of the release)
// rolls back to the savepoint and releases it, so none of the step's changes remain.
template <class F>
std::invoke_result_t<F&> in_savepoint(connection::Connection& conn, F&& body) {
  return catalog::in_savepoint(conn, kSavepoint, kRelease, kRollback, std::forward<F>(body));
}

// A BLOB column; any other storage class is the driver's type error, as for the typed reads.
inline connection::SQLiteResult<std::string_view> read_blob(const connection::Statement& stmt, int column) {
  const int type = stmt.column_type(column);
  if (type != SQLITE_BLOB) {
    static constexpr const char* kClassNames[] = {"?", "Integer", "Real", "Text", "Blob", "Null"};
    const char* name = sqlite3_column_name(stmt.raw(), column);
    return std::unexpected(connection::SQLiteError::sqlite(connection::DriverError{
        SQLITE_MISMATCH, SQLITE_MISMATCH,
        fmt::format("invalid column type {} at index {} ({}), expected Blob",
                    type >= 1 && type <= 5 ? kClassNames[type] : "?", column, name ? name : "?")}));
  }
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt.raw(), column));
  const int size = sqlite3_column_bytes(stmt.raw(), column);
  return bytes ? std::string_view(bytes, static_cast<std::size_t>(size)) : std::string_view();
}

// A SQLite-layer result as the storage interface's result.
template <class T>
backend::StorageResult<T> lift(connection::SQLiteResult<T>&& result) {
  if (!result) return std::unexpected(backend::StorageBackendError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace zoq_storage::sqlite::vector_index::ivf::sql
