#include "zoq-storage/connection.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "zoq-storage/managed_connection.h"

namespace zoq_storage::sqlite::connection {
namespace {

using zoq_storage::testing::ScratchDir;
using zoq_storage::testing::StderrCapture;

std::string file_header(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string head(16, '\0');
  in.read(head.data(), 16);
  return head;
}

SQLiteResult<std::string> query_text(const ManagedConnection& db, std::string sql) {
  return db.with([&](Connection& c) -> SQLiteResult<std::string> {
    auto stmt = c.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return stmt->read_text(0);
  });
}

SQLiteResult<std::int64_t> query_int(const ManagedConnection& db, std::string sql) {
  return db.with([&](Connection& c) -> SQLiteResult<std::int64_t> {
    auto stmt = c.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    return stmt->read_int64(0);
  });
}

SQLiteResult<void> exec(const ManagedConnection& db, std::string sql) {
  return db.with([&](Connection& c) { return c.execute_batch(sql); });
}

TEST(ConnectionOpen, NewFileIsCreatedInWalMode) {
  ScratchDir dir;
  const auto path = dir.file("new.db");
  auto db = ManagedConnection::open(path);
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(query_text(*db, "PRAGMA journal_mode").value_or("?"), "wal");
  EXPECT_EQ(query_int(*db, "PRAGMA foreign_keys").value_or(-1), 1);
  EXPECT_EQ(query_int(*db, "PRAGMA synchronous").value_or(-1), 1);  // NORMAL
  ASSERT_TRUE(exec(*db, "CREATE TABLE t(a)"));
  EXPECT_EQ(file_header(path).substr(0, 15), "SQLite format 3");
}

TEST(ConnectionOpen, RefusedOpens) {
  ScratchDir dir;
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::optional<std::string> key;
    SQLiteErrorKind kind;
    std::string display_prefix;
  };
  const Case cases[] = {
      {"empty key", dir.file("k.db"), std::string(), SQLiteErrorKind::EmptyEncryptionKey,
       "encryption key must not be empty"},
      {"nul in path", std::filesystem::path(std::string("bad\0name.db", 11)), std::nullopt,
       SQLiteErrorKind::SQLite, "sqlite error: nul byte"},
      {"missing folder", dir.file("no-such-folder") / "x.db", std::nullopt, SQLiteErrorKind::SQLite,
       "sqlite error: unable to open database file"},
  };
  for (const auto& c : cases) {
    auto db = c.key ? ManagedConnection::open_encrypted(c.path, *c.key) : ManagedConnection::open(c.path);
    ASSERT_FALSE(db) << c.name;
    EXPECT_EQ(db.error().kind, c.kind) << c.name;
    EXPECT_EQ(db.error().display().rfind(c.display_prefix, 0), 0u) << c.name << ": " << db.error().display();
  }
  EXPECT_FALSE(std::filesystem::exists("bad"));
}

TEST(ConnectionOpen, EncryptedFileNeedsItsKeyAndStaysSilent) {
  ScratchDir dir;
  const auto path = dir.file("enc.db");
  const std::string key = "correct horse battery staple";
  {
    auto db = ManagedConnection::open_encrypted(path, key);
    ASSERT_TRUE(db) << db.error().display();
    ASSERT_TRUE(exec(*db, "CREATE TABLE t(v TEXT); INSERT INTO t VALUES ('secret row')"));
  }
  const std::string header = file_header(path);
  EXPECT_NE(header.substr(0, 15), "SQLite format 3");

  std::string captured;
  {
    StderrCapture capture(dir.file("stderr.txt"));
    for (const auto& attempt : {std::optional<std::string>(), std::optional<std::string>("wrong key")}) {
      auto db = attempt ? ManagedConnection::open_encrypted(path, *attempt) : ManagedConnection::open(path);
      ASSERT_FALSE(db);
      EXPECT_EQ(db.error().kind, SQLiteErrorKind::SQLite);
      ASSERT_TRUE(db.error().driver);
      EXPECT_EQ(db.error().driver->code, SQLITE_NOTADB);
      EXPECT_EQ(db.error().display(), "sqlite error: file is not a database");
      EXPECT_EQ(db.error().display().find(key), std::string::npos);
    }
    captured = capture.text();
  }
  EXPECT_EQ(captured, "");

  auto db = ManagedConnection::open_encrypted(path, key);
  ASSERT_TRUE(db) << db.error().display();
  EXPECT_EQ(query_text(*db, "SELECT v FROM t").value_or("?"), "secret row");
}

// The key goes to the codec as the very bytes `PRAGMA key = '...'` would give it, so a file
// keyed through the pragma text opens with the same key text here, and the other way round.
TEST(ConnectionOpen, KeyBytesMatchThePragmaForm) {
  ScratchDir dir;
  const std::string keys[] = {
      "plain passphrase",
      "x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'",
      "it's quoted",
      "ключ-\xF0\x9F\x94\x91",
  };
  int n = 0;
  for (const auto& key : keys) {
    const auto path = dir.file("pragma-" + std::to_string(n++) + ".db");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::string literal;
    for (char c : key) literal += (c == '\'') ? std::string("''") : std::string(1, c);
    ASSERT_EQ(sqlite3_exec(raw, ("PRAGMA key = '" + literal + "'").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(a); INSERT INTO t VALUES (7)", nullptr, nullptr, nullptr), SQLITE_OK)
        << key;
    sqlite3_close(raw);

    auto db = ManagedConnection::open_encrypted(path, key);
    ASSERT_TRUE(db) << key << ": " << db.error().display();
    EXPECT_EQ(query_int(*db, "SELECT a FROM t").value_or(-1), 7) << key;
  }
}

TEST(ConnectionOpen, PoolMaximumFollowsHardwareThreads) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 6}, {8, 16}, {16, 32}, {20, 32}};
  for (auto [threads, expected] : cases) {
    EXPECT_EQ(ManagedConnection::default_max_connections(threads), expected) << threads;
  }
}

TEST(ConnectionStatements, CacheHandsBackTheSameStatementAndKeepsSixteen) {
  ScratchDir dir;
  auto spec = ConnectionSpec{dir.file("cache.db"), nullptr};
  auto conn = spec.open(true);
  ASSERT_TRUE(conn) << conn.error().display();
  sqlite3_stmt* first = nullptr;
  {
    auto s = (*conn)->prepare("SELECT 1");
    ASSERT_TRUE(s);
    first = s->raw();
  }
  {
    auto s = (*conn)->prepare("SELECT 1");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->raw(), first);
  }
  for (int i = 0; i < 20; ++i) ASSERT_TRUE((*conn)->prepare("SELECT " + std::to_string(i + 100)));
  EXPECT_EQ((*conn)->cached_statements(), Connection::kStatementCacheCapacity);
}

// Batches of one statement run from the statement cache, longer batches run whole, and a
// failing statement reports the driver's message either way.
TEST(ConnectionStatements, BatchesRunWholeWhetherCachedOrNot) {
  ScratchDir dir;
  auto spec = ConnectionSpec{dir.file("batch.db"), nullptr};
  auto conn = spec.open(true);
  ASSERT_TRUE(conn) << conn.error().display();
  Connection& c = **conn;
  ASSERT_TRUE(c.execute_batch("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)"));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(c.execute_batch("BEGIN")) << round;
    EXPECT_FALSE(c.is_autocommit());
    ASSERT_TRUE(c.execute_batch("INSERT INTO t VALUES (3);")) << round;
    ASSERT_TRUE(c.execute_batch(round == 1 ? "ROLLBACK" : "COMMIT")) << round;
    EXPECT_TRUE(c.is_autocommit());
  }
  {
    auto stmt = c.prepare("SELECT count(*), sum(v) FROM t");
    ASSERT_TRUE(stmt && *stmt->step());
    EXPECT_EQ(*stmt->read_int64(0), 4);
    EXPECT_EQ(*stmt->read_int64(1), 9);
  }
  for (const char* failing : {"COMMIT", "COMMIT; SELECT 1", "INSERT INTO missing VALUES (1)"}) {
    auto r = c.execute_batch(failing);
    ASSERT_FALSE(r) << failing;
    auto again = c.execute_batch(failing);
    ASSERT_FALSE(again) << failing;
    EXPECT_EQ(r.error().display(), again.error().display()) << failing;
  }
  auto no_txn = c.execute_batch("COMMIT");
  ASSERT_FALSE(no_txn);
  EXPECT_NE(no_txn.error().display().find("no transaction is active"), std::string::npos) << no_txn.error().display();
}

TEST(ConnectionStatements, TypedReadsRefuseOtherStorageClasses) {
  ScratchDir dir;
  auto conn = ConnectionSpec{dir.file("types.db"), nullptr}.open(true);
  ASSERT_TRUE(conn);
  auto s = (*conn)->prepare("SELECT 1, 'one', NULL, x'00ff'");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->step().value_or(false));
  EXPECT_EQ(s->read_int64(0).value_or(-1), 1);
  EXPECT_EQ(s->read_text(1).value_or("?"), "one");
  EXPECT_FALSE(s->read_text(0));
  EXPECT_FALSE(s->read_int64(1));
  EXPECT_FALSE(s->read_text(2));
  auto opt = s->read_optional_text(2);
  ASSERT_TRUE(opt);
  EXPECT_FALSE(opt->has_value());
  EXPECT_EQ(s->read_blob(3), std::string("\0\xff", 2));
  EXPECT_FALSE((*conn)->prepare("SELECT 1; SELECT 2"));
}

}  // namespace
}  // namespace zoq_storage::sqlite::connection
