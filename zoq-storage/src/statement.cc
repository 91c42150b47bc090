#include "zoq-storage/statement.h"

#include <fmt/format.h>

#include "zoq-storage/connection.h"

namespace zoq_storage::sqlite::connection {

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      sql_(std::move(other.sql_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    sql_ = std::move(other.sql_);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (owner_) {
    owner_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  owner_ = nullptr;
}

SQLiteResult<void> Statement::check_bind(int rc) const {
  if (rc == SQLITE_OK) return {};
  if (rc == SQLITE_RANGE) {
    return std::unexpected(SQLiteError::sqlite(
        DriverError{rc, rc, fmt::format("bind index out of range for statement with {} parameters",
                                        sqlite3_bind_parameter_count(stmt_))}));
  }
  return std::unexpected(SQLiteError::sqlite(owner_->driver_error(rc)));
}

SQLiteResult<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}
SQLiteResult<void> Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}
SQLiteResult<void> Statement::bind(int index, std::string_view text) {
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                        SQLITE_UTF8));
}
SQLiteResult<void> Statement::bind(int index, BlobArg blob) {
  return check_bind(
      sqlite3_bind_blob64(stmt_, index, blob.bytes.data(), blob.bytes.size(), SQLITE_TRANSIENT));
}
SQLiteResult<void> Statement::bind(int index, std::nullptr_t) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}
SQLiteResult<void> Statement::bind(int index, const std::optional<std::string>& text) {
  if (!text) return bind(index, nullptr);
  return bind(index, std::string_view(*text));
}

SQLiteResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  auto error = owner_->driver_error(rc);
  // Leave the statement ready for another run; the error above was read first.
  sqlite3_reset(stmt_);
  return std::unexpected(SQLiteError::sqlite(std::move(error)));
}

void Statement::reset() { sqlite3_reset(stmt_); }

SQLiteResult<std::int64_t> Statement::execute() {
  for (;;) {
    auto r = step();
    if (!r) return std::unexpected(std::move(r.error()));
    if (!*r) break;
  }
  return static_cast<std::int64_t>(sqlite3_changes64(owner_->raw()));
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }

SQLiteError Statement::column_type_error(int column, const char* wanted) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return SQLiteError::sqlite(DriverError{
      SQLITE_MISMATCH, SQLITE_MISMATCH,
      fmt::format("invalid column type {} at index {} ({}), expected {}",
                  storage_class_name(column_type(column)), column, name ? name : "?", wanted)});
}

SQLiteResult<std::int64_t> Statement::read_int64(int column) const {
  if (column_type(column) != SQLITE_INTEGER) return std::unexpected(column_type_error(column, "Integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

SQLiteResult<double> Statement::read_double(int column) const {
  const int type = column_type(column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(column_type_error(column, "Real"));
  return sqlite3_column_double(stmt_, column);
}

SQLiteResult<std::string> Statement::read_text(int column) const {
  if (column_type(column) != SQLITE_TEXT) return std::unexpected(column_type_error(column, "Text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  return std::string(p ? p : "", static_cast<std::size_t>(n));
}

SQLiteResult<std::string_view> Statement::read_text_view(int column) const {
  if (column_type(column) != SQLITE_TEXT) return std::unexpected(column_type_error(column, "Text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

SQLiteResult<std::optional<std::string>> Statement::read_optional_text(int column) const {
  if (column_type(column) == SQLITE_NULL) return std::optional<std::string>();
  auto t = read_text(column);
  if (!t) return std::unexpected(std::move(t.error()));
  return std::optional<std::string>(std::move(*t));
}

std::string Statement::read_blob(int column) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  const int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(p, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace zoq_storage::sqlite::connection
