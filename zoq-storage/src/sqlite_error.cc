#include "zoq-storage/sqlite_error.h"

#include <fmt/format.h>

namespace zoq_storage::sqlite::connection {

using zoq_core::error::CausePtr;
using zoq_core::error::make_cause;

namespace {

SQLiteError of_kind(SQLiteErrorKind kind, std::string message = {}) {
  SQLiteError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

// Debug rendering of a text payload: quoted, with the escapes a reader needs.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string driver_debug(const DriverError& d) {
  return fmt::format("SqliteFailure {{ code: {}, extended_code: {}, message: {} }}", d.code,
                     d.extended_code, quoted(d.message));
}

}  // namespace

SQLiteError SQLiteError::analysis(std::string text, CausePtr inner) {
  auto e = of_kind(SQLiteErrorKind::Analysis, std::move(text));
  e.inner_cause = std::move(inner);
  return e;
}
SQLiteError SQLiteError::sqlite(DriverError driver) {
  auto e = of_kind(SQLiteErrorKind::SQLite);
  e.driver = std::move(driver);
  return e;
}
SQLiteError SQLiteError::empty_encryption_key() { return of_kind(SQLiteErrorKind::EmptyEncryptionKey); }
SQLiteError SQLiteError::encryption_key_required() {
  return of_kind(SQLiteErrorKind::EncryptionKeyRequired);
}
SQLiteError SQLiteError::not_encrypted() { return of_kind(SQLiteErrorKind::NotEncrypted); }
SQLiteError SQLiteError::compressed_container(std::string message) {
  return of_kind(SQLiteErrorKind::CompressedContainer, std::move(message));
}
SQLiteError SQLiteError::io(std::string text, CausePtr inner) {
  auto e = of_kind(SQLiteErrorKind::Io, std::move(text));
  e.inner_cause = std::move(inner);
  return e;
}
SQLiteError SQLiteError::migration(std::uint32_t version, DriverError source) {
  auto e = of_kind(SQLiteErrorKind::Migration);
  e.version = version;
  e.driver = std::move(source);
  return e;
}
SQLiteError SQLiteError::invalid_schema_version(std::string stored) {
  return of_kind(SQLiteErrorKind::InvalidSchemaVersion, std::move(stored));
}
SQLiteError SQLiteError::unsupported_schema_version(std::uint32_t found, std::uint32_t supported) {
  auto e = of_kind(SQLiteErrorKind::UnsupportedSchemaVersion);
  e.found = found;
  e.supported = supported;
  return e;
}
SQLiteError SQLiteError::corrupt_document_blob(std::string table, std::uint64_t doc_id,
                                               std::string field, std::string reason) {
  auto e = of_kind(SQLiteErrorKind::CorruptDocumentBlob, std::move(reason));
  e.table = std::move(table);
  e.doc_id = doc_id;
  e.field = std::move(field);
  return e;
}
SQLiteError SQLiteError::serialization(std::string text, CausePtr inner) {
  auto e = of_kind(SQLiteErrorKind::Serialization, std::move(text));
  e.inner_cause = std::move(inner);
  return e;
}
SQLiteError SQLiteError::storage_backend(std::string message) {
  return of_kind(SQLiteErrorKind::StorageBackend, std::move(message));
}
SQLiteError SQLiteError::transaction_already_active() {
  return of_kind(SQLiteErrorKind::TransactionAlreadyActive);
}
SQLiteError SQLiteError::no_active_transaction() {
  return of_kind(SQLiteErrorKind::NoActiveTransaction);
}
SQLiteError SQLiteError::transaction_aborted(std::string first_failure) {
  return of_kind(SQLiteErrorKind::TransactionAborted, std::move(first_failure));
}
SQLiteError SQLiteError::session_cleanup_failed(std::string message) {
  return of_kind(SQLiteErrorKind::SessionCleanupFailed, std::move(message));
}
SQLiteError SQLiteError::missing_checked_out_connection() {
  return of_kind(SQLiteErrorKind::MissingCheckedOutConnection);
}

std::string SQLiteError::display() const {
  const std::string driver_text = driver ? driver->message : std::string();
  switch (kind) {
    case SQLiteErrorKind::Analysis: return "text analysis failed: " + message;
    case SQLiteErrorKind::SQLite: return "sqlite error: " + driver_text;
    case SQLiteErrorKind::EmptyEncryptionKey: return "encryption key must not be empty";
    case SQLiteErrorKind::EncryptionKeyRequired: return "database requires an encryption key";
    case SQLiteErrorKind::NotEncrypted:
      return "database is not encrypted but an encryption key was provided";
    case SQLiteErrorKind::CompressedContainer: return "compressed sqlite container error: " + message;
    case SQLiteErrorKind::Io: return "io error: " + message;
    case SQLiteErrorKind::Migration:
      return fmt::format("catalog migration {} failed: {}", version, driver_text);
    case SQLiteErrorKind::InvalidSchemaVersion:
      return fmt::format("invalid persisted catalog schema version `{}`", message);
    case SQLiteErrorKind::UnsupportedSchemaVersion:
      return fmt::format("catalog schema version {} is newer than this engine supports ({})", found,
                         supported);
    case SQLiteErrorKind::CorruptDocumentBlob:
      return fmt::format("corrupt document blob for `{}` doc {} field `{}`: {}", table, doc_id,
                         field, message);
    case SQLiteErrorKind::Serialization: return "payload serialization failed: " + message;
    case SQLiteErrorKind::StorageBackend: return "storage backend error: " + message;
    case SQLiteErrorKind::TransactionAlreadyActive:
      return "transaction already active for this sqlite session";
    case SQLiteErrorKind::NoActiveTransaction: return "no active transaction for this sqlite session";
    case SQLiteErrorKind::TransactionAborted:
      return "sqlite transaction was aborted by an earlier storage error: " + message;
    case SQLiteErrorKind::SessionCleanupFailed: return "sqlite session cleanup failed: " + message;
    case SQLiteErrorKind::MissingCheckedOutConnection:
      return "sqlite connection-pool checkout lost its connection";
  }
  return {};
}

std::string SQLiteError::debug() const {
  switch (kind) {
    case SQLiteErrorKind::Analysis: return "Analysis(" + quoted(message) + ")";
    case SQLiteErrorKind::SQLite: return "SQLite(" + driver_debug(driver.value_or(DriverError{})) + ")";
    case SQLiteErrorKind::EmptyEncryptionKey: return "EmptyEncryptionKey";
    case SQLiteErrorKind::EncryptionKeyRequired: return "EncryptionKeyRequired";
    case SQLiteErrorKind::NotEncrypted: return "NotEncrypted";
    case SQLiteErrorKind::CompressedContainer: return "CompressedContainer(" + quoted(message) + ")";
    case SQLiteErrorKind::Io: return "Io(" + quoted(message) + ")";
    case SQLiteErrorKind::Migration:
      return fmt::format("Migration {{ version: {}, source: {} }}", version,
                         driver_debug(driver.value_or(DriverError{})));
    case SQLiteErrorKind::InvalidSchemaVersion: return "InvalidSchemaVersion(" + quoted(message) + ")";
    case SQLiteErrorKind::UnsupportedSchemaVersion:
      return fmt::format("UnsupportedSchemaVersion {{ found: {}, supported: {} }}", found, supported);
    case SQLiteErrorKind::CorruptDocumentBlob:
      return fmt::format("CorruptDocumentBlob {{ table: {}, doc_id: {}, field: {}, reason: {} }}",
                         quoted(table), doc_id, quoted(field), quoted(message));
    case SQLiteErrorKind::Serialization: return "Serialization(" + quoted(message) + ")";
    case SQLiteErrorKind::StorageBackend: return "StorageBackend(" + quoted(message) + ")";
    case SQLiteErrorKind::TransactionAlreadyActive: return "TransactionAlreadyActive";
    case SQLiteErrorKind::NoActiveTransaction: return "NoActiveTransaction";
    case SQLiteErrorKind::TransactionAborted: return "TransactionAborted(" + quoted(message) + ")";
    case SQLiteErrorKind::SessionCleanupFailed: return "SessionCleanupFailed(" + quoted(message) + ")";
    case SQLiteErrorKind::MissingCheckedOutConnection: return "MissingCheckedOutConnection";
  }
  return {};
}

CausePtr SQLiteError::cause() const {
  switch (kind) {
    case SQLiteErrorKind::SQLite:
    case SQLiteErrorKind::Migration:
      return driver ? make_cause(driver->message) : nullptr;
    case SQLiteErrorKind::Analysis:
    case SQLiteErrorKind::Io:
    case SQLiteErrorKind::Serialization:
      return make_cause(message, inner_cause);
    default:
      return nullptr;
  }
}

}  // namespace zoq_storage::sqlite::connection

namespace zoq_storage::backend {

using sqlite::connection::SQLiteError;
using zoq_core::error::CausePtr;
using zoq_core::error::make_cause;

StorageBackendError::StorageBackendError(SQLiteError e)
    : kind(StorageBackendErrorKind::SQLite), sqlite_error(std::move(e)) {}

StorageBackendError StorageBackendError::analysis(std::string text, CausePtr inner) {
  StorageBackendError e;
  e.kind = StorageBackendErrorKind::Analysis;
  e.message = std::move(text);
  e.inner_cause = std::move(inner);
  return e;
}
StorageBackendError StorageBackendError::serialization(std::string text, CausePtr inner) {
  StorageBackendError e;
  e.kind = StorageBackendErrorKind::Serialization;
  e.message = std::move(text);
  e.inner_cause = std::move(inner);
  return e;
}
StorageBackendError StorageBackendError::other(std::string message) {
  StorageBackendError e;
  e.kind = StorageBackendErrorKind::Other;
  e.message = std::move(message);
  return e;
}

std::string StorageBackendError::display() const {
  switch (kind) {
    case StorageBackendErrorKind::Analysis: return "text analysis failed: " + message;
    case StorageBackendErrorKind::SQLite: return sqlite_error ? sqlite_error->display() : std::string();
    case StorageBackendErrorKind::Serialization: return "payload serialization failed: " + message;
    case StorageBackendErrorKind::Other: return message;
  }
  return {};
}

std::string StorageBackendError::debug() const {
  switch (kind) {
    case StorageBackendErrorKind::Analysis: return "Analysis(" + message + ")";
    case StorageBackendErrorKind::SQLite:
      return "SQLite(" + (sqlite_error ? sqlite_error->debug() : std::string()) + ")";
    case StorageBackendErrorKind::Serialization: return "Serialization(" + message + ")";
    case StorageBackendErrorKind::Other: return "Other(" + message + ")";
  }
  return {};
}

CausePtr StorageBackendError::cause() const {
  switch (kind) {
    case StorageBackendErrorKind::SQLite: return sqlite_error ? sqlite_error->cause() : nullptr;
    case StorageBackendErrorKind::Analysis:
    case StorageBackendErrorKind::Serialization: return make_cause(message, inner_cause);
    case StorageBackendErrorKind::Other: return nullptr;
  }
  return nullptr;
}

}  // namespace zoq_storage::backend
