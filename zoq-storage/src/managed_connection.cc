#include "zoq-storage/managed_connection.h"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace zoq_storage::sqlite::connection {

// ---- PooledConnection ----

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

std::unique_ptr<Connection> PooledConnection::take() {
  if (conn_ && pool_) pool_->forget_one();
  return std::move(conn_);
}

void PooledConnection::release() {
  if (conn_ && pool_) pool_->give_back(std::move(conn_));
  conn_.reset();
}

// ---- ConnectionPool ----

ConnectionPool::ConnectionPool(ConnectionSpec spec, std::size_t max_connections,
                               std::unique_ptr<Connection> first)
    : spec_(std::move(spec)), max_connections_(max_connections) {
  if (first) {
    idle_.push_back(std::move(first));
    open_count_ = 1;
  }
}

SQLiteResult<PooledConnection> ConnectionPool::checkout() {
  std::unique_lock lock(state_);
  for (;;) {
    if (!idle_.empty()) {
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      return PooledConnection(shared_from_this(), std::move(conn));
    }
    if (open_count_ < max_connections_) {
      ++open_count_;  // the slot is reserved before the open, outside the lock
      lock.unlock();
      auto conn = spec_.open(false);
      if (!conn) {
        forget_one();
        return std::unexpected(std::move(conn.error()));
      }
      return PooledConnection(shared_from_this(), std::move(*conn));
    }
    available_.wait(lock);
  }
}

void ConnectionPool::forget_one() {
  {
    std::lock_guard lock(state_);
    --open_count_;
  }
  available_.notify_one();
}

void ConnectionPool::give_back(std::unique_ptr<Connection> conn) {
  if (!conn->is_autocommit() && !conn->execute_batch("ROLLBACK")) {
    // A connection whose transaction cannot be ended is of no use to anyone: closing it
    // ends the transaction, and its slot goes to the next waiter.
    conn.reset();
    forget_one();
    return;
  }
  {
    std::lock_guard lock(state_);
    idle_.push_back(std::move(conn));
  }
  available_.notify_one();
}

std::size_t ConnectionPool::open_count() const {
  std::lock_guard lock(state_);
  return open_count_;
}

std::size_t ConnectionPool::idle_count() const {
  std::lock_guard lock(state_);
  return idle_.size();
}

// ---- SessionState ----

std::optional<std::string> SessionState::take_cleanup_failure() {
  std::lock_guard lock(cleanup_mu);
  return std::exchange(pending_cleanup_failure, std::nullopt);
}

std::optional<std::string> SessionState::abort_reason_copy() {
  std::lock_guard lock(abort_mu);
  return abort_reason;
}

void SessionState::record_abort(std::string text) {
  std::lock_guard lock(abort_mu);
  if (!abort_reason) abort_reason = std::move(text);
}

void SessionState::clear_abort() {
  std::lock_guard lock(abort_mu);
  abort_reason.reset();
}

// ---- ManagedConnection ----

std::size_t ManagedConnection::default_max_connections(unsigned hardware_threads) {
  if (hardware_threads == 0) return 4;
  return std::clamp<std::size_t>(std::size_t{hardware_threads} * 2, 4, 32);
}

SQLiteResult<ManagedConnection> ManagedConnection::open(const std::filesystem::path& path) {
  return from_spec(ConnectionSpec{path, nullptr},
                   default_max_connections(std::thread::hardware_concurrency()));
}

SQLiteResult<ManagedConnection> ManagedConnection::open_encrypted(const std::filesystem::path& path,
                                                                  std::string_view key) {
  return from_spec(ConnectionSpec{path, ConnectionSpec::share_key(key)},
                   default_max_connections(std::thread::hardware_concurrency()));
}

SQLiteResult<ManagedConnection> ManagedConnection::from_spec(ConnectionSpec spec,
                                                             std::size_t max_connections) {
  auto first = spec.open(true);
  if (!first) return std::unexpected(std::move(first.error()));
  auto pool = std::make_shared<ConnectionPool>(std::move(spec), std::max<std::size_t>(max_connections, 1),
                                               std::move(*first));
  return ManagedConnection(std::move(pool), std::make_shared<SessionState>());
}

SQLiteResult<void> ManagedConnection::begin_transaction_with(std::string_view begin_sql) const {
  if (auto pending = session_->take_cleanup_failure()) {
    return std::unexpected(SQLiteError::session_cleanup_failed(std::move(*pending)));
  }
  std::unique_lock gate(session_->gate);
  std::lock_guard slot(session_->transaction_mu);
  if (session_->transaction) return std::unexpected(SQLiteError::transaction_already_active());
  auto pooled = pool_->checkout();
  if (!pooled) return std::unexpected(std::move(pooled.error()));
  if (!pooled->get()) return std::unexpected(SQLiteError::missing_checked_out_connection());
  if (auto r = pooled->get()->execute_batch(begin_sql); !r) return r;  // connection goes back
  session_->clear_abort();
  session_->transaction.emplace(std::move(*pooled));
  ++session_->transaction_generation;
  return {};
}

SQLiteResult<void> ManagedConnection::finish_transaction(std::string_view end_sql) const {
  std::unique_lock gate(session_->gate);
  std::lock_guard slot(session_->transaction_mu);
  if (!session_->transaction) return std::unexpected(SQLiteError::no_active_transaction());
  Connection* conn = session_->transaction->get();
  if (!conn) return std::unexpected(SQLiteError::missing_checked_out_connection());

  SQLiteResult<void> result;
  auto reason = session_->abort_reason_copy();
  if (end_sql == "COMMIT" && reason) {
    auto rolled_back = conn->execute_batch("ROLLBACK");
    result = rolled_back ? SQLiteResult<void>(std::unexpected(SQLiteError::transaction_aborted(std::move(*reason))))
                         : rolled_back;
  } else {
    result = conn->execute_batch(end_sql);
  }
  // Whatever the statement's outcome, the session transaction is over; a connection still
  // inside a transaction is rolled back (or discarded) as it goes back to the pool.
  {
    PooledConnection ended = std::move(*session_->transaction);
    session_->transaction.reset();
  }
  ++session_->transaction_generation;
  session_->clear_abort();
  return result;
}

SQLiteResult<void> ManagedConnection::run_savepoint_statement(const std::string& sql) const {
  if (auto pending = session_->take_cleanup_failure()) {
    return std::unexpected(SQLiteError::session_cleanup_failed(std::move(*pending)));
  }
  std::shared_lock gate(session_->gate);
  std::lock_guard slot(session_->transaction_mu);
  if (!session_->transaction) return std::unexpected(SQLiteError::no_active_transaction());
  Connection* conn = session_->transaction->get();
  if (!conn) return std::unexpected(SQLiteError::missing_checked_out_connection());
  return conn->execute_batch(sql);
}

SQLiteResult<void> ManagedConnection::savepoint(std::string_view name) const {
  return run_savepoint_statement("SAVEPOINT " + quote_identifier(name));
}

SQLiteResult<void> ManagedConnection::release_savepoint(std::string_view name) const {
  return run_savepoint_statement("RELEASE SAVEPOINT " + quote_identifier(name));
}

SQLiteResult<void> ManagedConnection::rollback_to_savepoint(std::string_view name) const {
  auto result = run_savepoint_statement("ROLLBACK TO SAVEPOINT " + quote_identifier(name));
  {
    // Whether or not the statement got through, work seen since the savepoint may be gone.
    std::shared_lock gate(session_->gate);
    std::lock_guard slot(session_->transaction_mu);
    ++session_->transaction_generation;
  }
  // The failure that aborted the transaction was undone with the savepoint's work.
  if (result) session_->clear_abort();
  return result;
}

std::optional<std::uint64_t> ManagedConnection::transaction_generation() const {
  std::shared_lock gate(session_->gate);
  std::lock_guard slot(session_->transaction_mu);
  if (!session_->transaction) return std::nullopt;
  return session_->transaction_generation;
}

bool ManagedConnection::in_transaction() const {
  std::shared_lock gate(session_->gate);
  std::lock_guard slot(session_->transaction_mu);
  return session_->transaction.has_value();
}

SQLiteResult<bool> ManagedConnection::transaction_has_written() const {
  std::shared_lock gate(session_->gate);
  std::lock_guard slot(session_->transaction_mu);
  if (!session_->transaction) return std::unexpected(SQLiteError::no_active_transaction());
  Connection* conn = session_->transaction->get();
  if (!conn) return std::unexpected(SQLiteError::missing_checked_out_connection());
  const int state = conn->transaction_state("main");
  if (state < 0) return std::unexpected(SQLiteError::sqlite(conn->driver_error(SQLITE_ERROR)));
  return state == SQLITE_TXN_WRITE;
}

SQLiteResult<void> ManagedConnection::pin_transaction_snapshot() const {
  return with([](Connection& conn) -> SQLiteResult<void> {
    if (conn.is_autocommit()) return std::unexpected(SQLiteError::no_active_transaction());
    auto stmt = conn.prepare("SELECT COUNT(*) FROM sqlite_schema");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    return {};
  });
}

SQLiteResult<std::optional<std::uint64_t>> ManagedConnection::data_version() const {
  std::lock_guard lock(session_->monitor_mu);
  if (!session_->monitor) {
    auto conn = pool_->spec().open(false);
    if (!conn) return std::unexpected(std::move(conn.error()));
    session_->monitor = std::move(*conn);
  }
  auto stmt = session_->monitor->prepare("PRAGMA data_version");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) {
    return std::unexpected(SQLiteError::sqlite(
        DriverError{SQLITE_ERROR, SQLITE_ERROR, "PRAGMA data_version returned no row"}));
  }
  auto value = stmt->read_int64(0);
  if (!value) return std::unexpected(std::move(value.error()));
  if (*value < 0) {
    return std::unexpected(SQLiteError::storage_backend(
        fmt::format("SQLite returned a negative PRAGMA data_version: {}", *value)));
  }
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*value));
}

void ManagedConnection::defer_cleanup_failure(std::string message) const {
  std::lock_guard lock(session_->cleanup_mu);
  if (!session_->pending_cleanup_failure) session_->pending_cleanup_failure = std::move(message);
}

}  // namespace zoq_storage::sqlite::connection
