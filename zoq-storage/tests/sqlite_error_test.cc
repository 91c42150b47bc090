#include "zoq-storage/sqlite_error.h"

#include <gtest/gtest.h>

namespace zoq_storage::sqlite::connection {
namespace {

using backend::StorageBackendError;

TEST(SQLiteErrorText, EveryVariantDisplaysItsFixedText) {
  const DriverError busy{5, 5, "database is locked"};
  const std::pair<SQLiteError, std::string> cases[] = {
      {SQLiteError::analysis("unknown tokenizer"), "text analysis failed: unknown tokenizer"},
      {SQLiteError::sqlite(busy), "sqlite error: database is locked"},
      {SQLiteError::empty_encryption_key(), "encryption key must not be empty"},
      {SQLiteError::encryption_key_required(), "database requires an encryption key"},
      {SQLiteError::not_encrypted(), "database is not encrypted but an encryption key was provided"},
      {SQLiteError::compressed_container("bad frame"), "compressed sqlite container error: bad frame"},
      {SQLiteError::io("permission denied"), "io error: permission denied"},
      {SQLiteError::migration(19, busy), "catalog migration 19 failed: database is locked"},
      {SQLiteError::invalid_schema_version("abc"), "invalid persisted catalog schema version `abc`"},
      {SQLiteError::unsupported_schema_version(22, 21),
       "catalog schema version 22 is newer than this engine supports (21)"},
      {SQLiteError::corrupt_document_blob("public.t", 7, "v", "short payload"),
       "corrupt document blob for `public.t` doc 7 field `v`: short payload"},
      {SQLiteError::serialization("expected value at line 1 column 1"),
       "payload serialization failed: expected value at line 1 column 1"},
      {SQLiteError::storage_backend("x"), "storage backend error: x"},
      {SQLiteError::transaction_already_active(), "transaction already active for this sqlite session"},
      {SQLiteError::no_active_transaction(), "no active transaction for this sqlite session"},
      {SQLiteError::transaction_aborted("sqlite error: boom"),
       "sqlite transaction was aborted by an earlier storage error: sqlite error: boom"},
      {SQLiteError::session_cleanup_failed("r"), "sqlite session cleanup failed: r"},
      {SQLiteError::missing_checked_out_connection(), "sqlite connection-pool checkout lost its connection"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text) << error.debug();
}

TEST(SQLiteErrorText, CausesFollowTheVariant) {
  const DriverError locked{5, 5, "database is locked"};
  EXPECT_EQ(SQLiteError::sqlite(locked).cause()->chain_text(), "database is locked");
  EXPECT_EQ(SQLiteError::migration(3, locked).cause()->chain_text(), "database is locked");
  EXPECT_EQ(SQLiteError::io("read failed", zoq_core::error::make_cause("EIO")).cause()->chain_text(),
            "read failed: EIO");
  EXPECT_EQ(SQLiteError::storage_backend("x").cause(), nullptr);
  EXPECT_EQ(SQLiteError::transaction_aborted("x").cause(), nullptr);
  EXPECT_EQ(SQLiteError::migration(3, locked).debug(),
            "Migration { version: 3, source: SqliteFailure { code: 5, extended_code: 5, message: \"database is locked\" } }");
}

TEST(StorageBackendErrorText, WrapsWithoutAddingText) {
  const StorageBackendError wrapped = SQLiteError::unsupported_schema_version(22, 21);
  EXPECT_EQ(wrapped.display(), "catalog schema version 22 is newer than this engine supports (21)");
  EXPECT_EQ(wrapped.cause(), nullptr);
  const StorageBackendError driver = SQLiteError::sqlite(DriverError{19, 2067, "UNIQUE constraint failed: t.k"});
  EXPECT_EQ(driver.display(), "sqlite error: UNIQUE constraint failed: t.k");
  EXPECT_EQ(driver.cause()->chain_text(), "UNIQUE constraint failed: t.k");
  EXPECT_EQ(StorageBackendError::other("x").display(), "x");
  EXPECT_EQ(StorageBackendError::serialization("eof").display(), "payload serialization failed: eof");
  EXPECT_EQ(StorageBackendError::analysis("bad").display(), "text analysis failed: bad");
}

}  // namespace
}  // namespace zoq_storage::sqlite::connection
