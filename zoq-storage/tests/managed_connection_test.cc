#include "zoq-storage/managed_connection.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"

namespace zoq_storage::sqlite::connection {
namespace {

using zoq_storage::testing::ScratchDir;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = ManagedConnection::open(dir_.file("session.db"));
    ASSERT_TRUE(db) << db.error().display();
    db_.emplace(std::move(*db));
    ASSERT_TRUE(exec("CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)"));
  }

  SQLiteResult<void> exec(std::string sql) const {
    return db_->with([&](Connection& c) { return c.execute_batch(sql); });
  }
  // Rows of t as seen from a fresh pooled read outside any session transaction.
  std::int64_t count_rows() const {
    auto r = db_->with([](Connection& c) -> SQLiteResult<std::int64_t> {
      auto s = c.prepare("SELECT COUNT(*) FROM t");
      if (!s) return std::unexpected(s.error());
      if (auto row = s->step(); !row) return std::unexpected(row.error());
      return s->read_int64(0);
    });
    return r.value_or(-1);
  }

  ScratchDir dir_;
  std::optional<ManagedConnection> db_;
};

TEST_F(SessionTest, CommitMakesWritesVisibleAndRollbackDiscardsThem) {
  ASSERT_TRUE(db_->begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'a')"));
  EXPECT_TRUE(db_->in_transaction());
  ASSERT_TRUE(db_->finish_transaction("COMMIT"));
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_EQ(count_rows(), 1);

  ASSERT_TRUE(db_->begin_transaction_with("BEGIN DEFERRED"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (2, 'b')"));
  ASSERT_TRUE(db_->finish_transaction("ROLLBACK"));
  EXPECT_EQ(count_rows(), 1);
}

TEST_F(SessionTest, RefusalsOutsideAndInsideATransaction) {
  struct Case {
    const char* name;
    std::function<SQLiteResult<void>()> call;
    std::string display;
  };
  const Case outside[] = {
      {"finish", [&] { return db_->finish_transaction("COMMIT"); }, "no active transaction for this sqlite session"},
      {"savepoint", [&] { return db_->savepoint("s"); }, "no active transaction for this sqlite session"},
      {"release", [&] { return db_->release_savepoint("s"); }, "no active transaction for this sqlite session"},
      {"rollback to", [&] { return db_->rollback_to_savepoint("s"); }, "no active transaction for this sqlite session"},
      {"pin", [&] { return db_->pin_transaction_snapshot(); }, "no active transaction for this sqlite session"},
      {"has written",
       [&]() -> SQLiteResult<void> {
         auto r = db_->transaction_has_written();
         if (!r) return std::unexpected(r.error());
         return {};
       },
       "no active transaction for this sqlite session"},
  };
  for (const auto& c : outside) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().display(), c.display) << c.name;
  }

  ASSERT_TRUE(db_->begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'kept')"));
  auto second = db_->begin_transaction_with("BEGIN IMMEDIATE");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().display(), "transaction already active for this sqlite session");
  EXPECT_TRUE(db_->in_transaction());
  ASSERT_TRUE(db_->finish_transaction("COMMIT"));
  EXPECT_EQ(count_rows(), 1);
}

TEST_F(SessionTest, FirstFailureAbortsTheTransactionAndCommitRollsBack) {
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'old')"));
  ASSERT_TRUE(db_->begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (2, 'new')"));
  auto dup = exec("INSERT INTO t VALUES (1, 'dup')");
  ASSERT_FALSE(dup);
  const std::string first = dup.error().display();
  EXPECT_EQ(first, "sqlite error: UNIQUE constraint failed: t.k");
  ASSERT_FALSE(exec("SELECT no_such_column FROM t"));  // a second failure is not recorded

  auto blocked = exec("INSERT INTO t VALUES (3, 'never')");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind, SQLiteErrorKind::TransactionAborted);
  EXPECT_EQ(blocked.error().display(), "sqlite transaction was aborted by an earlier storage error: " + first);

  auto commit = db_->finish_transaction("COMMIT");
  ASSERT_FALSE(commit);
  EXPECT_EQ(commit.error().display(), "sqlite transaction was aborted by an earlier storage error: " + first);
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_EQ(count_rows(), 1);  // the insert of row 2 was rolled back
  ASSERT_TRUE(exec("INSERT INTO t VALUES (4, 'after')"));  // the session is usable again
}

TEST_F(SessionTest, FailureOutsideATransactionLeavesNoTrace) {
  ASSERT_FALSE(exec("INSERT INTO nowhere VALUES (1)"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'a')"));
  ASSERT_TRUE(db_->begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (2, 'b')"));
  ASSERT_TRUE(db_->finish_transaction("COMMIT"));
  EXPECT_EQ(count_rows(), 2);
}

TEST_F(SessionTest, RollbackToSavepointClearsTheAbort) {
  const std::string name = "step \"one\"";
  ASSERT_TRUE(db_->begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'kept')"));
  ASSERT_TRUE(db_->savepoint(name));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (2, 'undone')"));
  ASSERT_FALSE(exec("INSERT INTO t VALUES (1, 'dup')"));
  ASSERT_TRUE(db_->rollback_to_savepoint(name)) << "quoted name must find its savepoint";
  ASSERT_TRUE(db_->release_savepoint(name));
  ASSERT_TRUE(exec("INSERT INTO t VALUES (3, 'later')"));
  ASSERT_TRUE(db_->finish_transaction("COMMIT"));
  EXPECT_EQ(count_rows(), 2);  // rows 1 and 3
}

TEST_F(SessionTest, TransactionHasWrittenFollowsTheLockLevel) {
  ASSERT_TRUE(db_->begin_transaction_with("BEGIN DEFERRED"));
  EXPECT_EQ(db_->transaction_has_written().value_or(true), false);
  ASSERT_TRUE(db_->pin_transaction_snapshot());
  EXPECT_EQ(db_->transaction_has_written().value_or(true), false);
  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'a')"));
  EXPECT_EQ(db_->transaction_has_written().value_or(false), true);
  ASSERT_TRUE(db_->finish_transaction("ROLLBACK"));

  ASSERT_TRUE(db_->begin_transaction_with("BEGIN IMMEDIATE"));
  EXPECT_EQ(db_->transaction_has_written().value_or(false), true);
  ASSERT_TRUE(db_->finish_transaction("ROLLBACK"));
}

TEST_F(SessionTest, PinnedSnapshotDoesNotSeeLaterCommits) {
  auto other = ManagedConnection::open(dir_.file("session.db"));
  ASSERT_TRUE(other);
  ASSERT_TRUE(db_->begin_transaction_with("BEGIN DEFERRED"));
  ASSERT_TRUE(db_->pin_transaction_snapshot());
  ASSERT_TRUE(other->with([](Connection& c) { return c.execute_batch("INSERT INTO t VALUES (9, 'x')"); }));
  EXPECT_EQ(count_rows(), 0);  // runs on the transaction's connection
  ASSERT_TRUE(db_->finish_transaction("COMMIT"));
  EXPECT_EQ(count_rows(), 1);
}

TEST_F(SessionTest, ConnectionLeftInATransactionIsRolledBackOnReturn) {
  ASSERT_TRUE(exec("BEGIN; INSERT INTO t VALUES (1, 'left open')"));
  EXPECT_EQ(count_rows(), 0);
  EXPECT_EQ(db_->pool()->open_count(), db_->pool()->idle_count());
}

TEST_F(SessionTest, PendingCleanupFailureIsReportedOnce) {
  db_->defer_cleanup_failure("rollback of a dropped transaction failed");
  auto first = exec("SELECT 1");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().display(), "sqlite session cleanup failed: rollback of a dropped transaction failed");
  EXPECT_TRUE(exec("SELECT 1"));
}

TEST_F(SessionTest, DataVersionChangesWithCommitsOfOtherConnections) {
  auto v1 = db_->data_version();
  ASSERT_TRUE(v1 && v1->has_value()) << (v1 ? "" : v1.error().display());
  EXPECT_EQ(db_->data_version().value(), *v1);  // nothing committed in between

  ASSERT_TRUE(exec("INSERT INTO t VALUES (1, 'pool')"));
  auto v2 = db_->data_version();
  ASSERT_TRUE(v2);
  EXPECT_NE(*v2, *v1);

  auto other = ManagedConnection::open(dir_.file("session.db"));
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(other->with([](Connection& c) { return c.execute_batch("INSERT INTO t VALUES (2, 'second')"); }));
  EXPECT_EQ(db_->data_version().value(), *v2);  // not committed yet
  ASSERT_TRUE(other->finish_transaction("COMMIT"));
  auto v3 = db_->data_version();
  ASSERT_TRUE(v3);
  EXPECT_NE(*v3, *v2);
  EXPECT_EQ(count_rows(), 2);
}

TEST(ConnectionPoolTest, ExhaustedPoolHandsOutTheNextReturnedConnection) {
  ScratchDir dir;
  auto db = ManagedConnection::from_spec(ConnectionSpec{dir.file("pool.db"), nullptr}, 2);
  ASSERT_TRUE(db);
  auto pool = db->pool();
  auto a = pool->checkout();
  auto b = pool->checkout();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(pool->open_count(), 2u);
  Connection* returned = b->get();

  Connection* third = nullptr;
  std::thread waiter([&] {
    auto c = pool->checkout();
    if (c) third = c->get();
  });
  { auto release = std::move(*b); }  // b goes back to the pool: the waiter gets it
  waiter.join();
  EXPECT_EQ(third, returned);
  EXPECT_EQ(pool->open_count(), 2u);
}

TEST(ConnectionPoolTest, TakenConnectionGivesUpItsSlot) {
  ScratchDir dir;
  auto db = ManagedConnection::from_spec(ConnectionSpec{dir.file("take.db"), nullptr}, 1);
  ASSERT_TRUE(db);
  {
    auto c = db->pool()->checkout();
    ASSERT_TRUE(c);
    auto owned = c->take();
    EXPECT_EQ(db->pool()->open_count(), 0u);
  }
  auto again = db->pool()->checkout();  // opens a new one instead of waiting forever
  ASSERT_TRUE(again);
  EXPECT_EQ(db->pool()->open_count(), 1u);
}

}  // namespace
}  // namespace zoq_storage::sqlite::connection
