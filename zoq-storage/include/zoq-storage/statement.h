// A prepared SQLite statement with typed binds and column reads. Statements come from a
// connection's cache and go back to it, reset and unbound, when they are destroyed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::connection {

class Connection;

// A blob argument, bound as bytes rather than text.
struct BlobArg {
  std::string_view bytes;
};

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds positional parameter ?index (1-based).
  SQLiteResult<void> bind(int index, std::int64_t value);
  SQLiteResult<void> bind(int index, int value) { return bind(index, std::int64_t{value}); }
  SQLiteResult<void> bind(int index, double value);
  SQLiteResult<void> bind(int index, std::string_view text);
  SQLiteResult<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  SQLiteResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  SQLiteResult<void> bind(int index, BlobArg blob);
  SQLiteResult<void> bind(int index, std::nullptr_t);
  SQLiteResult<void> bind(int index, const std::optional<std::string>& text);

  // Binds ?1..?n in order.
  template <class... A>
  SQLiteResult<void> bind_all(const A&... args) {
    int index = 0;
    SQLiteResult<void> result;
    ((result = result ? bind(++index, args) : result), ...);
    return result;
  }

  // Advances: true when a row is available, false when the statement is done.
  SQLiteResult<bool> step();
  // Ends the current run so that the statement can be stepped again; bindings stay.
  void reset();
  // Runs to completion (rows are discarded); returns the number of rows changed.
  SQLiteResult<std::int64_t> execute();

  int column_count() const;
  int column_type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  bool column_is_null(int column) const { return column_type(column) == SQLITE_NULL; }
  // Checked reads: a value of another storage class is a statement failure.
  SQLiteResult<std::int64_t> read_int64(int column) const;
  // A REAL column; INTEGER values are widened, as SQLite stores whole reals as integers.
  SQLiteResult<double> read_double(int column) const;
  SQLiteResult<std::string> read_text(int column) const;
  // The TEXT column without a copy: valid until the next step or reset.
  SQLiteResult<std::string_view> read_text_view(int column) const;
  // NULL reads as none; any other storage class than TEXT fails.
  SQLiteResult<std::optional<std::string>> read_optional_text(int column) const;
  // The raw bytes of a BLOB (or TEXT) column.
  std::string read_blob(int column) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, std::string sql)
      : owner_(owner), stmt_(stmt), sql_(std::move(sql)) {}
  SQLiteResult<void> check_bind(int rc) const;
  SQLiteError column_type_error(int column, const char* wanted) const;
  void release();

  Connection* owner_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string sql_;
};

}  // namespace zoq_storage::sqlite::connection
