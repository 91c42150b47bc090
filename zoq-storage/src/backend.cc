#include "zoq-storage/backend.h"

namespace zoq_storage::backend {

namespace {

StorageResult<void> lift(sqlite::connection::SQLiteResult<void>&& result) {
  if (!result) return std::unexpected(StorageBackendError(std::move(result.error())));
  return {};
}

}  // namespace

StorageResult<void> SQLiteStorageBackend::begin_transaction() const {
  return lift(connection_.begin_transaction_with("BEGIN IMMEDIATE"));
}

StorageResult<void> SQLiteStorageBackend::begin_read_transaction() const {
  return lift(connection_.begin_transaction_with("BEGIN DEFERRED"));
}

StorageResult<void> SQLiteStorageBackend::commit_transaction() const {
  return lift(connection_.finish_transaction("COMMIT"));
}

StorageResult<void> SQLiteStorageBackend::rollback_transaction() const {
  return lift(connection_.finish_transaction("ROLLBACK"));
}

StorageResult<void> SQLiteStorageBackend::savepoint(std::string_view name) const {
  return lift(connection_.savepoint(name));
}

StorageResult<void> SQLiteStorageBackend::release_savepoint(std::string_view name) const {
  return lift(connection_.release_savepoint(name));
}

StorageResult<void> SQLiteStorageBackend::rollback_to_savepoint(std::string_view name) const {
  return lift(connection_.rollback_to_savepoint(name));
}

}  // namespace zoq_storage::backend
