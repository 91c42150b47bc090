// The persisted HNSW index over a real SQLCipher file: the unbuilt and built modes, storage
// round trips, the revision-checked cache, the reopen checks and the refusal of stored rows
// that are corrupt or disagree with `_vectors`.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/hnsw_index/types.h"
#include "zoq-storage/sqlite/vector_index/codec.h"
#include "zoq-storage/sqlite/vector_index/hnsw/loading.h"
#include "zoq-storage/sqlite/vector_index/hnsw/mutation.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"
#include "zoq-storage/sqlite/vector_index/hnsw/writing.h"

namespace {

using zoq_core::posting_list::PostingList;
using zoq_storage::hnsw_index::types::HNSWIndex;
using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::vector_index::brute_force::SQLiteVectorIndex;
using zoq_storage::sqlite::vector_index::hnsw::SQLiteHNSWIndex;
using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::rows;
using zoq_storage::vector_index::config::hnsw::HNSWIndexParams;
namespace hnsw = zoq_storage::sqlite::vector_index::hnsw;

HNSWIndexParams small_params(std::uint64_t seed = 42) {
  HNSWIndexParams p;
  p.m = 4;
  p.ef_construction = 16;
  p.ef_search = 8;
  p.rebuild_threshold = 1000;
  p.seed = seed;
  return p;
}

std::vector<std::vector<float>> random_vectors(std::size_t count, std::uint32_t dims, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<float> dist(0.0F, 1.0F);
  std::vector<std::vector<float>> out(count, std::vector<float>(dims));
  for (auto& v : out) {
    for (auto& x : v) x = dist(gen);
  }
  return out;
}

std::vector<std::uint64_t> ids_of(const PostingList& list) {
  std::vector<std::uint64_t> ids;
  for (const auto& e : list.entries()) ids.push_back(e.doc_id);
  return ids;
}

template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

class SQLiteHNSWIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = ManagedConnection::open_encrypted(dir_.file("hnsw.db"), "correct horse battery staple");
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = zoq_storage::sqlite::catalog::Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    db_.emplace(std::move(*db));
  }

  SQLiteHNSWIndex index(bool existing = false, std::uint32_t dims = 3, HNSWIndexParams params = small_params(),
                        std::string field = "emb") const {
    return SQLiteHNSWIndex(SQLiteVectorIndex(*db_, "docs", std::move(field), dims), params, existing);
  }
  const ManagedConnection& db() const { return *db_; }
  std::string count_rows(const std::string& table) const {
    return one(db(), "SELECT COUNT(*) FROM " + table + " WHERE table_name = 'docs' AND field = 'emb'");
  }
  std::string revision() const {
    return one(db(), "SELECT revision FROM _hnsw_indexes WHERE table_name = 'docs' AND field = 'emb'");
  }

  zoq_storage::testing::ScratchDir dir_;
  std::optional<ManagedConnection> db_;
};

TEST_F(SQLiteHNSWIndexTest, UnbuiltIndexIsExactUntilInitializeBuildsTheGraph) {
  auto idx = index();
  EXPECT_EQ(idx.index_kind(), "hnsw");
  ASSERT_EQ(outcome(idx.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(idx.add_many(2, {{0, 1, 0}, {0, 0, 1}})), "ok");
  ASSERT_EQ(outcome(idx.add(3, {1, 1, 0})), "ok");
  EXPECT_EQ(count_rows("_vectors"), "4");
  EXPECT_EQ(count_rows("_hnsw_indexes"), "0");
  EXPECT_EQ(count_rows("_hnsw_nodes"), "0");
  auto exact = idx.search_knn(std::vector<float>{1, 0.1F, 0}, 2);
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(ids_of(*exact), (std::vector<std::uint64_t>{1, 3}));
  auto unbuilt_snapshot = idx.snapshot();
  ASSERT_TRUE(unbuilt_snapshot);
  EXPECT_EQ((*unbuilt_snapshot)->index_kind(), "sqlite-bruteforce");

  ASSERT_EQ(outcome(idx.initialize()), "ok");
  EXPECT_EQ(revision(), "1");
  EXPECT_EQ(count_rows("_hnsw_nodes"), "4");
  EXPECT_EQ(one(db(), "SELECT live_count || '/' || deleted_count || '/' || next_node_id || '/' || format_version "
                      "FROM _hnsw_indexes"),
            "4/0/5/1");
  auto graph = idx.search_knn(std::vector<float>{1, 0.1F, 0}, 2);
  ASSERT_TRUE(graph) << graph.error().display();
  EXPECT_EQ(ids_of(*graph), (std::vector<std::uint64_t>{1, 3}));
  auto built_snapshot = idx.snapshot();
  ASSERT_TRUE(built_snapshot);
  EXPECT_EQ(*(*built_snapshot)->count(), 4U);

  ASSERT_EQ(outcome(idx.initialize()), "ok");  // rebuilds every row and moves the revision
  EXPECT_EQ(revision(), "2");
  EXPECT_EQ(count_rows("_hnsw_nodes"), "4");
  EXPECT_EQ(count_rows("_vectors"), "4");
}

TEST_F(SQLiteHNSWIndexTest, InitializeWithoutVectorsStoresAnEmptyGraph) {
  auto idx = index();
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  EXPECT_EQ(rows(db(), "SELECT entry_node_id, max_level, live_count, deleted_count, revision FROM _hnsw_indexes"),
            std::vector<std::string>{"NULL|0|0|0|1"});
  EXPECT_EQ(count_rows("_hnsw_nodes"), "0");
  EXPECT_EQ(count_rows("_hnsw_edges"), "0");
  auto reopened = index(true);
  EXPECT_EQ(outcome(reopened.validate_existing()), "ok");
  auto found = reopened.search_knn(std::vector<float>{1, 0, 0}, 3);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_TRUE(found->empty());
  ASSERT_EQ(outcome(reopened.add(4, {0, 0, 1})), "ok");
  EXPECT_EQ(revision(), "2");
}

TEST_F(SQLiteHNSWIndexTest, StoredGraphReloadsToTheSameGraphAsInMemory) {
  const auto data = random_vectors(300, 3, 17);
  auto idx = index();
  HNSWIndex memory = *HNSWIndex::with_params(3, small_params());
  for (std::size_t i = 0; i < 200; ++i) {
    ASSERT_EQ(outcome(idx.add(i, data[i])), "ok");
    ASSERT_TRUE(memory.add(i, data[i]));
  }
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  // Incremental writes after the build: new documents, a replaced one, a deletion.
  for (std::size_t i = 200; i < 300; ++i) {
    ASSERT_EQ(outcome(idx.add(i, data[i])), "ok");
    ASSERT_TRUE(memory.add(i, data[i]));
  }
  ASSERT_EQ(outcome(idx.add_many(7, {data[0], data[1]})), "ok");
  ASSERT_TRUE(memory.add_many(7, {data[0], data[1]}));
  ASSERT_EQ(outcome(idx.delete_doc(9)), "ok");
  ASSERT_TRUE(memory.delete_doc(9));
  EXPECT_EQ(revision(), std::to_string(1 + 100 + 2));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _hnsw_nodes WHERE deleted = 1"), "2");

  // A second object over the same file starts with an empty cache and loads the rows.
  auto reopened = index(true);
  ASSERT_EQ(outcome(reopened.validate_existing()), "ok");
  auto snapshot = reopened.snapshot();
  ASSERT_TRUE(snapshot) << snapshot.error().display();
  const auto& loaded = dynamic_cast<const HNSWIndex&>(**snapshot);
  EXPECT_TRUE(loaded.nodes() == memory.nodes());
  EXPECT_EQ(loaded.active(), memory.active());
  EXPECT_EQ(loaded.entry_node_id(), memory.entry_node_id());
  EXPECT_EQ(loaded.max_level(), memory.max_level());
  EXPECT_EQ(loaded.next_node_id(), memory.next_node_id());
  EXPECT_EQ(loaded.deleted_count(), 2U);
  for (const auto& q : random_vectors(5, 3, 5)) {
    auto a = reopened.search_knn(q, 10);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(ids_of(*a), ids_of(*memory.search_knn(q, 10)));
  }
  EXPECT_EQ(*reopened.count(), 300U);
}

TEST_F(SQLiteHNSWIndexTest, AnotherWritersRevisionMakesTheCacheReload) {
  auto a = index();
  auto b = index(true);
  ASSERT_EQ(outcome(a.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(a.initialize()), "ok");
  auto before = b.search_knn(std::vector<float>{0, 1, 0}, 5);  // b caches revision 1
  ASSERT_TRUE(before) << before.error().display();
  EXPECT_EQ(ids_of(*before), (std::vector<std::uint64_t>{1}));
  auto frozen = b.snapshot();
  ASSERT_TRUE(frozen);

  ASSERT_EQ(outcome(a.add(2, {0, 1, 0})), "ok");
  auto after = b.search_knn(std::vector<float>{0, 1, 0}, 5);
  ASSERT_TRUE(after) << after.error().display();
  EXPECT_EQ(ids_of(*after), (std::vector<std::uint64_t>{1, 2}));
  // The snapshot answers from the graph of the moment it was taken.
  EXPECT_EQ(ids_of(*(*frozen)->search_knn(std::vector<float>{0, 1, 0}, 5)), (std::vector<std::uint64_t>{1}));

  // A write by b goes on from the stored revision, not from what b had cached.
  ASSERT_EQ(outcome(b.delete_doc(1)), "ok");
  EXPECT_EQ(revision(), "3");
  EXPECT_EQ(ids_of(*a.search_knn(std::vector<float>{0, 1, 0}, 5)), (std::vector<std::uint64_t>{2}));
}

TEST_F(SQLiteHNSWIndexTest, TransactionRollbackMakesTheNextOperationReload) {
  auto idx = index();
  ASSERT_EQ(outcome(idx.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  ASSERT_EQ(outcome(db().begin_transaction_with("BEGIN IMMEDIATE")), "ok");
  ASSERT_EQ(outcome(idx.add(2, {0, 1, 0})), "ok");
  EXPECT_EQ(ids_of(*idx.search_knn(std::vector<float>{0, 1, 0}, 5)), (std::vector<std::uint64_t>{1, 2}));
  ASSERT_EQ(outcome(db().finish_transaction("ROLLBACK")), "ok");
  EXPECT_EQ(revision(), "1");
  EXPECT_EQ(ids_of(*idx.search_knn(std::vector<float>{0, 1, 0}, 5)), (std::vector<std::uint64_t>{1}));
}

TEST_F(SQLiteHNSWIndexTest, GraphWrittenInARolledBackTransactionIsNotTrustedAtTheSameRevision) {
  auto x = index();
  auto y = index(true);
  ASSERT_EQ(outcome(x.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(x.add(2, {0, 1, 0})), "ok");
  ASSERT_EQ(outcome(x.initialize()), "ok");

  // x's write inside the transaction leaves it holding the graph of revision 2 with doc 3.
  ASSERT_EQ(outcome(db().begin_transaction_with("BEGIN IMMEDIATE")), "ok");
  ASSERT_EQ(outcome(x.add(3, {0, 0, 1})), "ok");
  ASSERT_EQ(outcome(db().finish_transaction("ROLLBACK")), "ok");
  // Another writer then commits a different revision 2.
  ASSERT_EQ(outcome(y.add(4, {1, 1, 0})), "ok");
  EXPECT_EQ(revision(), "2");

  const std::vector<float> query{1, 1, 1};
  const std::vector<std::uint64_t> committed{1, 2, 4};
  auto seen = x.search_knn(query, 10);
  ASSERT_TRUE(seen) << seen.error().display();
  EXPECT_EQ(ids_of(*seen), committed);

  // x's next write must build on the committed graph, in the same transaction or outside one.
  ASSERT_EQ(outcome(db().begin_transaction_with("BEGIN IMMEDIATE")), "ok");
  ASSERT_EQ(outcome(x.add(5, {1, 0, 1})), "ok");
  ASSERT_EQ(outcome(db().finish_transaction("COMMIT")), "ok");
  ASSERT_EQ(outcome(x.add(6, {0, 1, 1})), "ok");
  EXPECT_EQ(revision(), "4");
  const std::vector<std::uint64_t> all{1, 2, 4, 5, 6};
  EXPECT_EQ(ids_of(*x.search_knn(query, 10)), all);
  auto fresh = index(true);
  auto stored = fresh.search_knn(query, 10);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(ids_of(*stored), all);
}

TEST_F(SQLiteHNSWIndexTest, GraphWrittenBeforeARolledBackSavepointIsNotTrustedAtTheSameRevision) {
  auto x = index();
  auto y = index(true);
  ASSERT_EQ(outcome(x.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(x.initialize()), "ok");

  ASSERT_EQ(outcome(db().begin_transaction_with("BEGIN IMMEDIATE")), "ok");
  ASSERT_EQ(outcome(db().savepoint("statement")), "ok");
  ASSERT_EQ(outcome(x.add(2, {0, 1, 0})), "ok");
  ASSERT_EQ(outcome(db().rollback_to_savepoint("statement")), "ok");
  ASSERT_EQ(outcome(db().release_savepoint("statement")), "ok");
  // Still inside the same transaction, another object writes its own revision 2.
  ASSERT_EQ(outcome(y.add(3, {0, 0, 1})), "ok");
  EXPECT_EQ(revision(), "2");
  auto seen = x.search_knn(std::vector<float>{1, 1, 1}, 10);
  ASSERT_TRUE(seen) << seen.error().display();
  EXPECT_EQ(ids_of(*seen), (std::vector<std::uint64_t>{1, 3}));
  ASSERT_EQ(outcome(x.add(4, {1, 1, 0})), "ok");
  ASSERT_EQ(outcome(db().finish_transaction("COMMIT")), "ok");

  auto stored = index(true).search_knn(std::vector<float>{1, 1, 1}, 10);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(ids_of(*stored), (std::vector<std::uint64_t>{1, 3, 4}));
}

TEST_F(SQLiteHNSWIndexTest, GraphRebuiltAfterItsRowsWereDroppedIsNotMistakenForTheOldOne) {
  auto x = index();
  ASSERT_EQ(outcome(x.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(x.add(2, {0, 1, 0})), "ok");
  ASSERT_EQ(outcome(x.initialize()), "ok");
  const std::vector<float> query{1, 1, 1};
  EXPECT_EQ(ids_of(*x.search_knn(query, 10)), (std::vector<std::uint64_t>{1, 2}));

  ASSERT_EQ(outcome(hnsw::writing::drop_metadata(db(), "docs", "emb")), "ok");
  auto y = index();
  ASSERT_EQ(outcome(y.delete_doc(1)), "ok");
  ASSERT_EQ(outcome(y.add(3, {0, 0, 1})), "ok");
  ASSERT_EQ(outcome(y.initialize()), "ok");
  EXPECT_EQ(revision(), "1");

  auto seen = x.search_knn(query, 10);
  ASSERT_TRUE(seen) << seen.error().display();
  EXPECT_EQ(ids_of(*seen), (std::vector<std::uint64_t>{2, 3}));
  // A write through x goes on from the rebuilt graph.
  ASSERT_EQ(outcome(x.add(4, {1, 1, 0})), "ok");
  auto stored = index(true).search_knn(query, 10);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(ids_of(*stored), (std::vector<std::uint64_t>{2, 3, 4}));
}

// The catalog removes a table's graph rows with the table's other data; a graph rebuilt at the
// same revision afterwards must not be mistaken for the one cached before.
TEST_F(SQLiteHNSWIndexTest, GraphRebuiltAfterTheCatalogPurgedItsTableIsNotMistakenForTheOldOne) {
  auto x = index();
  ASSERT_EQ(outcome(x.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(x.initialize()), "ok");
  const std::vector<float> query{1, 1, 1};
  EXPECT_EQ(ids_of(*x.search_knn(query, 10)), (std::vector<std::uint64_t>{1}));

  auto catalog = zoq_storage::sqlite::catalog::Catalog::open(db());
  ASSERT_TRUE(catalog) << catalog.error().display();
  ASSERT_EQ(outcome(catalog->purge_table_data("docs")), "ok");
  EXPECT_EQ(count_rows("_hnsw_indexes"), "0");
  auto y = index();
  ASSERT_EQ(outcome(y.add(2, {0, 1, 0})), "ok");
  ASSERT_EQ(outcome(y.add(3, {0, 0, 1})), "ok");
  ASSERT_EQ(outcome(y.initialize()), "ok");
  EXPECT_EQ(revision(), "1");

  auto seen = x.search_knn(query, 10);
  ASSERT_TRUE(seen) << seen.error().display();
  EXPECT_EQ(ids_of(*seen), (std::vector<std::uint64_t>{2, 3}));
}

TEST_F(SQLiteHNSWIndexTest, ReopeningChecksTheStoredMetadataRow) {
  {
    auto missing = index(true);
    EXPECT_EQ(outcome(missing.validate_existing()), "missing persisted HNSW metadata for docs.emb");
  }
  auto idx = index();
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  EXPECT_EQ(outcome(index(true, 4).validate_existing()), "persisted HNSW dimensions 3 do not match 4 for docs.emb");
  EXPECT_EQ(outcome(index(true, 3, small_params(43)).validate_existing()),
            "persisted HNSW parameters do not match the catalog for docs.emb");
  auto wider = small_params();
  wider.ef_search = 9;
  EXPECT_EQ(outcome(index(true, 3, wider).validate_existing()),
            "persisted HNSW parameters do not match the catalog for docs.emb");
  EXPECT_EQ(outcome(index(true).validate_existing()), "ok");
}

TEST_F(SQLiteHNSWIndexTest, ReopenedIndexWithoutAGraphRefusesGraphOperations) {
  ASSERT_EQ(outcome(index().add(1, {1, 0, 0})), "ok");
  auto idx = index(true);
  const std::string missing = "missing persisted HNSW metadata for docs.emb";
  EXPECT_EQ(outcome(idx.search_knn(std::vector<float>{1, 0, 0}, 1)), missing);
  EXPECT_EQ(outcome(idx.snapshot()), missing);
  EXPECT_EQ(outcome(idx.initialize()), missing);
  EXPECT_EQ(outcome(idx.clear()), missing);
  EXPECT_EQ(outcome(idx.delete_doc(1)), missing);
  EXPECT_EQ(outcome(idx.add(1, {0, 1, 0})), missing);
  EXPECT_EQ(outcome(idx.add(1, {0, 1})),
            "storage backend error: invalid vector for docs.emb: vector dimension mismatch: expected 3, got 2");
  EXPECT_EQ(outcome(idx.delete_doc(9223372036854775808ULL)),
            "document id 9223372036854775808 does not fit in SQLite INTEGER");
  EXPECT_EQ(ids_of(*idx.search_threshold(std::vector<float>{1, 0, 0}, 0.5F)), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(*idx.count(), 1U);
  EXPECT_EQ(count_rows("_vectors"), "1");
}

TEST_F(SQLiteHNSWIndexTest, FailedWritesChangeNothing) {
  auto idx = index();
  ASSERT_EQ(outcome(idx.add_many(1, {{1, 0, 0}, {0, 1, 0}})), "ok");
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  auto snapshot_rows = [&] {
    return rows(db(), "SELECT 'v', doc_id, vector_ordinal, hex(vector) FROM _vectors UNION ALL "
                      "SELECT 'n', node_id, deleted, hex(vector) FROM _hnsw_nodes UNION ALL "
                      "SELECT 'e', source_node_id, layer, target_node_id FROM _hnsw_edges UNION ALL "
                      "SELECT 'm', revision, live_count, deleted_count FROM _hnsw_indexes");
  };
  const auto before = snapshot_rows();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(outcome(idx.add_many(1, {{1, 1, 1}, {1, nan, 0}})),
            "storage backend error: invalid vector for docs.emb: vector component 1 must be finite, got NaN");
  EXPECT_EQ(outcome(idx.add(9223372036854775808ULL, {1, 1, 1})),
            "storage backend error: document id 9223372036854775808 does not fit in SQLite INTEGER");
  EXPECT_EQ(outcome(idx.delete_doc(9223372036854775808ULL)),
            "document id 9223372036854775808 does not fit in SQLite INTEGER");
  EXPECT_EQ(outcome(idx.writable_snapshot()), "writable vector-index snapshots are not supported by this backend");
  EXPECT_EQ(snapshot_rows(), before);

  ASSERT_EQ(outcome(idx.add_many(1, {})), "ok");
  EXPECT_EQ(count_rows("_vectors"), "0");
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _hnsw_nodes WHERE deleted = 1"), "2");
  ASSERT_EQ(outcome(idx.clear()), "ok");
  EXPECT_EQ(count_rows("_hnsw_nodes"), "0");
  EXPECT_EQ(revision(), "3");
}

TEST_F(SQLiteHNSWIndexTest, GraphThatDisagreesWithVectorsIsRefused) {
  struct Case {
    std::string sql;
    std::string detail;
  };
  const std::vector<Case> cases{
      {"DELETE FROM _vectors WHERE doc_id = 2", "live graph node 2:0 has no canonical vector"},
      {"INSERT INTO _vectors (table_name, field, doc_id, vector_ordinal, vector) VALUES ('docs', 'emb', 5, 0, X'0000803F0000000000000000')",
       "canonical vector 5:0 has no live graph node"},
      // 0.0 in the graph, -0.0 in `_vectors`: the comparison is bit for bit.
      {"UPDATE _vectors SET vector = X'0000803F0000008000000000' WHERE doc_id = 1",
       "canonical vector 1:0 differs from its live graph node"},
      {"UPDATE _hnsw_nodes SET doc_id = 1 WHERE doc_id = 2", "duplicate live graph vector 1:0"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(outcome(exec(db(), "DELETE FROM _vectors; DELETE FROM _hnsw_nodes; DELETE FROM _hnsw_edges; "
                                 "DELETE FROM _hnsw_indexes")),
              "ok");
    auto idx = index();
    ASSERT_EQ(outcome(idx.add(1, {1, 0, 0})), "ok");
    ASSERT_EQ(outcome(idx.add(2, {0, 1, 0})), "ok");
    ASSERT_EQ(outcome(idx.initialize()), "ok");
    ASSERT_EQ(outcome(exec(db(), c.sql)), "ok");
    auto fresh = index(true);
    EXPECT_EQ(outcome(fresh.search_knn(std::vector<float>{1, 0, 0}, 1)),
              "storage backend error: corrupt HNSW graph: " + c.detail);
    EXPECT_EQ(outcome(fresh.add(3, {1, 1, 1})), "storage backend error: corrupt HNSW graph: " + c.detail);
    EXPECT_TRUE(fresh.search_threshold(std::vector<float>{1, 0, 0}, -1.0F));
    EXPECT_TRUE(fresh.count());
  }
}

TEST_F(SQLiteHNSWIndexTest, CorruptStoredRowsFailWithTheirMessages) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // Row checks report through the SQLite layer; the in-memory graph check reports plainly.
  const std::string prefix = "storage backend error: ";
  const std::vector<Case> cases{
      {"UPDATE _hnsw_indexes SET format_version = 0", prefix + "invalid HNSW metadata format_version: 0"},
      {"UPDATE _hnsw_indexes SET format_version = 2", prefix + "invalid HNSW metadata format_version: 2"},
      {"UPDATE _hnsw_indexes SET m = 0", prefix + "invalid HNSW metadata m: 0"},
      {"UPDATE _hnsw_indexes SET m = -3", prefix + "invalid HNSW metadata m: -3"},
      {"UPDATE _hnsw_indexes SET m = 1", prefix + "HNSW parameter `m` must be at least 2"},
      {"UPDATE _hnsw_indexes SET seed = '12a'", prefix + "invalid HNSW metadata seed: 12a"},
      {"UPDATE _hnsw_indexes SET seed = '-1'", prefix + "invalid HNSW metadata seed: -1"},
      {"UPDATE _hnsw_indexes SET max_level = 33", prefix + "invalid HNSW metadata max_level: 33 exceeds the supported maximum 32"},
      {"UPDATE _hnsw_indexes SET revision = -1", prefix + "invalid HNSW metadata revision: -1"},
      {"UPDATE _hnsw_indexes SET dimensions = 4294967296", prefix + "invalid HNSW metadata dimensions: 4294967296"},
      {"UPDATE _hnsw_nodes SET level = 33 WHERE node_id = 1", prefix + "invalid HNSW metadata level: 33 exceeds the supported maximum 32"},
      {"UPDATE _hnsw_nodes SET doc_id = -4 WHERE node_id = 1", prefix + "invalid negative document id -4 in persisted vector index"},
      {"UPDATE _hnsw_nodes SET vector_ordinal = -1 WHERE node_id = 1",
       prefix + "invalid HNSW metadata vector_ordinal: -1"},
      {"UPDATE _hnsw_nodes SET vector = X'000000000000' WHERE node_id = 1", prefix + "invalid vector payload"},
      {"INSERT INTO _hnsw_edges VALUES ('docs', 'emb', 9, 0, 1)", prefix + "corrupt HNSW graph: edge source 9 is missing"},
      {"INSERT INTO _hnsw_edges SELECT 'docs', 'emb', node_id, level + 1, 1 FROM _hnsw_nodes WHERE node_id = 2",
       prefix + "corrupt HNSW graph: node 2 has an edge at layer LEVEL above level LEVEL0"},
      {"INSERT INTO _hnsw_edges SELECT 'docs', 'emb', 2, 0, 77", "corrupt HNSW graph: node 2 layer 0 references missing node 77"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(outcome(exec(db(), "DELETE FROM _vectors; DELETE FROM _hnsw_nodes; DELETE FROM _hnsw_edges; "
                                 "DELETE FROM _hnsw_indexes")),
              "ok");
    auto idx = index();
    ASSERT_EQ(outcome(idx.add(1, {1, 0, 0})), "ok");
    ASSERT_EQ(outcome(idx.add(2, {0, 1, 0})), "ok");
    ASSERT_EQ(outcome(idx.initialize()), "ok");
    const std::string level = one(db(), "SELECT level FROM _hnsw_nodes WHERE node_id = 2");
    std::string message = c.message;
    if (auto at = message.find("LEVEL0"); at != std::string::npos) message.replace(at, 6, level);
    if (auto at = message.find("LEVEL"); at != std::string::npos) message.replace(at, 5, std::to_string(std::stoi(level) + 1));
    ASSERT_EQ(outcome(exec(db(), c.sql)), "ok") << c.sql;
    auto fresh = index(true);
    EXPECT_EQ(outcome(fresh.search_knn(std::vector<float>{1, 0, 0}, 1)), message) << c.sql;
  }
}

TEST_F(SQLiteHNSWIndexTest, LargestSeedIsStoredAsDecimalText) {
  auto params = small_params(std::numeric_limits<std::uint64_t>::max());
  auto idx = index(false, 3, params);
  ASSERT_EQ(outcome(idx.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  EXPECT_EQ(one(db(), "SELECT seed || ':' || typeof(seed) FROM _hnsw_indexes"), "18446744073709551615:text");
  ASSERT_EQ(outcome(exec(db(), "UPDATE _hnsw_indexes SET seed = '+18446744073709551615'")), "ok");
  EXPECT_EQ(outcome(index(true, 3, params).validate_existing()), "ok");
}

TEST_F(SQLiteHNSWIndexTest, RevisionGuardAndRevisionArithmetic) {
  auto idx = index();
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  ASSERT_EQ(outcome(exec(db(), "UPDATE _hnsw_indexes SET revision = 5")), "ok");
  auto check = [&](std::optional<std::uint64_t> expected) {
    return outcome(db().with([&](zoq_storage::sqlite::connection::Connection& c) {
      return hnsw::writing::assert_revision(c, "docs", "emb", expected);
    }));
  };
  EXPECT_EQ(check(5), "ok");
  EXPECT_EQ(check(4), "storage backend error: concurrent HNSW metadata change for docs.emb: expected revision "
                      "Some(4), found Some(5)");
  EXPECT_EQ(check(std::nullopt),
            "storage backend error: concurrent HNSW metadata change for docs.emb: expected revision None, found Some(5)");

  // A write based on revision 4 stops at the guard and leaves every row as it was.
  auto delta = HNSWIndex::with_params(3, small_params())->take_persistence_delta();
  auto write = db().with_mut([&](zoq_storage::sqlite::connection::Connection& c) {
    return idx.persist_delta(c, delta, 4, 5);
  });
  EXPECT_FALSE(write);
  EXPECT_EQ(revision(), "5");

  EXPECT_EQ(*hnsw::mutation::next_revision(std::nullopt), 1U);
  EXPECT_EQ(*hnsw::mutation::next_revision(41), 42U);
  EXPECT_EQ(outcome(hnsw::mutation::next_revision(std::numeric_limits<std::uint64_t>::max())),
            "HNSW metadata revision space exhausted");
}

TEST_F(SQLiteHNSWIndexTest, DropMetadataRemovesOnlyTheGraphRowsOfItsKey) {
  auto idx = index();
  ASSERT_EQ(outcome(idx.add_many(1, {{1, 0, 0}, {0, 1, 0}})), "ok");
  ASSERT_EQ(outcome(idx.initialize()), "ok");
  auto other = index(false, 3, small_params(), "other");
  ASSERT_EQ(outcome(other.add(1, {1, 0, 0})), "ok");
  ASSERT_EQ(outcome(other.initialize()), "ok");

  ASSERT_EQ(outcome(hnsw::writing::drop_metadata(db(), "docs", "emb")), "ok");
  EXPECT_EQ(count_rows("_hnsw_indexes"), "0");
  EXPECT_EQ(count_rows("_hnsw_nodes"), "0");
  EXPECT_EQ(count_rows("_hnsw_edges"), "0");
  EXPECT_EQ(count_rows("_vectors"), "2");
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _hnsw_nodes WHERE field = 'other'"), "1");
  EXPECT_EQ(outcome(hnsw::writing::drop_metadata(db(), "docs", "emb")), "ok");
  // Back to the unbuilt mode: exact answers from `_vectors`.
  EXPECT_EQ(ids_of(*idx.search_knn(std::vector<float>{1, 0, 0}, 1)), (std::vector<std::uint64_t>{1}));
}

}  // namespace
