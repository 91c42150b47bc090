// The interface through which the engine core reaches persistent storage, and its SQLite
// implementation. Everything the backend hands out shares one ManagedConnection, so a
// session transaction begun here covers every store of every table.
#pragma once

#include <string_view>

#include "zoq-storage/managed_connection.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::backend {

// The per-table stores (documents, full-text and vector indexes) and the persisted B-tree
// index operations join this interface, in their fixed places before `persists_btree_indexes`
// and after it, as those stores land.
class PersistentStorageBackend {
 public:
  virtual ~PersistentStorageBackend() = default;

  virtual bool persists_btree_indexes() const = 0;
  // Session transaction: the write lock at once, or a read transaction whose snapshot is
  // fixed by its first statement.
  virtual StorageResult<void> begin_transaction() const = 0;
  virtual StorageResult<void> begin_read_transaction() const = 0;
  // Commits; a transaction aborted by an earlier failure is rolled back and reported instead.
  virtual StorageResult<void> commit_transaction() const = 0;
  virtual StorageResult<void> rollback_transaction() const = 0;
  virtual StorageResult<void> savepoint(std::string_view name) const = 0;
  virtual StorageResult<void> release_savepoint(std::string_view name) const = 0;
  virtual StorageResult<void> rollback_to_savepoint(std::string_view name) const = 0;
};

class SQLiteStorageBackend final : public PersistentStorageBackend {
 public:
  explicit SQLiteStorageBackend(sqlite::connection::ManagedConnection connection)
      : connection_(std::move(connection)) {}

  // This backend keeps ordered indexes in the database.
  bool persists_btree_indexes() const override { return true; }
  StorageResult<void> begin_transaction() const override;
  StorageResult<void> begin_read_transaction() const override;
  StorageResult<void> commit_transaction() const override;
  StorageResult<void> rollback_transaction() const override;
  StorageResult<void> savepoint(std::string_view name) const override;
  StorageResult<void> release_savepoint(std::string_view name) const override;
  StorageResult<void> rollback_to_savepoint(std::string_view name) const override;

  const sqlite::connection::ManagedConnection& connection() const { return connection_; }

 private:
  sqlite::connection::ManagedConnection connection_;
};

}  // namespace zoq_storage::backend
