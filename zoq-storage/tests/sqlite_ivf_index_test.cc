#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <optional>
#include <string>
#include <vector>

#include "catalog_test_support.h"
#include "ivf_test_support.h"
#include "test_support.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/sqlite/vector_index/codec.h"
#include "zoq-storage/sqlite/vector_index/ivf/math.h"
#include "zoq-storage/sqlite/vector_index/ivf/metadata.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"
#include "zoq-storage/sqlite/vector_index/ivf/writing.h"
#include "zoq-storage/vector_index/memory_vector_index.h"

namespace {

using zoq_storage::ivf_index::state::IVFIndex;
using zoq_storage::ivf_index::state::IVFTrainingState;
using zoq_storage::sqlite::catalog::Catalog;
using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::vector_index::brute_force::SQLiteVectorIndex;
using zoq_storage::sqlite::vector_index::ivf::SQLiteIVFIndex;
using zoq_storage::testing::clustered_vectors;
using zoq_storage::testing::exec;
using zoq_storage::testing::ids_of;
using zoq_storage::testing::one;
using zoq_storage::testing::rows;
using zoq_storage::testing::ScratchDir;
using zoq_storage::vector_index::config::ivf::IVFIndexParams;
namespace metadata = zoq_storage::sqlite::vector_index::ivf::metadata;
namespace ivf_math = zoq_storage::sqlite::vector_index::ivf::math;
namespace writing = zoq_storage::sqlite::vector_index::ivf::writing;
using Vec = std::vector<float>;

constexpr const char* kKey = "ivf test key";

class SqliteIvfIndexTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }

  void open() {
    catalog_.reset();
    auto db = ManagedConnection::open_encrypted(dir_.file("ivf.db"), kKey);
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    catalog_.emplace(std::move(*catalog));
  }

  const ManagedConnection& db() const { return catalog_->connection(); }

  SQLiteIVFIndex index(std::uint32_t dims, std::size_t nlist, std::size_t nprobe, std::size_t threshold,
                       const std::string& field = "emb") const {
    return SQLiteIVFIndex(SQLiteVectorIndex(db(), "docs", field, dims), IVFIndexParams{nlist, nprobe, threshold});
  }

  std::string meta(const std::string& columns, const std::string& field = "emb") const {
    return one(db(), "SELECT " + columns + " FROM _ivf_indexes WHERE table_name = 'docs' AND field = '" + field + "'");
  }
  std::string count_rows(const std::string& table, const std::string& field = "emb") const {
    return one(db(), "SELECT COUNT(*) FROM " + table + " WHERE table_name = 'docs' AND field = '" + field + "'");
  }
  void sql(const std::string& text) const {
    auto r = exec(db(), text);
    ASSERT_TRUE(r) << text << ": " << r.error().display();
  }

  // Four vectors in two clusters along the axes; with nprobe 1 the query {0.6, 0.55} probes
  // the cluster of documents 1 and 2 although document 3 is the exact best match.
  SQLiteIVFIndex two_clusters() const {
    auto idx = index(2, 2, 1, 4);
    const Vec points[] = {{1.0f, 0.0f}, {1.0f, 0.1f}, {0.0f, 1.0f}, {0.1f, 1.0f}};
    for (std::uint64_t d = 0; d < 4; ++d) EXPECT_TRUE(idx.add(d + 1, points[d]));
    return idx;
  }
  static inline const Vec kSplitQuery{0.6f, 0.55f};

  ScratchDir dir_;
  std::optional<Catalog> catalog_;
};

TEST_F(SqliteIvfIndexTest, WritesSwitchBetweenUntrainedAndTrainedRows) {
  auto idx = index(2, 2, 1, 4);
  EXPECT_EQ(idx.index_kind(), "sqlite-ivf");
  for (std::uint64_t d = 1; d <= 3; ++d) ASSERT_TRUE(idx.add(d, {static_cast<float>(d), 1.0f}));
  EXPECT_EQ(meta("dimensions, nlist, nprobe, train_threshold, state, trained_size, deletes_since_train, vector_count"),
            "2|2|1|4|untrained|0|0|3");
  EXPECT_EQ(count_rows("_ivf_centroids"), "0");
  EXPECT_EQ(count_rows("_ivf_assignments"), "0");

  ASSERT_TRUE(idx.add(4, {-1.0f, 1.0f}));
  EXPECT_EQ(meta("state, trained_size, deletes_since_train, vector_count"), "trained|4|0|4");
  EXPECT_EQ(count_rows("_ivf_centroids"), "2");
  EXPECT_EQ(rows(db(), "SELECT doc_id, vector_ordinal FROM _ivf_assignments ORDER BY doc_id"),
            (std::vector<std::string>{"1|0", "2|0", "3|0", "4|0"}));

  // Every write retrains from scratch, so a delete never leaves a stale row.
  ASSERT_TRUE(idx.delete_doc(4));
  EXPECT_EQ(meta("state, trained_size, vector_count"), "untrained|0|3");
  EXPECT_EQ(count_rows("_ivf_centroids"), "0");
  EXPECT_EQ(count_rows("_ivf_assignments"), "0");
  EXPECT_EQ(count_rows("_vectors"), "3");
}

TEST_F(SqliteIvfIndexTest, MultiVectorWritesRewriteTheDocument) {
  auto idx = index(2, 2, 2, 2);
  ASSERT_TRUE(idx.add_many(7, {{1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(meta("state, vector_count"), "trained|3");
  EXPECT_EQ(count_rows("_ivf_assignments"), "3");
  auto hit = idx.search_knn(Vec{0, 1}, 5);
  ASSERT_TRUE(hit);
  ASSERT_EQ(hit->size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(hit->entries()[0].payload.score), 1.0f);

  ASSERT_TRUE(idx.add(7, {0, 1}));
  EXPECT_EQ(rows(db(), "SELECT doc_id, vector_ordinal FROM _vectors"), (std::vector<std::string>{"7|0"}));
  EXPECT_EQ(meta("state, vector_count"), "untrained|1");
  ASSERT_TRUE(idx.add_many(7, {}));
  EXPECT_EQ(count_rows("_vectors"), "0");
  EXPECT_EQ(meta("state, vector_count"), "untrained|0");
}

TEST_F(SqliteIvfIndexTest, PersistedTrainingMatchesTheInMemoryIndexAcrossReopening) {
  constexpr std::uint32_t kDims = 16;
  auto data = clustered_vectors(300, 8, kDims, 0.25f, 11);
  IVFIndex memory(kDims, 8, 2, 32);
  {
    auto idx = index(kDims, 8, 2, 32);
    // Two documents carry two vectors each, the rest one.
    for (std::size_t i = 0; i < data.vectors.size(); ++i) {
      if (i == 10 || i == 20) {
        ASSERT_TRUE(idx.add_many(i, {data.vectors[i], data.vectors[i + 150]}));
        ASSERT_TRUE(memory.add_many(i, {data.vectors[i], data.vectors[i + 150]}));
      } else {
        ASSERT_TRUE(idx.add(i, data.vectors[i]));
        ASSERT_TRUE(memory.add(i, data.vectors[i]));
      }
    }
  }
  ASSERT_TRUE(memory.train());
  open();  // a fresh session on the same encrypted file

  auto idx = index(kDims, 8, 2, 32);
  auto row = idx.load_meta();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->state, "trained");
  EXPECT_EQ((*row)->vector_count, 302);
  const auto expected = memory.metadata_snapshot();
  auto centroids = idx.load_centroids();
  ASSERT_TRUE(centroids);
  EXPECT_EQ(*centroids, expected.centroids);
  std::vector<std::string> want_assignments;
  for (const auto& a : expected.assignments) {
    want_assignments.push_back(fmt::format("{}|{}|{}", a.doc_id, a.vector_ordinal, a.centroid));
  }
  EXPECT_EQ(rows(db(),
                 "SELECT doc_id, vector_ordinal, centroid_id FROM _ivf_assignments WHERE field = 'emb' "
                 "ORDER BY doc_id, vector_ordinal"),
            want_assignments);

  zoq_storage::vector_index::MemoryVectorIndex exact(kDims);
  for (std::size_t i = 0; i < 300; ++i) {
    if (i == 10 || i == 20) {
      ASSERT_TRUE(exact.add_many(i, {data.vectors[i], data.vectors[i + 150]}));
    } else {
      ASSERT_TRUE(exact.add(i, data.vectors[i]));
    }
  }
  zoq_storage::testing::SeededNoise noise(5);
  double total = 0;
  for (std::size_t q = 0; q < 24; ++q) {
    Vec query = data.centres[q % 8];
    for (float& x : query) x += 0.3f * noise.next();
    auto got = idx.search_knn(query, 10);
    auto same = memory.search_knn(query, 10);
    ASSERT_TRUE(got && same);
    ASSERT_EQ(ids_of(*got), ids_of(*same));
    for (std::size_t e = 0; e < got->size(); ++e) {
      EXPECT_EQ(got->entries()[e].payload.score, same->entries()[e].payload.score);
    }
    auto want = exact.search_knn(query, 10);
    ASSERT_TRUE(want);
    total += zoq_storage::testing::recall(*got, *want);
  }
  EXPECT_GE(total / 24.0, 0.9);
}

TEST_F(SqliteIvfIndexTest, SearchFallsBackToExactWhenTheStoredClustersDoNotApply) {
  struct Case {
    const char* what;
    std::string setup;  // SQL run after training; empty for none
    std::size_t nprobe;
    bool exact;
  } cases[] = {
      {"trained row, matching parameters", "", 1, false},
      {"no metadata row", "DELETE FROM _ivf_indexes", 1, true},
      {"stale row", "UPDATE _ivf_indexes SET state = 'stale'", 1, true},
      {"untrained row", "UPDATE _ivf_indexes SET state = 'untrained'", 1, true},
      {"other parameters", "", 2, true},
      {"other dimensions", "UPDATE _ivf_indexes SET dimensions = 3", 1, true},
      {"a vector written by another route",
       "INSERT INTO _vectors VALUES ('docs', 'emb', 99, 0, X'0000803F00000000')", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto trained = two_clusters();
    if (!c.setup.empty()) sql(c.setup);
    auto idx = index(2, 2, c.nprobe, 4);
    auto r = idx.search_knn(kSplitQuery, 5);
    ASSERT_TRUE(r) << r.error().display();
    const auto ids = ids_of(*r);
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 3) != ids.end(), c.exact);
    ASSERT_TRUE(trained.clear());
  }
}

TEST_F(SqliteIvfIndexTest, MalformedMetadataFailsTheSearch) {
  struct Case {
    std::string setup;
    std::string message;
  } cases[] = {
      {"UPDATE _ivf_indexes SET trained_size = -1", "invalid IVF trained_size: -1 does not fit in usize"},
      {"UPDATE _ivf_indexes SET deletes_since_train = -2",
       "invalid IVF deletes_since_train: -2 does not fit in usize"},
      {"UPDATE _ivf_indexes SET dimensions = 4294967296", "invalid IVF metadata dimensions: 4294967296"},
      {"UPDATE _ivf_indexes SET nlist = -3", "invalid IVF metadata nlist: -3"},
      {"UPDATE _ivf_indexes SET nprobe = 0", "invalid IVF metadata nprobe: expected a positive value"},
      {"UPDATE _ivf_indexes SET train_threshold = 0",
       "invalid IVF metadata train_threshold: expected a positive value"},
      {"UPDATE _ivf_indexes SET state = 'Trained'", "invalid IVF metadata state: Trained"},
      {"UPDATE _ivf_indexes SET state = 'trained '", "invalid IVF metadata state: trained "},
      {"UPDATE _ivf_indexes SET vector_count = -5", "invalid IVF vector_count: -5 does not fit in usize"},
      {"UPDATE _ivf_centroids SET vector = X'00000000000000000000' WHERE centroid_id = 1", "invalid vector payload"},
      {"UPDATE _ivf_centroids SET vector = X'0000803F0000803F0000803F' WHERE centroid_id = 0",
       "invalid vector for docs.emb: vector dimension mismatch: expected 2, got 3"},
      {"UPDATE _vectors SET vector = X'0000C07F00000000' WHERE doc_id = 1",
       "invalid vector for docs.emb: vector component 0 must be finite, got NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    auto idx = two_clusters();
    sql(c.setup);
    auto r = idx.search_knn(kSplitQuery, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "storage backend error: " + c.message);
    // k = 0 answers without reading anything.
    auto none = idx.search_knn(kSplitQuery, 0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    ASSERT_TRUE(idx.clear());
  }
}

TEST_F(SqliteIvfIndexTest, InvalidInputFailsBeforeAnythingIsWritten) {
  auto idx = two_clusters();
  const std::string before = meta("state, trained_size, vector_count");
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string message;
  } cases[] = {
      {"short query", [&] { return idx.search_knn(Vec{1}, 0).error().display(); },
       "storage backend error: invalid vector for docs.emb: vector dimension mismatch: expected 2, got 1"},
      {"short vector", [&] { return idx.add(9, {1}).error().display(); },
       "storage backend error: invalid vector for docs.emb: vector dimension mismatch: expected 2, got 1"},
      {"non-finite threshold", [&] { return idx.search_threshold(Vec{1, 0}, INFINITY).error().display(); },
       "vector similarity threshold must be finite, got inf"},
      {"document id beyond SQLite INTEGER", [&] { return idx.delete_doc(9223372036854775808ULL).error().display(); },
       "storage backend error: document id 9223372036854775808 does not fit in SQLite INTEGER"},
      {"writable snapshot", [&] { return idx.writable_snapshot().error().display(); },
       "writable vector-index snapshots are not supported by this backend"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.message) << c.what;
  EXPECT_EQ(meta("state, trained_size, vector_count"), before);
  EXPECT_EQ(count_rows("_vectors"), "4");

  // A broken ordinal sequence in `_vectors` stops every write before it changes anything.
  sql("UPDATE _vectors SET vector_ordinal = 2 WHERE doc_id = 2");
  auto r = idx.add(9, {1, 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "storage backend error: invalid persisted vector ordinal sequence for document 2: expected 0, found 2");
  EXPECT_EQ(count_rows("_vectors"), "4");
  EXPECT_EQ(meta("state, trained_size, vector_count"), before);
}

TEST_F(SqliteIvfIndexTest, DeletingAnAbsentDocumentWritesNothing) {
  auto idx = two_clusters();
  sql("UPDATE _ivf_indexes SET deletes_since_train = 7");
  ASSERT_TRUE(idx.delete_doc(42));
  EXPECT_EQ(meta("deletes_since_train"), "7");
}

TEST_F(SqliteIvfIndexTest, ClearAndInitialize) {
  auto idx = two_clusters();
  auto other = index(2, 2, 1, 4, "other");
  ASSERT_TRUE(other.add(1, {1, 0}));

  // Vectors written by another route are picked up by initialize, which never changes them.
  sql("INSERT INTO _vectors VALUES ('docs', 'emb', 5, 0, X'0000803F0000803F')");
  ASSERT_TRUE(idx.initialize());
  EXPECT_EQ(meta("state, trained_size, vector_count"), "trained|5|5");
  EXPECT_EQ(count_rows("_ivf_assignments"), "5");
  EXPECT_EQ(count_rows("_vectors"), "5");

  // Below the threshold initialize leaves an untrained row without clusters.
  sql("DELETE FROM _vectors WHERE field = 'emb' AND doc_id > 2");
  ASSERT_TRUE(idx.initialize());
  EXPECT_EQ(meta("state, trained_size, vector_count"), "untrained|0|2");
  EXPECT_EQ(count_rows("_ivf_centroids"), "0");
  EXPECT_EQ(count_rows("_ivf_assignments"), "0");

  ASSERT_TRUE(idx.clear());
  EXPECT_EQ(meta("state"), "<no row>");
  EXPECT_EQ(count_rows("_vectors"), "0");
  auto r = idx.search_knn(Vec{1, 0}, 3);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(meta("state", "other"), "untrained");
  EXPECT_EQ(count_rows("_vectors", "other"), "1");
}

TEST_F(SqliteIvfIndexTest, ProbedCentroidsWithoutAssignmentsGiveAnEmptyResult) {
  auto idx = two_clusters();
  // The probed cluster (documents 1 and 2) loses its assignment rows; the vectors stay, so the
  // count still matches and the search does not fall back.
  sql("DELETE FROM _ivf_assignments WHERE doc_id IN (1, 2)");
  auto r = idx.search_knn(kSplitQuery, 4);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

TEST_F(SqliteIvfIndexTest, LoadCandidatesFollowsThePositionOrder) {
  auto idx = index(2, 3, 1, 3);
  ASSERT_TRUE(idx.add(1, {1, 0}));
  ASSERT_TRUE(idx.add(2, {0, 1}));
  ASSERT_TRUE(idx.add(3, {-1, 0}));
  ASSERT_EQ(count_rows("_ivf_centroids"), "3");
  // With k = n = 3 the initial centroids are the three vectors themselves.
  auto candidates = idx.load_candidates({2, 0});
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->size(), 2u);
  EXPECT_EQ((*candidates)[0].first, 3u);
  EXPECT_EQ((*candidates)[1].first, 1u);
  auto none = idx.load_candidates({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(SqliteIvfIndexTest, SnapshotSeesLaterWrites) {
  auto idx = two_clusters();
  auto snap = idx.snapshot();
  ASSERT_TRUE(snap);
  ASSERT_TRUE(idx.add(9, {0.7f, 0.7f}));
  EXPECT_EQ((*snap)->count().value(), 5u);
  auto r = (*snap)->search_threshold(Vec{0.7f, 0.7f}, 0.99f);
  ASSERT_TRUE(r);
  EXPECT_EQ(ids_of(*r), (std::vector<std::uint64_t>{9}));
}

TEST_F(SqliteIvfIndexTest, DropMetadataLeavesVectorsAndOtherFields) {
  auto idx = two_clusters();
  auto other = index(2, 2, 1, 1, "other");
  ASSERT_TRUE(other.add(1, {1, 0}));
  ASSERT_TRUE(writing::drop_metadata(db(), "docs", "emb"));
  EXPECT_EQ(meta("state"), "<no row>");
  EXPECT_EQ(count_rows("_ivf_centroids"), "0");
  EXPECT_EQ(count_rows("_ivf_assignments"), "0");
  EXPECT_EQ(count_rows("_vectors"), "4");
  EXPECT_EQ(meta("state", "other"), "trained");
  EXPECT_EQ(count_rows("_ivf_assignments", "other"), "1");
  // Nothing to drop is not an error.
  ASSERT_TRUE(writing::drop_metadata(db(), "docs", "emb"));
  ASSERT_TRUE(writing::drop_metadata(db(), "nobody", "nothing"));
}

TEST_F(SqliteIvfIndexTest, WritingMetadataTwiceKeepsOnlyTheSecond) {
  auto idx = two_clusters();
  ASSERT_TRUE(idx.add(5, {0.5f, 0.5f}));
  EXPECT_EQ(count_rows("_ivf_indexes"), "1");
  EXPECT_EQ(count_rows("_ivf_assignments"), "5");
  EXPECT_EQ(count_rows("_ivf_centroids"), "2");
}

TEST(IvfMetadata, ConversionsAndChecks) {
  EXPECT_EQ(metadata::parse_state("untrained").value(), IVFTrainingState::Untrained);
  EXPECT_EQ(metadata::parse_state("trained").value(), IVFTrainingState::Trained);
  EXPECT_EQ(metadata::parse_state("stale").value(), IVFTrainingState::Stale);
  EXPECT_EQ(metadata::parse_state("STALE").error().display(), "storage backend error: invalid IVF metadata state: STALE");
  EXPECT_EQ(metadata::usize_to_i64("nlist", 9223372036854775807ULL).value(), INT64_MAX);
  EXPECT_EQ(metadata::usize_to_i64("nlist", 9223372036854775808ULL).error().display(),
            "storage backend error: IVF metadata nlist does not fit in SQLite INTEGER");
  EXPECT_EQ(metadata::positive_i64_to_usize("nlist", 0).error().display(),
            "storage backend error: invalid IVF metadata nlist: expected a positive value");
  EXPECT_EQ(metadata::positive_i64_to_usize("nlist", -3).error().display(),
            "storage backend error: invalid IVF metadata nlist: -3");
  EXPECT_EQ(metadata::positive_i64_to_usize("nlist", 5).value(), 5u);
}

TEST(IvfMetadata, EncodeChecksInOrder) {
  zoq_storage::ivf_index::state::IVFMetadataSnapshot snap;
  snap.centroids = {{1, 0}, {0, 1}};
  snap.assignments = {{3, 1, 1}};
  snap.trained_size = 2;
  snap.vector_count = 2;
  snap.state = IVFTrainingState::Trained;
  auto ok = metadata::encode_metadata(IVFIndexParams{4, 2, 1}, snap);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->centroids.size(), 2u);
  EXPECT_EQ(ok->centroids[1].centroid_id, 1);
  EXPECT_EQ(ok->centroids[1].blob, zoq_storage::sqlite::vector_index::codec::vector_to_blob(Vec{0, 1}));
  EXPECT_EQ(ok->assignments[0].vector_ordinal, 1);
  EXPECT_EQ(ok->nlist, 4);

  auto big_doc = snap;
  big_doc.assignments = {{9223372036854775808ULL, 0, 0}};
  big_doc.trained_size = UINT64_MAX;  // the document id is checked first
  EXPECT_EQ(metadata::encode_metadata(IVFIndexParams{}, big_doc).error().display(),
            "storage backend error: document id 9223372036854775808 does not fit in SQLite INTEGER");
  auto big = snap;
  big.deletes_since_train = UINT64_MAX;
  EXPECT_EQ(metadata::encode_metadata(IVFIndexParams{}, big).error().display(),
            "storage backend error: IVF metadata deletes_since_train does not fit in SQLite INTEGER");
  EXPECT_EQ(metadata::encode_metadata(IVFIndexParams{UINT64_MAX, 1, 1}, snap).error().display(),
            "storage backend error: IVF metadata nlist does not fit in SQLite INTEGER");
}

TEST(IvfSqliteMath, NearestCentroids) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Vec> centroids = {{0, 1}, {1, 0}, {1, 0}, {-1, 0}, {nan, 0}};
  // Equal scores keep position order; a positive NaN ranks above every number.
  EXPECT_EQ(ivf_math::nearest_centroids(Vec{2, 0}, centroids, 3), (std::vector<std::size_t>{4, 1, 2}));
  EXPECT_EQ(ivf_math::nearest_centroids(Vec{2, 0}, centroids, 0), (std::vector<std::size_t>{4}));
  EXPECT_EQ(ivf_math::nearest_centroids(Vec{2, 0}, centroids, 99).size(), 5u);
}

TEST(IvfSqliteMath, ScoredPostingList) {
  const std::vector<std::pair<std::uint64_t, Vec>> candidates = {
      {8, {1, 0}}, {4, {0, 1}}, {8, {0, 1}}, {2, {0, 1}}, {6, {-1, 0}}};
  // Documents 2, 4 and 8 tie at 1 for two places: the lower ids win; results by id.
  auto r = ivf_math::scored_posting_list(Vec{0, 3}, candidates, 2);
  EXPECT_EQ(ids_of(r), (std::vector<std::uint64_t>{2, 4}));
  auto all = ivf_math::scored_posting_list(Vec{0, 3}, candidates, 10);
  EXPECT_EQ(ids_of(all), (std::vector<std::uint64_t>{2, 4, 6, 8}));
  EXPECT_EQ(all.entries()[3].payload.score, 1.0);  // document 8: the better of its two vectors
}

}  // namespace

namespace {

TEST_F(SqliteIvfIndexTest, AFailedWriteStepLeavesNoPartialChange) {
  auto idx = two_clusters();
  const auto vectors_before = rows(db(), "SELECT doc_id, vector_ordinal, hex(vector) FROM _vectors ORDER BY doc_id");
  const auto meta_before = meta("state, trained_size, vector_count");
  // The assignment rows are written last in the step, after the vector rows and the metadata.
  sql("CREATE TRIGGER refuse_assignments BEFORE INSERT ON _ivf_assignments "
      "BEGIN SELECT RAISE(ABORT, 'assignments refused'); END");
  auto r = idx.add_many(3, {{0.5f, 0.5f}, {0.2f, 0.9f}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "sqlite error: assignments refused");
  EXPECT_EQ(rows(db(), "SELECT doc_id, vector_ordinal, hex(vector) FROM _vectors ORDER BY doc_id"), vectors_before);
  EXPECT_EQ(meta("state, trained_size, vector_count"), meta_before);
  EXPECT_EQ(count_rows("_ivf_assignments"), "4");
  EXPECT_EQ(count_rows("_ivf_centroids"), "2");
}

}  // namespace
