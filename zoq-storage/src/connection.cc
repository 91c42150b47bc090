#include "zoq-storage/connection.h"

#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "zoq-core/temp_dir.h"

namespace zoq_storage::sqlite::connection {

namespace {

// SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX
constexpr int kOpenFlags = 0x8046;
static_assert(kOpenFlags ==
              (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
constexpr int kBusyTimeoutMs = 5000;

// Wipes the key text before its memory goes back to the allocator.
void wipe_and_delete(const std::string* key) {
  auto* s = const_cast<std::string*>(key);
  if (!s->empty()) explicit_bzero(s->data(), s->size());
  delete s;
}

// SQLite's temporary and spill files go to the private folder, never the shared /tmp.
// The directory is process-wide in SQLite, so it is set once before the first open.
SQLiteResult<void> ensure_temp_directory() {
  static std::mutex mu;
  static bool done = false;
  std::lock_guard lock(mu);
  if (done) return {};
  auto dir = zoq_core::temp_dir::process_temp_dir();
  if (!dir) {
    return std::unexpected(SQLiteError::io("cannot prepare the private temporary folder: " + dir.error().display()));
  }
  sqlite3_temp_directory = sqlite3_mprintf("%s", (*dir)->dir().c_str());
  if (!sqlite3_temp_directory) return std::unexpected(SQLiteError::io("cannot allocate the temporary folder name"));
  done = true;
  return {};
}

std::string pragma_text(std::string_view name, std::string_view value) {
  std::string literal = "'";
  for (char c : value) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  literal += '\'';
  return fmt::format("PRAGMA {} = {}", name, literal);
}

// Runs a pragma and steps through whatever rows it returns (journal_mode returns one).
SQLiteResult<void> set_pragma(Connection& conn, std::string_view name, std::string_view value) {
  auto stmt = conn.prepare(pragma_text(name, value));
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto done = stmt->execute();
  if (!done) return std::unexpected(std::move(done.error()));
  return {};
}

}  // namespace

std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

std::shared_ptr<const std::string> ConnectionSpec::share_key(std::string_view key) {
  return std::shared_ptr<const std::string>(new std::string(key), &wipe_and_delete);
}

SQLiteResult<std::unique_ptr<Connection>> ConnectionSpec::open(bool set_journal_mode) const {
  const std::string& native = path.native();
  if (const auto nul = native.find('\0'); nul != std::string::npos) {
    return std::unexpected(SQLiteError::sqlite(DriverError{
        SQLITE_MISUSE, SQLITE_MISUSE, fmt::format("nul byte found in database path at position {}", nul)}));
  }
  if (auto t = ensure_temp_directory(); !t) return std::unexpected(std::move(t.error()));

  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(native.c_str(), &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    DriverError error{rc, db ? sqlite3_extended_errcode(db) : rc,
                      db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    return std::unexpected(SQLiteError::sqlite(std::move(error)));
  }
  std::unique_ptr<Connection> conn(new Connection(db));

  // SQLCipher reports a failed page decryption (a wrong or missing key) on stderr besides
  // returning SQLITE_NOTADB; the caller gets the error value, so the log stays silent.
  if (auto r = conn->execute_batch("PRAGMA cipher_log_level = NONE"); !r) return std::unexpected(std::move(r.error()));

  if (key) {
    if (key->empty()) return std::unexpected(SQLiteError::empty_encryption_key());
    // The same bytes `PRAGMA key = '<key>'` would hand to the codec, without the key ever
    // appearing in statement text.
    const int krc = sqlite3_key_v2(db, "main", key->data(), static_cast<int>(key->size()));
    if (krc != SQLITE_OK) return std::unexpected(SQLiteError::sqlite(conn->driver_error(krc)));
  }
  if (set_journal_mode) {
    if (auto r = set_pragma(*conn, "journal_mode", "WAL"); !r) return std::unexpected(std::move(r.error()));
  }
  if (const int brc = sqlite3_busy_timeout(db, kBusyTimeoutMs); brc != SQLITE_OK) {
    return std::unexpected(SQLiteError::sqlite(conn->driver_error(brc)));
  }
  if (auto r = set_pragma(*conn, "synchronous", "NORMAL"); !r) return std::unexpected(std::move(r.error()));
  if (auto r = set_pragma(*conn, "foreign_keys", "ON"); !r) return std::unexpected(std::move(r.error()));
  return conn;
}

Connection::~Connection() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  sqlite3_close_v2(db_);
}

DriverError Connection::driver_error(int rc) const {
  const char* msg = sqlite3_errmsg(db_);
  const int extended = sqlite3_extended_errcode(db_);
  DriverError e{rc & 0xff, extended, msg ? msg : ""};
  if (e.message.empty() || e.message == "not an error") e.message = sqlite3_errstr(rc);
  return e;
}

// A text of one statement runs through the statement cache: transaction and savepoint
// statements come with every write and every statement transaction, and compiling them each
// time costs more than running them.
SQLiteResult<void> Connection::execute_batch(std::string_view sql) {
  bool single = false;
  for (const auto& entry : cache_) single = single || entry.first == sql;
  if (!single) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail) ==
            SQLITE_OK &&
        stmt) {
      single = true;
      for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') single = false;
      }
      if (single) {
        give_back(std::string(sql), stmt);
      } else {
        sqlite3_finalize(stmt);
      }
    }
  }
  if (single) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto ran = stmt->execute();
    if (!ran) return std::unexpected(std::move(ran.error()));
    return {};
  }
  // Several statements, or one that does not compile: SQLite's own batch runner (and its
  // error).
  const std::string text(sql);
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &err);
  if (rc == SQLITE_OK) return {};
  DriverError e{rc & 0xff, sqlite3_extended_errcode(db_), err ? err : sqlite3_errstr(rc)};
  sqlite3_free(err);
  return std::unexpected(SQLiteError::sqlite(std::move(e)));
}

SQLiteResult<Statement> Connection::prepare(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->first == sql) {
      Statement s(this, it->second, std::move(it->first));
      cache_.erase(it);
      return s;
    }
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return std::unexpected(SQLiteError::sqlite(driver_error(rc)));
  if (!stmt) {
    return std::unexpected(SQLiteError::sqlite(DriverError{SQLITE_MISUSE, SQLITE_MISUSE, "statement text holds no statement"}));
  }
  // One statement per prepare: trailing statements would be silently skipped otherwise.
  for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
    if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != ';') {
      sqlite3_finalize(stmt);
      return std::unexpected(SQLiteError::sqlite(
          DriverError{SQLITE_MISUSE, SQLITE_MISUSE, "multiple statements provided to a single prepare"}));
    }
  }
  return Statement(this, stmt, std::string(sql));
}

void Connection::give_back(std::string sql, sqlite3_stmt* stmt) {
  cache_.emplace_front(std::move(sql), stmt);
  while (cache_.size() > kStatementCacheCapacity) {
    sqlite3_finalize(cache_.back().second);
    cache_.pop_back();
  }
}

bool Connection::is_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

int Connection::transaction_state(const char* schema) const { return sqlite3_txn_state(db_, schema); }

}  // namespace zoq_storage::sqlite::connection
