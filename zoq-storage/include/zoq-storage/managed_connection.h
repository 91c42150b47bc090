// The engine's one handle on its database: a pool of connections shared by every store, the
// session transaction (one explicit transaction during which every operation of every copy
// runs on the connection that holds it, aborted by its first failure), savepoints in it,
// and a monitor connection whose data version reveals commits made by other connections.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zoq-storage/connection.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::connection {

class ConnectionPool;

// A connection checked out of the pool; dropping it gives the connection back (rolled back
// first when it was left inside a transaction).
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection() { release(); }

  // The connection, or nullptr once it was taken away.
  Connection* get() const { return conn_.get(); }
  // Takes the connection out of the pool's care: it no longer counts as open.
  std::unique_ptr<Connection> take();

 private:
  void release();
  std::shared_ptr<ConnectionPool> pool_;
  std::unique_ptr<Connection> conn_;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  ConnectionPool(ConnectionSpec spec, std::size_t max_connections, std::unique_ptr<Connection> first);

  // An idle connection (most recently returned first), else a new one while fewer than the
  // maximum exist, else waits for one to come back.
  SQLiteResult<PooledConnection> checkout();

  const ConnectionSpec& spec() const { return spec_; }
  std::size_t max_connections() const { return max_connections_; }
  std::size_t open_count() const;
  std::size_t idle_count() const;

 private:
  friend class PooledConnection;
  void give_back(std::unique_ptr<Connection> conn);
  void forget_one();

  const ConnectionSpec spec_;
  const std::size_t max_connections_;
  mutable std::mutex state_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t open_count_ = 0;
};

// What every copy of one ManagedConnection shares besides the pool. Lock order: the
// cleanup mutex alone (released before anything else), then `gate`, then `transaction_mu`,
// then the pool's lock or `abort_mu`; `monitor_mu` is taken alone.
struct SessionState {
  std::mutex cleanup_mu;
  std::optional<std::string> pending_cleanup_failure;
  std::shared_mutex gate;
  std::mutex transaction_mu;
  std::optional<PooledConnection> transaction;
  // Moves (under `transaction_mu`) whenever a session transaction begins or ends or rolls
  // back to a savepoint: state read or written inside the transaction is certain to be
  // current only while the generation it was seen under still holds.
  std::uint64_t transaction_generation = 0;
  // Moves whenever persisted index metadata is removed through this session: stored
  // revisions start again after a removal, so they alone cannot tell two builds apart.
  std::atomic<std::uint64_t> index_metadata_epoch{0};
  std::mutex abort_mu;
  std::optional<std::string> abort_reason;
  std::mutex monitor_mu;
  std::unique_ptr<Connection> monitor;

  std::optional<std::string> take_cleanup_failure();
  std::optional<std::string> abort_reason_copy();
  // Keeps the first failure of a session transaction; later ones are not recorded.
  void record_abort(std::string text);
  void clear_abort();
};

class ManagedConnection {
 public:
  // Opens the database without a key / with a SQLCipher key; the pool maximum follows the
  // machine's hardware threads.
  static SQLiteResult<ManagedConnection> open(const std::filesystem::path& path);
  static SQLiteResult<ManagedConnection> open_encrypted(const std::filesystem::path& path,
                                                        std::string_view key);
  static SQLiteResult<ManagedConnection> from_spec(ConnectionSpec spec, std::size_t max_connections);
  // Twice the hardware threads, at least 4, at most 32; 4 when unknown (0).
  static std::size_t default_max_connections(unsigned hardware_threads);

  // Runs `op(Connection&)`, which returns SQLiteResult<T>, on the session transaction's
  // connection while one is active, else on a pooled connection. Inside a session
  // transaction the first failure aborts it. `op` must not call back into this session.
  template <class F>
  std::invoke_result_t<F&, Connection&> with(F&& op) const;
  template <class F>
  std::invoke_result_t<F&, Connection&> with_mut(F&& op) const {
    return with(std::forward<F>(op));
  }

  // Session transaction: BEGIN IMMEDIATE / BEGIN DEFERRED, then COMMIT or ROLLBACK. A COMMIT
  // of an aborted transaction rolls back and reports the first failure.
  SQLiteResult<void> begin_transaction_with(std::string_view begin_sql) const;
  SQLiteResult<void> finish_transaction(std::string_view end_sql) const;
  SQLiteResult<void> savepoint(std::string_view name) const;
  SQLiteResult<void> release_savepoint(std::string_view name) const;
  SQLiteResult<void> rollback_to_savepoint(std::string_view name) const;
  bool in_transaction() const;
  // The generation of the active session transaction, or none outside one.
  std::optional<std::uint64_t> transaction_generation() const;
  std::uint64_t index_metadata_epoch() const { return session_->index_metadata_epoch.load(); }
  void note_index_metadata_removed() const { session_->index_metadata_epoch.fetch_add(1); }
  SQLiteResult<bool> transaction_has_written() const;
  SQLiteResult<void> pin_transaction_snapshot() const;

  // PRAGMA data_version of the monitor connection: changes whenever another connection
  // (of this process or another) commits.
  SQLiteResult<std::optional<std::uint64_t>> data_version() const;
  bool data_version_monitor_is_nonblocking() const { return true; }

  // Leaves a failure of cleanup work that had no caller to report to (a guard's rollback
  // in a destructor) for the next operation of the session, which reports it once.
  void defer_cleanup_failure(std::string message) const;

  const std::shared_ptr<ConnectionPool>& pool() const { return pool_; }
  const std::shared_ptr<SessionState>& session() const { return session_; }

 private:
  ManagedConnection(std::shared_ptr<ConnectionPool> pool, std::shared_ptr<SessionState> session)
      : pool_(std::move(pool)), session_(std::move(session)) {}
  SQLiteResult<void> run_savepoint_statement(const std::string& sql) const;

  std::shared_ptr<ConnectionPool> pool_;
  std::shared_ptr<SessionState> session_;
};

template <class F>
std::invoke_result_t<F&, Connection&> ManagedConnection::with(F&& op) const {
  if (auto pending = session_->take_cleanup_failure()) {
    return std::unexpected(SQLiteError::session_cleanup_failed(std::move(*pending)));
  }
  std::shared_lock gate(session_->gate);
  std::unique_lock slot(session_->transaction_mu);
  if (!session_->transaction) {
    slot.unlock();
    auto pooled = pool_->checkout();
    if (!pooled) return std::unexpected(std::move(pooled.error()));
    Connection* conn = pooled->get();
    if (!conn) return std::unexpected(SQLiteError::missing_checked_out_connection());
    return op(*conn);
  }
  if (auto reason = session_->abort_reason_copy()) {
    return std::unexpected(SQLiteError::transaction_aborted(std::move(*reason)));
  }
  Connection* conn = session_->transaction->get();
  if (!conn) return std::unexpected(SQLiteError::missing_checked_out_connection());
  auto result = op(*conn);
  if (!result) session_->record_abort(result.error().display());
  return result;
}

}  // namespace zoq_storage::sqlite::connection
