// The one savepoint every multi-statement catalog write runs in: outside a session
// transaction it is the write's own transaction, inside one it nests, and a failure undoes
// exactly the write's own statements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "zoq-storage/connection.h"

namespace zoq_storage::sqlite::catalog {

inline constexpr std::string_view kCatalogSavepoint = "SAVEPOINT \"zoq_catalog_write\"";
inline constexpr std::string_view kCatalogRelease = "RELEASE \"zoq_catalog_write\"";
inline constexpr std::string_view kCatalogRollback = "ROLLBACK TO \"zoq_catalog_write\"";

// Runs `body()` (returning a SQLiteResult) between SAVEPOINT and RELEASE; on failure, or
// when the release itself fails, rolls back to the savepoint and releases it, then returns
// the failure.
// The same with the savepoint's own SAVEPOINT, RELEASE and ROLLBACK TO statements, for the
// other stores whose writes must be atomic in the same way.
template <class F>
std::invoke_result_t<F&> in_savepoint(connection::Connection& conn, std::string_view begin_sql,
                                      std::string_view release_sql, std::string_view rollback_sql, F&& body) {
  if (auto begun = conn.execute_batch(begin_sql); !begun) return std::unexpected(std::move(begun.error()));
  auto result = body();
  if (result) {
    auto released = conn.execute_batch(release_sql);
    if (released) return result;
    result = std::unexpected(std::move(released.error()));
  }
  // The first failure is what the caller needs; a failing rollback leaves the connection in
  // a transaction that the pool or the session rolls back when it ends.
  (void)conn.execute_batch(rollback_sql);
  (void)conn.execute_batch(release_sql);
  return result;
}

template <class F>
std::invoke_result_t<F&> in_catalog_savepoint(connection::Connection& conn, F&& body) {
  return in_savepoint(conn, kCatalogSavepoint, kCatalogRelease, kCatalogRollback, std::forward<F>(body));
}

// Ids are unsigned in the engine and signed in SQLite: the top half cannot be stored.
inline connection::SQLiteResult<std::int64_t> sqlite_id(std::string_view kind, std::uint64_t id) {
  if (id > static_cast<std::uint64_t>(INT64_MAX)) {
    return std::unexpected(connection::SQLiteError::storage_backend(
        fmt::format("{} id {} exceeds the SQLite INTEGER range", kind, id)));
  }
  return static_cast<std::int64_t>(id);
}

// A stored id read back; negative ones are corruption.
inline connection::SQLiteResult<std::uint64_t> stored_id(std::string_view kind, std::int64_t id) {
  if (id < 0) {
    return std::unexpected(
        connection::SQLiteError::storage_backend(fmt::format("corrupt catalog: negative {} id {}", kind, id)));
  }
  return static_cast<std::uint64_t>(id);
}

}  // namespace zoq_storage::sqlite::catalog

namespace zoq_storage::sqlite::catalog {

// Runs a query with its arguments bound as ?1..?n and turns every row into a value with
// `read_row(Statement&)`; the first row that does not read ends the load with its error.
template <class ReadRow, class... A>
auto collect_rows(connection::Connection& conn, std::string_view sql, ReadRow&& read_row, const A&... args)
    -> connection::SQLiteResult<std::vector<typename std::invoke_result_t<ReadRow&, connection::Statement&>::value_type>> {
  using Row = typename std::invoke_result_t<ReadRow&, connection::Statement&>::value_type;
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  std::vector<Row> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    auto row = read_row(*stmt);
    if (!row) return std::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
  return rows;
}

// The first column of the first row as text, or none when the query yields no row.
template <class... A>
connection::SQLiteResult<std::optional<std::string>> first_text(connection::Connection& conn, std::string_view sql,
                                                                const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto bound = stmt->bind_all(args...); !bound) return std::unexpected(std::move(bound.error()));
  auto more = stmt->step();
  if (!more) return std::unexpected(std::move(more.error()));
  if (!*more) return std::optional<std::string>();
  auto text = stmt->read_text(0);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

}  // namespace zoq_storage::sqlite::catalog
