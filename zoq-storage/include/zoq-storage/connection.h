// One configured SQLite (SQLCipher) connection to the engine's database file, and the
// specification every connection of one database is opened from. A connection is used by
// one thread at a time and keeps a cache of up to 16 prepared statements.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/statement.h"

namespace zoq_storage::sqlite::connection {

class Connection;

// How every connection of one database is opened: the file and, for an encrypted database,
// the SQLCipher key text. The key is copied once, wiped when the last holder lets go, and
// never logged, shown or put into SQL text.
struct ConnectionSpec {
  std::filesystem::path path;
  std::shared_ptr<const std::string> key;

  static std::shared_ptr<const std::string> share_key(std::string_view key);

  // Opens and configures one connection; only the first connection of a database sets the
  // journal mode (it is a property of the file).
  SQLiteResult<std::unique_ptr<Connection>> open(bool set_journal_mode) const;
};

class Connection {
 public:
  static constexpr std::size_t kStatementCacheCapacity = 16;

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a batch of statements separated by semicolons; rows are discarded.
  SQLiteResult<void> execute_batch(std::string_view sql);
  // A prepared statement for one SQL statement, from the cache when it was used before.
  SQLiteResult<Statement> prepare(std::string_view sql);
  // Prepares, binds ?1..?n and runs to completion; returns the number of changed rows.
  template <class... A>
  SQLiteResult<std::int64_t> execute(std::string_view sql, const A&... args) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto b = stmt->bind_all(args...); !b) return std::unexpected(std::move(b.error()));
    return stmt->execute();
  }

  // SQLite's autocommit flag: false while a transaction is open on this connection.
  bool is_autocommit() const;
  // sqlite3_txn_state of one schema (SQLITE_TXN_NONE, _READ or _WRITE), or -1.
  int transaction_state(const char* schema) const;

  // The driver's current error, for a result code `rc` returned by a call on this handle.
  DriverError driver_error(int rc) const;
  sqlite3* raw() const { return db_; }
  std::size_t cached_statements() const { return cache_.size(); }

 private:
  friend struct ConnectionSpec;
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  // Takes a statement back into the cache (most recent first), finalizing what falls out.
  void give_back(std::string sql, sqlite3_stmt* stmt);

  sqlite3* db_ = nullptr;
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;
};

// Quotes a name as an SQL identifier: a double quote, the name with every double quote
// doubled, a double quote.
std::string quote_identifier(std::string_view name);

}  // namespace zoq_storage::sqlite::connection
