// The exact vector index over `_vectors` in a real encrypted database file, its blob encoding,
// and the backend operation that builds it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/backend.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/sqlite/vector_index/codec.h"

namespace zoq_storage::testing {
namespace {

using backend::StorageBackendErrorKind;
using sqlite::connection::SQLiteErrorKind;
using sqlite::vector_index::brute_force::SQLiteVectorIndex;
namespace codec = sqlite::vector_index::codec;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint64_t kMaxSqliteId = 9223372036854775807ULL;

template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

std::vector<std::pair<std::uint64_t, double>> hits(const zoq_core::posting_list::PostingList& list) {
  std::vector<std::pair<std::uint64_t, double>> out;
  for (const auto& e : list.entries()) out.emplace_back(e.doc_id, e.payload.score);
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

class SQLiteVectorIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = sqlite::connection::ManagedConnection::open_encrypted(dir_.file("vectors.db"), "vector test key");
    ASSERT_TRUE(db) << db.error().display();
    auto catalog = sqlite::catalog::Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    db_.emplace(catalog->connection());
  }
  const sqlite::connection::ManagedConnection& db() const { return *db_; }
  SQLiteVectorIndex index(std::string field = "emb", std::uint32_t dims = 3) const {
    return SQLiteVectorIndex(db(), "docs", std::move(field), dims);
  }
  // Stored rows of docs.emb as "doc|ordinal|hex blob".
  std::vector<std::string> stored(const std::string& field = "emb") const {
    return rows(db(), "SELECT doc_id, vector_ordinal, hex(vector) FROM _vectors WHERE table_name = 'docs' AND field = '" +
                          field + "' ORDER BY doc_id, vector_ordinal");
  }
  void put_row(const std::string& doc, const std::string& ordinal, const std::string& blob) const {
    ASSERT_TRUE(exec(db(), "INSERT INTO _vectors (table_name, field, doc_id, vector_ordinal, vector) VALUES ('docs', 'emb', " +
                               doc + ", " + ordinal + ", " + blob + ")"));
  }

  ScratchDir dir_;
  std::optional<sqlite::connection::ManagedConnection> db_;
};

TEST(VectorBlobCodec, LittleEndianSinglePrecisionWithoutHeader) {
  const std::vector<float> v{1.0f, -2.5f, 0.0f};
  const auto blob = codec::vector_to_blob(v);
  EXPECT_EQ(hex(blob), "0000803F000020C000000000");
  auto back = codec::blob_to_vector(blob);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_TRUE(codec::blob_to_vector("")->empty());
  auto bad = codec::blob_to_vector(std::string(10, '\0'));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, SQLiteErrorKind::StorageBackend);
  EXPECT_EQ(bad.error().display(), "storage backend error: invalid vector payload");
  EXPECT_EQ(*codec::i64_to_usize("vector count", 12), 12u);
  EXPECT_EQ(outcome(codec::i64_to_usize("vector count", -3)),
            "storage backend error: invalid vector count: -3 does not fit in usize");
}

TEST_F(SQLiteVectorIndexTest, StoresOneRowPerVectorAndReplacesDocuments) {
  auto idx = index();
  EXPECT_EQ(idx.index_kind(), "sqlite-bruteforce");
  EXPECT_EQ(idx.dimensions(), 3u);
  EXPECT_EQ(*idx.count(), 0u);
  ASSERT_TRUE(idx.add_many(5, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
  ASSERT_TRUE(idx.add(2, {1, 0, 0}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"2|0|0000803F0000000000000000", "5|0|0000803F0000000000000000",
                                                "5|1|000000000000803F00000000", "5|2|00000000000000000000803F"}));
  EXPECT_EQ(*idx.count(), 4u);
  // add over three vectors leaves one row with ordinal 0.
  ASSERT_TRUE(idx.add(5, {0, 0, 2}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"2|0|0000803F0000000000000000", "5|0|0000000000000000" "00000040"}));
  // An empty list deletes the document's rows.
  ASSERT_TRUE(idx.add_many(2, {}));
  EXPECT_EQ(*idx.count(), 1u);
  ASSERT_TRUE(idx.delete_doc(5));
  ASSERT_TRUE(idx.delete_doc(5));
  EXPECT_EQ(*idx.count(), 0u);
}

TEST_F(SQLiteVectorIndexTest, SearchesScoreTheBestVectorOfEachDocument) {
  auto idx = index("emb", 2);
  ASSERT_TRUE(idx.add(10, {1, 0}));
  ASSERT_TRUE(idx.add_many(4, {{1, 0}, {0, 1}}));
  ASSERT_TRUE(idx.add(7, {1, 1}));
  ASSERT_TRUE(idx.add(2, {0, 3}));
  ASSERT_TRUE(idx.add(3, {0, -1}));
  const std::vector<float> q{0, 1};
  EXPECT_EQ(hits(*idx.search_knn(q, 2)), (std::vector<std::pair<std::uint64_t, double>>{{2, 1.0}, {4, 1.0}}));
  auto three = idx.search_knn(q, 3);
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ(three->entries()[2].doc_id, 7u);
  EXPECT_NEAR(three->entries()[2].payload.score, 1.0 / std::sqrt(2.0), 1e-6);
  EXPECT_EQ(idx.search_knn(q, 50)->size(), 5u);
  EXPECT_TRUE(idx.search_knn(q, 0)->empty());

  EXPECT_EQ(hits(*idx.search_threshold(q, 1.0f)), (std::vector<std::pair<std::uint64_t, double>>{{2, 1.0}, {4, 1.0}}));
  auto all = idx.search_threshold(q, -2.0f);
  EXPECT_EQ(hits(*all).front(), (std::pair<std::uint64_t, double>{2, 1.0}));
  EXPECT_EQ(hits(*all)[1], (std::pair<std::uint64_t, double>{3, -1.0}));
  EXPECT_EQ(all->size(), 5u);
  // A document qualifies through its best qualifying vector only.
  EXPECT_EQ(hits(*idx.search_threshold(std::vector<float>{1, 0}, 0.5f)),
            (std::vector<std::pair<std::uint64_t, double>>{{4, 1.0}, {7, std::sqrt(0.5f)}, {10, 1.0}}));
}

TEST_F(SQLiteVectorIndexTest, InvalidVectorsAreWrappedAndChangeNothing) {
  auto idx = index();
  ASSERT_TRUE(idx.add(1, {1, 2, 3}));
  struct Case {
    std::vector<float> vector;
    std::string expected;
  };
  const Case cases[] = {
      {{1, 2},
       "storage backend error: invalid vector for docs.emb: vector dimension mismatch: expected 3, got 2"},
      {{1, kNaN, 3},
       "storage backend error: invalid vector for docs.emb: vector component 1 must be finite, got NaN"},
  };
  for (const auto& c : cases) {
    auto added = idx.add_many(1, {{0, 0, 1}, c.vector});
    EXPECT_EQ(outcome(added), c.expected);
    EXPECT_EQ(added.error().kind, StorageBackendErrorKind::SQLite);
    EXPECT_EQ(added.error().sqlite_error->kind, SQLiteErrorKind::StorageBackend);
    EXPECT_EQ(outcome(idx.search_knn(c.vector, 0)), c.expected);
    EXPECT_EQ(outcome(idx.search_threshold(c.vector, kNaN)), c.expected);
  }
  EXPECT_EQ(stored(), (std::vector<std::string>{"1|0|0000803F0000004000004040"}));

  auto plain = idx.search_threshold(std::vector<float>{1, 0, 0}, kNaN);
  EXPECT_EQ(outcome(plain), "vector similarity threshold must be finite, got NaN");
  EXPECT_EQ(plain.error().kind, StorageBackendErrorKind::Other);
  // An invalid query fails even when the field has no rows.
  EXPECT_EQ(outcome(index("other").search_knn(std::vector<float>{1}, 3)),
            "storage backend error: invalid vector for docs.other: vector dimension mismatch: expected 3, got 1");
}

TEST_F(SQLiteVectorIndexTest, DocumentIdsMustFitSQLiteIntegers) {
  auto idx = index();
  const std::string too_big = "storage backend error: document id 9223372036854775808 does not fit in SQLite INTEGER";
  EXPECT_EQ(outcome(idx.add(kMaxSqliteId + 1, {1, 0, 0})), too_big);
  EXPECT_EQ(outcome(idx.add_many(kMaxSqliteId + 1, {})), too_big);
  EXPECT_EQ(outcome(idx.delete_doc(kMaxSqliteId + 1)), too_big);
  ASSERT_TRUE(idx.add(kMaxSqliteId, {1, 0, 0}));
  auto found = idx.search_knn(std::vector<float>{1, 0, 0}, 1);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->entries()[0].doc_id, kMaxSqliteId);
  ASSERT_TRUE(idx.delete_doc(kMaxSqliteId));
  EXPECT_EQ(*idx.count(), 0u);
}

TEST_F(SQLiteVectorIndexTest, CorruptStoredRowsFailEverySearch) {
  const std::string one = "X'0000803F0000000000000000'";
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;  // (doc, ordinal) with a 3-component blob
    std::string blob;                                       // blob of the last row
    std::string expected;
  };
  const Case cases[] = {
      {{{"1", "0"}, {"1", "2"}}, one,
       "storage backend error: invalid persisted vector ordinal sequence for document 1: expected 1, found 2"},
      {{{"4", "1"}}, one,
       "storage backend error: invalid persisted vector ordinal sequence for document 4: expected 0, found 1"},
      {{{"1", "0"}}, "X'00000000000000000000'", "storage backend error: invalid vector payload"},
      {{{"1", "0"}}, "X'0000803F000000000000000000000000'",
       "storage backend error: invalid vector for docs.emb: vector dimension mismatch: expected 3, got 4"},
      {{{"1", "0"}}, "X'0000C07F0000000000000000'",
       "storage backend error: invalid vector for docs.emb: vector component 0 must be finite, got NaN"},
      {{{"-3", "0"}}, one, "storage backend error: invalid negative document id -3 in persisted vector index"},
      {{{"1", "-1"}}, one, "storage backend error: invalid vector ordinal -1 for docs.emb"},
      {{{"1", "4294967296"}}, one, "storage backend error: invalid vector ordinal 4294967296 for docs.emb"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(exec(db(), "DELETE FROM _vectors"));
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      put_row(c.rows[i].first, c.rows[i].second, i + 1 == c.rows.size() ? c.blob : one);
    }
    auto idx = index();
    EXPECT_EQ(outcome(idx.search_knn(std::vector<float>{1, 0, 0}, 3)), c.expected);
    EXPECT_EQ(outcome(idx.search_threshold(std::vector<float>{1, 0, 0}, 0.0f)), c.expected);
    EXPECT_EQ(outcome(idx.load_all_with_ordinals()), c.expected);
  }
  // A column of another storage class is the driver's error.
  ASSERT_TRUE(exec(db(), "DELETE FROM _vectors"));
  put_row("1", "0", "'text'");
  auto typed = index().search_knn(std::vector<float>{1, 0, 0}, 1);
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error().sqlite_error->kind, SQLiteErrorKind::SQLite);
  EXPECT_TRUE(typed.error().display().starts_with("sqlite error: ")) << typed.error().display();
}

TEST_F(SQLiteVectorIndexTest, ZeroKNeverReadsTheTable) {
  auto idx = index();
  ASSERT_TRUE(exec(db(), "DROP TABLE _vectors"));
  EXPECT_TRUE(idx.search_knn(std::vector<float>{1, 0, 0}, 0)->empty());
  auto read = idx.search_knn(std::vector<float>{1, 0, 0}, 1);
  EXPECT_EQ(outcome(read), "sqlite error: no such table: _vectors");
}

TEST_F(SQLiteVectorIndexTest, AFailedWriteKeepsTheDocumentsRows) {
  auto idx = index();
  ASSERT_TRUE(idx.add_many(1, {{1, 0, 0}, {0, 1, 0}}));
  ASSERT_TRUE(exec(db(),
                   "CREATE TRIGGER refuse_third BEFORE INSERT ON _vectors WHEN NEW.vector_ordinal = 2 "
                   "BEGIN SELECT RAISE(ABORT, 'third vector refused'); END"));
  const auto before = stored();
  EXPECT_EQ(outcome(idx.add_many(1, {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}})), "sqlite error: third vector refused");
  EXPECT_EQ(stored(), before);
  // The connection is usable afterwards: no savepoint is left open.
  ASSERT_TRUE(idx.add_many(1, {{0, 0, 1}}));
  EXPECT_EQ(*idx.count(), 1u);
}

TEST_F(SQLiteVectorIndexTest, WritesInsideASessionTransactionRollBack) {
  auto idx = index();
  ASSERT_TRUE(idx.add(1, {1, 0, 0}));
  ASSERT_TRUE(db().begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(idx.add_many(2, {{0, 1, 0}, {0, 0, 1}}));
  ASSERT_TRUE(idx.delete_doc(1));
  EXPECT_EQ(*idx.count(), 2u);  // the transaction's own writes are visible to it
  EXPECT_EQ(hits(*idx.search_knn(std::vector<float>{0, 0, 1}, 1)),
            (std::vector<std::pair<std::uint64_t, double>>{{2, 1.0}}));
  ASSERT_TRUE(db().finish_transaction("ROLLBACK"));
  EXPECT_EQ(stored(), (std::vector<std::string>{"1|0|0000803F0000000000000000"}));
}

TEST_F(SQLiteVectorIndexTest, FieldsAreSeparateAndSnapshotsSeeLaterChanges) {
  auto emb = index("emb");
  auto title = index("title");
  ASSERT_TRUE(emb.add(1, {1, 0, 0}));
  ASSERT_TRUE(title.add_many(1, {{0, 1, 0}, {0, 0, 1}}));
  auto snap = emb.snapshot();
  ASSERT_TRUE(snap);
  EXPECT_EQ((*snap)->index_kind(), "sqlite-bruteforce");
  ASSERT_TRUE(emb.clear());
  EXPECT_EQ(*emb.count(), 0u);
  EXPECT_EQ(*(*snap)->count(), 0u);
  EXPECT_TRUE((*snap)->search_knn(std::vector<float>{1, 0, 0}, 1)->empty());
  EXPECT_EQ(*title.count(), 2u);
  EXPECT_TRUE(emb.initialize());
  EXPECT_EQ(outcome(emb.writable_snapshot()), "writable vector-index snapshots are not supported by this backend");
}

TEST_F(SQLiteVectorIndexTest, BackendBuildsTheExactIndexForFieldsWithoutMethod) {
  backend::SQLiteStorageBackend storage(db());
  auto built = storage.vector_index("docs", "emb", 2, std::nullopt, false);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ((*built)->index_kind(), "sqlite-bruteforce");
  EXPECT_EQ((*built)->dimensions(), 2u);
  ASSERT_TRUE((*built)->add(3, {0, 1}));
  EXPECT_EQ(rows(db(), "SELECT table_name, field, doc_id FROM _vectors"), (std::vector<std::string>{"docs|emb|3"}));
  // Building writes nothing.
  auto again = storage.vector_index("docs", "other", 2, std::nullopt, true);
  ASSERT_TRUE(again);
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _vectors"), "1");
}

}  // namespace
}  // namespace zoq_storage::testing
