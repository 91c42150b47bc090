// Transaction statements, frames and savepoints, the session snapshot they restore, and the
// scoped transactions, over a real database file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using T = zoq_sql::ast::TransactionStmt;

class EngineTransactions : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->create_table("items", "", {}));
  }
  std::vector<std::uint64_t> ids() { return *engine->document_ids("items"); }
  void add(std::uint64_t id) { ASSERT_TRUE(engine->add_document_with_vector_values("items", id, {{"n", testing::int_value(static_cast<std::int64_t>(id))}}, {})); }

  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(EngineTransactions, StatementsWithoutTransactionAreRefused) {
  const std::vector<std::pair<T, std::string>> cases = {
      {T::Commit{}, "internal error: COMMIT without an open transaction"},
      {T::Rollback{}, "internal error: ROLLBACK without an open transaction"},
      {T::Savepoint{"a"}, "internal error: SAVEPOINT outside a transaction"},
      {T::ReleaseSavepoint{"a"}, "internal error: RELEASE SAVEPOINT outside a transaction"},
      {T::RollbackToSavepoint{"a"}, "internal error: ROLLBACK TO SAVEPOINT outside a transaction"},
  };
  for (const auto& [stmt, text] : cases) {
    auto r = engine->run_transaction_statement(stmt);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().to_string(), text);
    EXPECT_EQ(r.error().sqlstate(), "XX000");
    EXPECT_EQ(engine->transaction_depth(), 0u);
  }
}

TEST_F(EngineTransactions, NestedRollbackUndoesOnlyTheInnerLevel) {
  ASSERT_TRUE(engine->begin());
  add(1);
  ASSERT_TRUE(engine->begin());
  EXPECT_EQ(engine->transaction_depth(), 2u);
  add(2);
  ASSERT_TRUE(engine->rollback());
  EXPECT_EQ(engine->transaction_depth(), 1u);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{1});
  // The nested level's savepoint name is free again: a new nested level can use it.
  ASSERT_TRUE(engine->begin());
  add(3);
  ASSERT_TRUE(engine->commit());
  ASSERT_TRUE(engine->commit());
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(EngineTransactions, RootRollbackRemovesTablesCreatedInside) {
  ASSERT_TRUE(engine->begin());
  ASSERT_TRUE(engine->create_table("scratch", "", {}));
  auto inside = engine->try_table("scratch");
  ASSERT_TRUE(inside && *inside);
  ASSERT_TRUE(engine->rollback());
  auto after = engine->try_table("scratch");
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  EXPECT_FALSE(engine->epochs.table_catalog.pending.load());
}

TEST_F(EngineTransactions, SavepointsRestoreDataAndSession) {
  ASSERT_TRUE(engine->begin());
  add(1);
  ASSERT_TRUE(engine->set_variable("TimeZone", "Europe/Paris"));
  ASSERT_TRUE(engine->run_transaction_statement(T::Savepoint{"a"}));
  add(2);
  ASSERT_TRUE(engine->set_variable("TimeZone", "Asia/Tokyo"));
  // Rolling back to one savepoint twice restores the same state both times.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(engine->run_transaction_statement(T::RollbackToSavepoint{"a"}));
    EXPECT_EQ(ids(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(*engine->show_variable("timezone"), "Europe/Paris");
    add(5);
  }
  auto missing = engine->run_transaction_statement(T::RollbackToSavepoint{"b"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "internal error: savepoint `b` not found");
  auto unknown_release = engine->run_transaction_statement(T::ReleaseSavepoint{"never"});
  ASSERT_FALSE(unknown_release);
  EXPECT_TRUE(unknown_release.error().to_string().starts_with("internal error: RELEASE SAVEPOINT failed in storage backend: "));
  ASSERT_TRUE(engine->run_transaction_statement(T::ReleaseSavepoint{"a"}));
  ASSERT_TRUE(engine->commit());
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{1, 5}));
  EXPECT_EQ(*engine->show_variable("TimeZone"), "Europe/Paris");
}

TEST_F(EngineTransactions, RollbackRestoresSessionState) {
  ASSERT_TRUE(engine->create_sequence("s", 1, 1, false));
  ASSERT_EQ(*engine->nextval("s"), 1);
  ASSERT_TRUE(engine->begin());
  ASSERT_TRUE(engine->set_variable("search_path", "app, public"));
  ASSERT_EQ(*engine->nextval("s"), 2);
  const double first_inside = engine->random_value();
  ASSERT_TRUE(engine->rollback());
  EXPECT_EQ(engine->search_path(), std::vector<std::string>{"public"});
  EXPECT_EQ(*engine->currval("s"), 1);
  // The generator state is restored too, so the same value comes again.
  EXPECT_EQ(engine->random_value(), first_inside);
  // The sequence row itself was rolled back with the storage transaction.
  EXPECT_EQ(*engine->nextval("s"), 2);
}

TEST_F(EngineTransactions, ReadOnlyImplicitTransactionRefusesWrites) {
  ASSERT_TRUE(engine->begin_implicit_statement_transaction(true));
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{});
  ASSERT_TRUE(engine->commit());

  ASSERT_TRUE(engine->begin_implicit_statement_transaction(true));
  auto nested = engine->begin_implicit_statement_transaction(false);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().to_string(),
            "internal error: implicit statement transaction started inside an explicit transaction");
  add(9);
  auto c = engine->commit();
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().to_string(), "internal error: read-only SQL execution attempted to mutate persistent storage");
  EXPECT_EQ(engine->transaction_depth(), 0u);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{});
}

TEST_F(EngineTransactions, ScopeRollsBackOnErrorAndOnException) {
  auto failed = engine->transaction([&](Engine&) -> SQLResult<int> {
    add(1);
    return std::unexpected(SQLError::unknown_table("nope"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SQLError::unknown_table("nope"));
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{});

  EXPECT_THROW(engine->transaction([&](Engine&) -> SQLResult<int> {
    add(2);
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(engine->transaction_depth(), 0u);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{});

  auto ok = engine->transaction([&](Engine&) -> SQLResult<int> {
    add(3);
    return 7;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 7);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{3});
}

// A statement that fails inside an explicit transaction leaves no partial change behind,
// whichever scope wraps it; the transaction's earlier work stays.
TEST_F(EngineTransactions, FailedStatementInsideTransactionLeavesNoPartialChange) {
  ASSERT_TRUE(engine->begin());
  add(1);
  auto failed = engine->with_implicit_transaction([&](Engine&) -> SQLResult<void> {
    add(2);
    return std::unexpected(SQLError::internal("alter failed part-way"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(engine->transaction_depth(), 1u);
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{1});
  ASSERT_TRUE(engine->commit());
  EXPECT_EQ(ids(), std::vector<std::uint64_t>{1});
}

TEST_F(EngineTransactions, StorageScopeJoinsAnOpenTransaction) {
  ASSERT_TRUE(engine->begin());
  ASSERT_TRUE(engine->create_sequence("joined", 1, 1, false));
  EXPECT_TRUE(engine->epochs.catalog_registries.pending.load());
  ASSERT_TRUE(engine->rollback());
  auto seqs = engine->list_sequences();
  ASSERT_TRUE(seqs);
  EXPECT_TRUE(seqs->empty());
}

TEST_F(EngineTransactions, CancelFailsOnlyTheStatementItReached) {
  auto first = engine->begin_statement();
  engine->cancel_running_statement();
  EXPECT_FALSE(first.check());
  auto second = engine->begin_statement();
  EXPECT_TRUE(second.check());
}

}  // namespace
}  // namespace zoq_engine
