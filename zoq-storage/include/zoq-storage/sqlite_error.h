// The errors of the storage layer: `SQLiteError` for everything that runs on a SQLite
// connection, and `StorageBackendError` for the storage interfaces built on top of it.
// Display texts are fixed: callers match on them and store them as abort reasons.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zoq-core/error.h"

namespace zoq_storage::sqlite::connection {

// The SQLite driver's own error: its result code and message.
struct DriverError {
  int code = 0;           // primary result code (SQLITE_NOTADB, ...)
  int extended_code = 0;  // extended result code as the driver reported it
  std::string message;    // sqlite3_errmsg text, or sqlite3_errstr when there is none

  const std::string& display() const { return message; }
};

enum class SQLiteErrorKind : std::uint8_t {
  Analysis,
  SQLite,
  EmptyEncryptionKey,
  EncryptionKeyRequired,
  NotEncrypted,
  CompressedContainer,
  Io,
  Migration,
  InvalidSchemaVersion,
  UnsupportedSchemaVersion,
  CorruptDocumentBlob,
  Serialization,
  StorageBackend,
  TransactionAlreadyActive,
  NoActiveTransaction,
  TransactionAborted,
  SessionCleanupFailed,
  MissingCheckedOutConnection,
};

class SQLiteError {
 public:
  SQLiteErrorKind kind = SQLiteErrorKind::StorageBackend;
  // The variant's text payload: the message of Analysis, Io, Serialization, StorageBackend,
  // CompressedContainer, TransactionAborted and SessionCleanupFailed; the stored text of
  // InvalidSchemaVersion; the reason of CorruptDocumentBlob.
  std::string message;
  // SQLite and Migration: the driver's error.
  std::optional<DriverError> driver;
  std::uint32_t version = 0;    // Migration
  std::uint32_t found = 0;      // UnsupportedSchemaVersion
  std::uint32_t supported = 0;  // UnsupportedSchemaVersion
  std::string table;            // CorruptDocumentBlob
  std::uint64_t doc_id = 0;     // CorruptDocumentBlob
  std::string field;            // CorruptDocumentBlob
  // Analysis, Io, Serialization: what the underlying error itself was caused by.
  zoq_core::error::CausePtr inner_cause;

  static SQLiteError analysis(std::string text, zoq_core::error::CausePtr inner = nullptr);
  static SQLiteError sqlite(DriverError driver);
  static SQLiteError empty_encryption_key();
  static SQLiteError encryption_key_required();
  static SQLiteError not_encrypted();
  static SQLiteError compressed_container(std::string message);
  static SQLiteError io(std::string text, zoq_core::error::CausePtr inner = nullptr);
  static SQLiteError migration(std::uint32_t version, DriverError source);
  static SQLiteError invalid_schema_version(std::string stored);
  static SQLiteError unsupported_schema_version(std::uint32_t found, std::uint32_t supported);
  static SQLiteError corrupt_document_blob(std::string table, std::uint64_t doc_id,
                                           std::string field, std::string reason);
  static SQLiteError serialization(std::string text, zoq_core::error::CausePtr inner = nullptr);
  static SQLiteError storage_backend(std::string message);
  static SQLiteError transaction_already_active();
  static SQLiteError no_active_transaction();
  static SQLiteError transaction_aborted(std::string first_failure);
  static SQLiteError session_cleanup_failed(std::string message);
  static SQLiteError missing_checked_out_connection();

  // The fixed display text of the variant.
  std::string display() const;
  // Variant name and payload, as in `Migration { version: 3, source: ... }`.
  std::string debug() const;
  // The underlying failure: the driver error of SQLite and Migration, the wrapped error of
  // Analysis, Io and Serialization; none for every other variant.
  zoq_core::error::CausePtr cause() const;
};

template <class T>
using SQLiteResult = zoq_core::error::Result<T, SQLiteError>;

}  // namespace zoq_storage::sqlite::connection

namespace zoq_storage::backend {

enum class StorageBackendErrorKind : std::uint8_t { Analysis, SQLite, Serialization, Other };

class StorageBackendError {
 public:
  StorageBackendErrorKind kind = StorageBackendErrorKind::Other;
  std::string message;  // Analysis, Serialization, Other
  std::optional<sqlite::connection::SQLiteError> sqlite_error;  // SQLite
  zoq_core::error::CausePtr inner_cause;                        // Analysis, Serialization

  StorageBackendError() = default;
  // A SQLite-layer error travels up unchanged in text and cause.
  StorageBackendError(sqlite::connection::SQLiteError e);  // NOLINT: implicit by design

  static StorageBackendError analysis(std::string text, zoq_core::error::CausePtr inner = nullptr);
  static StorageBackendError serialization(std::string text,
                                           zoq_core::error::CausePtr inner = nullptr);
  static StorageBackendError other(std::string message);

  std::string display() const;
  std::string debug() const;
  zoq_core::error::CausePtr cause() const;
};

template <class T>
using StorageResult = zoq_core::error::Result<T, StorageBackendError>;

}  // namespace zoq_storage::backend
