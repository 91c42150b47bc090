// Two engine handles over one file, and many threads on one handle: commits become visible
// to the other handle's next statement, a local commit does not rebuild the engine's own
// mirror, and concurrent transactions neither lose nor mix their work.
#include <gtest/gtest.h>

#include <thread>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

TEST(EngineSync, CommitOnOneHandleIsSeenByTheOthersNextStatement) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  auto a = open_engine(path);
  auto b = open_engine(path);
  ASSERT_TRUE(a && b);

  ASSERT_TRUE(a->create_table("shared", "", {}));
  auto seen = b->try_table("shared");
  ASSERT_TRUE(seen);
  EXPECT_TRUE(*seen);

  // While b has a transaction open it works on its own snapshot.
  ASSERT_TRUE(b->begin_implicit_statement_transaction(true));
  ASSERT_TRUE(a->register_schema("later", false));
  EXPECT_FALSE(b->durable_catalog.schemas.copy().contains("later"));
  ASSERT_TRUE(b->commit());
  auto schemas = b->list_schemas();
  ASSERT_TRUE(schemas);
  EXPECT_EQ(*schemas, (std::vector<std::string>{"later", "public"}));

  ASSERT_TRUE(a->begin());
  ASSERT_TRUE(a->add_document_with_vector_values("shared", 41, {{"v", testing::int_value(1)}}, {}));
  ASSERT_TRUE(a->commit());
  auto ids = b->document_ids("shared");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, std::vector<std::uint64_t>{41});
  auto table = b->try_table("shared");
  ASSERT_TRUE(table && *table);
  EXPECT_EQ(static_cast<std::uint64_t>((*table)->next_doc_id), 42u);

  ASSERT_TRUE(a->try_drop_tables({"shared"}, false));
  auto gone = b->try_table("shared");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

// The engine's own commit leaves its mirror in place (the table state object is the same),
// while another handle's commit makes it rebuild.
TEST(EngineSync, LocalCommitDoesNotRebuildTheMirror) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  auto a = open_engine(path);
  auto b = open_engine(path);
  ASSERT_TRUE(a->create_table("t", "", {}));
  auto before = a->try_table("t");
  ASSERT_TRUE(before && *before);
  for (std::uint64_t id = 1; id <= 3; ++id) {
    ASSERT_TRUE(a->begin());
    ASSERT_TRUE(a->add_document_with_vector_values("t", id, {{"v", testing::int_value(1)}}, {}));
    ASSERT_TRUE(a->commit());
    auto after = a->try_table("t");
    ASSERT_TRUE(after && *after);
    EXPECT_EQ(after->get(), before->get()) << "commit " << id;
  }
  ASSERT_TRUE(b->create_table("u", "", {}));
  auto rebuilt = a->try_table("t");
  ASSERT_TRUE(rebuilt && *rebuilt);
  EXPECT_NE(rebuilt->get(), before->get());
  EXPECT_EQ(*a->document_ids("t"), (std::vector<std::uint64_t>{1, 2, 3}));
}

// Each thread runs begin / insert / commit (and every third round a rollback) on one handle.
// A transaction belongs to its thread: no thread's work is committed or rolled back by another.
TEST(EngineSync, ConcurrentThreadTransactionsLoseAndMixNothing) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e->create_table("log", "", {}));
  constexpr int kThreads = 6;
  constexpr int kRounds = 15;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        if (!e->begin()) {
          ++failures;
          continue;
        }
        // Two rows per round, so that a foreign commit or rollback between them would show.
        for (int k = 0; k < 2; ++k) {
          auto id = e->allocate_next_id("log");
          if (!id || !e->add_document_with_vector_values("log", *id, {{"thread", testing::int_value(t)}, {"round", testing::int_value(r)}}, {})) {
            ++failures;
          }
          std::this_thread::yield();
        }
        const bool keep = r % 3 != 2;
        if (!(keep ? e->commit() : e->rollback())) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(e->transaction_depth(), 0u);

  std::map<std::pair<std::int64_t, std::int64_t>, int> rows;
  auto ids = e->document_ids("log");
  ASSERT_TRUE(ids);
  for (auto id : *ids) {
    auto doc = e->get_document("log", id);
    ASSERT_TRUE(doc) << doc.error().to_string();
    ASSERT_TRUE(*doc) << id;
    rows[{(**doc).at("thread").as_int(), (**doc).at("round").as_int()}]++;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int r = 0; r < kRounds; ++r) {
      const int expected = r % 3 != 2 ? 2 : 0;
      const auto it = rows.find({t, r});
      EXPECT_EQ(it == rows.end() ? 0 : it->second, expected) << "thread " << t << " round " << r;
    }
  }
}

}  // namespace
}  // namespace zoq_engine
