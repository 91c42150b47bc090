// Private helpers of the SQLite document store's files: result lifting, id columns and the
// savepoint that makes one document write a single unit.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "catalog_savepoint.h"
#include "zoq-storage/connection.h"
#include "zoq-storage/document_store.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::document_store::detail {

using connection::Connection;
using connection::SQLiteError;
using connection::SQLiteResult;

template <class T>
backend::StorageResult<T> lift(SQLiteResult<T>&& r) {
  if (!r) return std::unexpected(backend::StorageBackendError(std::move(r.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*r);
  }
}

// A doc_id column read back: negative ones are corruption, never converted.
inline SQLiteResult<std::uint64_t> stored_doc_id(std::int64_t id) {
  if (id < 0) {
    return std::unexpected(SQLiteError::storage_backend(fmt::format("negative SQLite document id {} is invalid", id)));
  }
  return static_cast<std::uint64_t>(id);
}

inline SQLiteResult<std::uint64_t> read_doc_id(const connection::Statement& stmt, int column) {
  auto raw = stmt.read_int64(column);
  if (!raw) return std::unexpected(raw.error());
  return stored_doc_id(*raw);
}

inline constexpr std::string_view kWriteSavepoint = "SAVEPOINT \"zoq_document_write\"";
inline constexpr std::string_view kWriteRelease = "RELEASE \"zoq_document_write\"";
inline constexpr std::string_view kWriteRollback = "ROLLBACK TO \"zoq_document_write\"";

// Runs `body()` between SAVEPOINT and RELEASE; on failure rolls the savepoint back so that
// no part of the write stays, then returns the first failure.
template <class F>
std::invoke_result_t<F&> in_write_savepoint(Connection& conn, F&& body) {
  return catalog::in_savepoint(conn, kWriteSavepoint, kWriteRelease, kWriteRollback, std::forward<F>(body));
}

}  // namespace zoq_storage::sqlite::document_store::detail
