// Transaction control of one engine handle: the six transaction statements over the storage
// transaction and its savepoints, the frames that restore the session and the catalog mirror
// on rollback, and the recovery after a failed storage COMMIT or ROLLBACK.
#include <fmt/format.h>

#include "engine_open/data_version_scope.h"
#include "zoq-engine/engine.h"
#include "zoq-storage/statement.h"

namespace zoq_engine {

namespace engine_transactions {

std::string panic_description(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s;
  } catch (...) {
  }
  return "<non-string panic payload>";
}

}  // namespace engine_transactions

namespace {

SQLError storage_failure(std::string_view label, const StorageBackendError& e) {
  return SQLError::internal(fmt::format("{} failed in storage backend: {}", label, e.display()));
}

std::string join_notes(const std::vector<std::string>& notes) {
  std::string out;
  for (const auto& n : notes) {
    if (!out.empty()) out += "; ";
    out += n;
  }
  return out;
}

}  // namespace

std::size_t Engine::transaction_depth() {
  std::lock_guard lock(session.transaction_frames_mu);
  return session.transaction_frames.size();
}

SQLResult<void> Engine::begin() { return run_transaction_statement(zoq_sql::ast::TransactionStmt::Begin{}); }
SQLResult<void> Engine::commit() { return run_transaction_statement(zoq_sql::ast::TransactionStmt::Commit{}); }
SQLResult<void> Engine::rollback() { return run_transaction_statement(zoq_sql::ast::TransactionStmt::Rollback{}); }

SQLResult<void> Engine::begin_implicit_statement_transaction(bool read_only) {
  ExecutionGuard guard(query_runtime.execution_lock);
  std::lock_guard lock(session.transaction_frames_mu);
  if (!session.transaction_frames.empty()) {
    return std::unexpected(SQLError::internal("implicit statement transaction started inside an explicit transaction"));
  }
  return begin_transaction_frame(session.transaction_frames, read_only);
}

SQLResult<void> Engine::run_transaction_statement(const zoq_sql::ast::TransactionStmt& stmt) {
  using T = zoq_sql::ast::TransactionStmt;
  ExecutionGuard guard(query_runtime.execution_lock);
  std::lock_guard lock(session.transaction_frames_mu);
  auto& frames = session.transaction_frames;
  const auto& backend = *storage.backend;
  return std::visit(
      [&](const auto& node) -> SQLResult<void> {
        using N = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<N, T::Begin>) {
          return begin_transaction_frame(frames, false);
        } else if constexpr (std::is_same_v<N, T::Commit>) {
          return commit_transaction_frame(frames);
        } else if constexpr (std::is_same_v<N, T::Rollback>) {
          return rollback_transaction_frame(frames);
        } else if constexpr (std::is_same_v<N, T::Savepoint>) {
          if (frames.empty()) return std::unexpected(SQLError::internal("SAVEPOINT outside a transaction"));
          SessionStateSnapshot snap = snapshot_session_state();
          if (auto r = backend.savepoint(node.name); !r) return std::unexpected(storage_failure("SAVEPOINT", r.error()));
          auto& f = frames.back();
          f.savepoint_sessions[node.name] = std::move(snap);
          f.savepoint_dirty[node.name] = epochs.pending_flags();
          f.savepoints.insert(node.name);
          return {};
        } else if constexpr (std::is_same_v<N, T::ReleaseSavepoint>) {
          if (frames.empty()) return std::unexpected(SQLError::internal("RELEASE SAVEPOINT outside a transaction"));
          if (auto r = backend.release_savepoint(node.name); !r) {
            return std::unexpected(storage_failure("RELEASE SAVEPOINT", r.error()));
          }
          auto& f = frames.back();
          f.savepoints.erase(node.name);
          f.savepoint_sessions.erase(node.name);
          f.savepoint_dirty.erase(node.name);
          return {};
        } else {
          if (frames.empty()) return std::unexpected(SQLError::internal("ROLLBACK TO SAVEPOINT outside a transaction"));
          auto& f = frames.back();
          if (!f.savepoints.contains(node.name)) {
            return std::unexpected(SQLError::internal(fmt::format("savepoint `{}` not found", node.name)));
          }
          if (auto r = backend.rollback_to_savepoint(node.name); !r) {
            return std::unexpected(storage_failure("ROLLBACK TO SAVEPOINT", r.error()));
          }
          if (auto it = f.savepoint_dirty.find(node.name); it != f.savepoint_dirty.end()) {
            epochs.set_pending_flags(it->second);
          }
          std::vector<std::string> notes;
          restore_after_storage_rollback(notes);
          if (auto it = f.savepoint_sessions.find(node.name); it != f.savepoint_sessions.end()) {
            restore_session_state(it->second);
          }
          if (!notes.empty()) {
            return std::unexpected(SQLError::internal(
                "ROLLBACK TO SAVEPOINT completed but engine state restoration failed: " + join_notes(notes)));
          }
          return {};
        }
      },
      stmt.node);
}

SQLResult<void> Engine::begin_transaction_frame(std::vector<TransactionFrame>& frames, bool read_only) {
  SessionStateSnapshot snap = snapshot_session_state();
  const auto& backend = *storage.backend;
  if (!frames.empty()) {
    std::string name = fmt::format("__zoq_nested_tx_{}", frames.size());
    if (auto r = backend.savepoint(name); !r) return std::unexpected(storage_failure("nested BEGIN savepoint", r.error()));
    frames.push_back(TransactionFrame{std::move(name), {}, std::move(snap), {}, {}, read_only, epochs.pending_flags()});
    return {};
  }
  if (auto r = read_only ? backend.begin_read_transaction() : backend.begin_transaction(); !r) {
    return std::unexpected(storage_failure(read_only ? "BEGIN DEFERRED" : "BEGIN", r.error()));
  }
  if (auto refreshed = pinned_snapshot_refresh(); !refreshed) {
    std::vector<std::string> notes;
    if (auto rb = backend.rollback_transaction(); !rb) {
      notes.push_back(fmt::format("storage rollback: {}", rb.error().display()));
    } else {
      restore_after_storage_rollback(notes);
    }
    restore_session_state(snap);
    if (notes.empty()) return std::unexpected(std::move(refreshed.error()));
    return std::unexpected(SQLError::internal(fmt::format("{}; failed BEGIN refresh cleanup: {}",
                                                          refreshed.error().to_string(), join_notes(notes))));
  }
  frames.push_back(TransactionFrame{std::nullopt, {}, std::move(snap), {}, {}, read_only, epochs.pending_flags()});
  query_runtime.execution_lock.set_transaction_owner(std::this_thread::get_id());
  return {};
}

SQLResult<void> Engine::pinned_snapshot_refresh() {
  if (!storage.connection) return {};
  const auto& conn = *storage.connection;
  auto fail = [](const StorageBackendError& e) { return std::unexpected(storage_failure("BEGIN pinned snapshot refresh", e)); };
  std::optional<std::uint64_t> v2;
  bool stable = false;
  if (!conn.data_version_monitor_is_nonblocking()) {
    if (auto p = conn.pin_transaction_snapshot(); !p) return fail(StorageBackendError(std::move(p.error())));
  } else {
    // The statement's own look at its start serves as the first look when there was one:
    // the interval it opens only grows, so an equal second look still proves a stable pin.
    SQLiteResult<std::optional<std::uint64_t>> v1 = std::optional<std::uint64_t>{};
    if (auto seen = DataVersionScope::take_looked_version(*this)) {
      v1 = seen;
    } else {
      v1 = conn.data_version();
    }
    if (!v1) return fail(StorageBackendError(std::move(v1.error())));
    if (auto p = conn.pin_transaction_snapshot(); !p) return fail(StorageBackendError(std::move(p.error())));
    auto second = conn.data_version();
    if (!second) return fail(StorageBackendError(std::move(second.error())));
    v2 = *second;
    stable = v1->has_value() && v2.has_value() && **v1 == *v2;
  }
  const std::uint64_t catalog_epoch = epochs.table_catalog.shared_epoch->load(std::memory_order_acquire);
  const std::uint64_t registry_epoch = epochs.catalog_registries.shared_epoch->load(std::memory_order_acquire);
  bool reload = true;
  if (stable && *v2 == epochs.observed_data_version.load(std::memory_order_acquire)) {
    reload = !epochs.table_catalog.current() || !epochs.table_data.current() || !epochs.catalog_registries.current();
  }
  if (!reload) return {};
  clear_persistent_table_bindings_for_catalog_reload();
  if (auto r = reload_table_catalog(catalog_epoch); !r) return fail(r.error());
  if (auto r = refresh_table_data_cache(true); !r) return fail(r.error());
  if (auto r = reload_catalog_registries(registry_epoch); !r) return fail(r.error());
  if (stable) epochs.observed_data_version.store(*v2, std::memory_order_release);
  return {};
}

void Engine::restore_after_storage_rollback(std::vector<std::string>& notes) {
  if (auto r = reload_persistent_value_indexes(); !r) notes.push_back(fmt::format("btree restore: {}", r.error().display()));
  clear_persistent_table_bindings_for_catalog_reload();
  if (auto r = reload_table_catalog(epochs.table_catalog.shared_epoch->load(std::memory_order_acquire)); !r) {
    notes.push_back(fmt::format("table catalog restore: {}", r.error().display()));
  } else {
    epochs.table_catalog.pending.store(false);
  }
  if (auto r = reload_catalog_registries(epochs.catalog_registries.shared_epoch->load(std::memory_order_acquire)); !r) {
    notes.push_back(fmt::format("registry restore: {}", r.error().display()));
  } else {
    epochs.catalog_registries.pending.store(false);
  }
}

// The data version of the connection that holds the session transaction (or of a pooled one
// outside it), with the connection's address. A connection's own commits never move its data
// version; only other connections' commits do.
std::optional<std::pair<const void*, std::uint64_t>> Engine::writer_data_version() const {
  using zoq_storage::sqlite::connection::Connection;
  if (!storage.connection) return std::nullopt;
  auto r = storage.connection->with([](Connection& c) -> SQLiteResult<std::pair<const void*, std::uint64_t>> {
    auto stmt = c.prepare("PRAGMA data_version");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(SQLiteError::storage_backend("PRAGMA data_version returned no row"));
    auto v = stmt->read_int64(0);
    if (!v) return std::unexpected(std::move(v.error()));
    return std::pair<const void*, std::uint64_t>(&c, static_cast<std::uint64_t>(*v));
  });
  if (!r) return std::nullopt;
  return *r;
}

// After the engine's own commit the file's data version moved, but only by this engine's
// write when the writing connection saw no other commit since before COMMIT. In that case the
// mirror is current at the new version, and the next statement must not rebuild it.
void Engine::remember_local_commit_point(std::optional<std::pair<const void*, std::uint64_t>> before) {
  if (!before || !storage.connection) return;
  auto version = storage.connection->data_version();
  if (!version || !*version) return;
  auto after = writer_data_version();
  if (!after || after->first != before->first || after->second != before->second) return;
  epochs.observed_data_version.store(**version, std::memory_order_release);
}

SQLResult<void> Engine::commit_transaction_frame(std::vector<TransactionFrame>& frames) {
  if (frames.empty()) return std::unexpected(SQLError::internal("COMMIT without an open transaction"));
  const auto& backend = *storage.backend;
  TransactionFrame& f = frames.back();
  const bool root = frames.size() == 1;
  if (root && f.read_only && storage.connection) {
    std::optional<SQLError> violation;
    auto written = storage.connection->transaction_has_written();
    if (!written) {
      violation = SQLError::internal(
          fmt::format("inspect read-only transaction before COMMIT: {}", written.error().display()));
    } else if (*written) {
      violation = SQLError::internal("read-only SQL execution attempted to mutate persistent storage");
    }
    if (violation) {
      if (auto rb = rollback_transaction_frame(frames); !rb) {
        return std::unexpected(SQLError::internal(fmt::format("{}; read-only violation rollback also failed: {}",
                                                              violation->to_string(), rb.error().to_string())));
      }
      return std::unexpected(std::move(*violation));
    }
  }
  if (root) {
    const bool was_writer = !f.read_only;
    auto before = was_writer ? writer_data_version() : std::nullopt;
    if (auto r = backend.commit_transaction(); !r) {
      return std::unexpected(recover_failed_transaction_finish(frames, false, storage_failure("COMMIT", r.error())));
    }
    frames.pop_back();
    query_runtime.execution_lock.set_transaction_owner(std::nullopt);
    if (epochs.table_catalog.pending.load()) publish_table_catalog_changes();
    if (epochs.catalog_registries.pending.load()) publish_catalog_registry_changes();
    if (epochs.table_data.pending.load()) publish_table_data_changes();
    if (was_writer) remember_local_commit_point(before);
    return {};
  }
  if (auto r = backend.release_savepoint(*f.savepoint_name); !r) {
    return std::unexpected(
        recover_failed_transaction_finish(frames, true, storage_failure("nested COMMIT savepoint", r.error())));
  }
  frames.pop_back();
  return {};
}

SQLResult<void> Engine::rollback_transaction_frame(std::vector<TransactionFrame>& frames) {
  if (frames.empty()) return std::unexpected(SQLError::internal("ROLLBACK without an open transaction"));
  const auto& backend = *storage.backend;
  TransactionFrame& f = frames.back();
  if (frames.size() == 1) {
    if (auto r = backend.rollback_transaction(); !r) {
      return std::unexpected(recover_failed_transaction_finish(frames, false, storage_failure("ROLLBACK", r.error())));
    }
  } else {
    if (auto r = backend.rollback_to_savepoint(*f.savepoint_name); !r) {
      return std::unexpected(
          recover_failed_transaction_finish(frames, true, storage_failure("nested ROLLBACK savepoint", r.error())));
    }
    if (auto r = backend.release_savepoint(*f.savepoint_name); !r) {
      return std::unexpected(
          recover_failed_transaction_finish(frames, true, storage_failure("nested ROLLBACK release", r.error())));
    }
  }
  epochs.set_pending_flags(f.dirty_at_begin);
  std::vector<std::string> notes;
  restore_after_storage_rollback(notes);
  restore_session_state(f.session_snapshot);
  frames.pop_back();
  if (frames.empty()) query_runtime.execution_lock.set_transaction_owner(std::nullopt);
  if (!notes.empty()) {
    return std::unexpected(
        SQLError::internal("ROLLBACK completed but engine state restoration failed: " + join_notes(notes)));
  }
  return {};
}

SQLError Engine::recover_failed_transaction_finish(std::vector<TransactionFrame>& frames, bool rollback_storage,
                                                   SQLError incoming) {
  std::optional<SessionStateSnapshot> root_snapshot;
  TransactionDirtyState root_dirty;
  if (!frames.empty()) {
    root_snapshot = frames.front().session_snapshot;
    root_dirty = frames.front().dirty_at_begin;
  }
  std::vector<std::string> notes;
  if (rollback_storage) {
    if (auto r = storage.backend->rollback_transaction(); !r) {
      notes.push_back(fmt::format("storage rollback: {}", r.error().display()));
    }
  }
  frames.clear();
  query_runtime.execution_lock.set_transaction_owner(std::nullopt);
  epochs.set_pending_flags(root_dirty);
  restore_after_storage_rollback(notes);
  if (root_snapshot) restore_session_state(*root_snapshot);
  if (notes.empty()) return incoming;
  return SQLError::internal(fmt::format("{}; failed transaction cleanup: {}", incoming.to_string(), join_notes(notes)));
}

}  // namespace zoq_engine
