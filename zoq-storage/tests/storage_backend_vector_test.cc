// The backend's choice of vector index per field and its removal of a field's index data, over
// a real encrypted database file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/backend.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::testing {
namespace {

using backend::VectorIndexMethod;
using vector_index::config::hnsw::HNSWIndexParams;
using vector_index::config::ivf::IVFIndexParams;

class BackendVectorIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = sqlite::connection::ManagedConnection::open_encrypted(dir_.file("backend.db"), "backend test key");
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = sqlite::catalog::Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    storage_.emplace(catalog->connection());
  }
  const backend::SQLiteStorageBackend& storage() const { return *storage_; }
  std::string count(const char* table) const {
    return one(storage().connection(), std::string("SELECT COUNT(*) FROM ") + table);
  }

  ScratchDir dir_;
  std::optional<backend::SQLiteStorageBackend> storage_;
};

template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

TEST_F(BackendVectorIndexTest, EachMethodGetsItsIndexAndBadParametersAreRefusedFirst) {
  struct Case {
    std::optional<VectorIndexMethod> method;
    bool exists;
    std::string expected;  // the index kind, or the refusal
  };
  IVFIndexParams no_lists;
  no_lists.nlist = 0;
  IVFIndexParams no_probes;
  no_probes.nprobe = 0;
  no_probes.train_threshold = 0;
  HNSWIndexParams narrow;
  narrow.m = 1;
  const std::vector<Case> cases = {
      {std::nullopt, false, "sqlite-bruteforce"},
      {VectorIndexMethod(IVFIndexParams{}), false, "sqlite-ivf"},
      {VectorIndexMethod(HNSWIndexParams{}), false, "hnsw"},
      {VectorIndexMethod(no_lists), false, "IVF parameter `nlist` must be greater than zero"},
      {VectorIndexMethod(no_probes), false, "IVF parameter `nprobe` must be greater than zero"},
      {VectorIndexMethod(narrow), false, "HNSW parameter `m` must be at least 2"},
      // A reopened graph index must find its stored description.
      {VectorIndexMethod(HNSWIndexParams{}), true, "missing persisted HNSW metadata for docs.emb"},
  };
  for (const auto& c : cases) {
    auto built = storage().vector_index("docs", "emb", 3, c.method, c.exists);
    EXPECT_EQ(built ? std::string((*built)->index_kind()) : built.error().display(), c.expected);
    if (built) {
      EXPECT_EQ((*built)->dimensions(), 3u);
    }
  }
  // Building writes nothing.
  EXPECT_EQ(count("_hnsw_indexes"), "0");
  EXPECT_EQ(count("_ivf_indexes"), "0");
}

TEST_F(BackendVectorIndexTest, ReopenedGraphIndexFindsWhatTheFirstOneStored) {
  {
    auto built = storage().vector_index("docs", "emb", 3, VectorIndexMethod(HNSWIndexParams{}), false);
    ASSERT_TRUE(built);
    ASSERT_EQ(outcome((*built)->add(1, {1, 0, 0})), "ok");
    ASSERT_EQ(outcome((*built)->initialize()), "ok");
  }
  auto reopened = storage().vector_index("docs", "emb", 3, VectorIndexMethod(HNSWIndexParams{}), true);
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto hits = (*reopened)->search_knn(std::vector<float>{1, 0, 0}, 1);
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ(hits->entries()[0].doc_id, 1u);
}

TEST_F(BackendVectorIndexTest, DroppingIndexDataKeepsVectorsAndOtherFields) {
  for (const char* field : {"emb", "other"}) {
    auto ivf = storage().vector_index("docs", field, 2, VectorIndexMethod(IVFIndexParams{2, 1, 1}), false);
    ASSERT_TRUE(ivf);
    ASSERT_EQ(outcome((*ivf)->add(1, {1, 0})), "ok");
    ASSERT_EQ(outcome((*ivf)->add(2, {0, 1})), "ok");
    ASSERT_EQ(outcome((*ivf)->initialize()), "ok");
  }
  auto hnsw = storage().vector_index("docs", "graph", 2, VectorIndexMethod(HNSWIndexParams{}), false);
  ASSERT_TRUE(hnsw);
  ASSERT_EQ(outcome((*hnsw)->add(5, {1, 1})), "ok");
  ASSERT_EQ(outcome((*hnsw)->initialize()), "ok");
  const std::string vectors_before = count("_vectors");

  ASSERT_EQ(outcome(storage().drop_vector_index_metadata("docs", "emb")), "ok");
  ASSERT_EQ(outcome(storage().drop_vector_index_metadata("docs", "graph")), "ok");
  auto rows_of = [&](const char* table, const char* field) {
    return one(storage().connection(),
               std::string("SELECT COUNT(*) FROM ") + table + " WHERE table_name = 'docs' AND field = '" + field + "'");
  };
  EXPECT_EQ(rows_of("_ivf_indexes", "emb"), "0");
  EXPECT_EQ(rows_of("_ivf_centroids", "emb"), "0");
  EXPECT_EQ(rows_of("_ivf_assignments", "emb"), "0");
  EXPECT_EQ(rows_of("_ivf_indexes", "other"), "1");
  EXPECT_EQ(rows_of("_hnsw_indexes", "graph"), "0");
  EXPECT_EQ(rows_of("_hnsw_nodes", "graph"), "0");
  EXPECT_EQ(count("_vectors"), vectors_before);
  // Nothing left to drop is not an error.
  EXPECT_EQ(outcome(storage().drop_vector_index_metadata("docs", "emb")), "ok");
}

}  // namespace
}  // namespace zoq_storage::testing
