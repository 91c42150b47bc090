// The shared vector routines (check, cosine score, top-k) and the exact in-memory index.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zoq-storage/vector_index/memory_vector_index.h"
#include "zoq-storage/vector_index/vector_check.h"
#include "zoq-storage/vector_index/vector_scoring.h"

namespace zoq_storage::vector_index {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// (doc id, score) pairs of a posting list, in list order.
std::vector<std::pair<std::uint64_t, double>> hits(const PostingList& list) {
  std::vector<std::pair<std::uint64_t, double>> out;
  for (const auto& e : list.entries()) {
    EXPECT_TRUE(e.payload.positions.empty());
    EXPECT_TRUE(e.payload.fields.empty());
    out.emplace_back(e.doc_id, e.payload.score);
  }
  return out;
}

std::vector<std::uint64_t> ids(const PostingList& list) {
  std::vector<std::uint64_t> out;
  for (const auto& e : list.entries()) out.push_back(e.doc_id);
  return out;
}

template <class R>
std::string outcome(const R& r) {
  return r ? std::string("ok") : r.error().display();
}

TEST(VectorCheck, ReportsTheFirstFaultWithItsMessage) {
  struct Case {
    std::vector<float> vector;
    std::string expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, "ok"},
      {{1, 2}, "vector dimension mismatch: expected 3, got 2"},
      {{}, "vector dimension mismatch: expected 3, got 0"},
      // Length is checked before components.
      {{kNaN, 1}, "vector dimension mismatch: expected 3, got 2"},
      {{1, kNaN, kInf}, "vector component 1 must be finite, got NaN"},
      {{1, 2, kInf}, "vector component 2 must be finite, got inf"},
      {{-kInf, 2, 3}, "vector component 0 must be finite, got -inf"},
      {{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), 0}, "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(check_vector(c.vector, 3)), c.expected);
  }
  EXPECT_EQ(outcome(check_threshold(kNaN)), "vector similarity threshold must be finite, got NaN");
  EXPECT_EQ(outcome(check_threshold(-kInf)), "vector similarity threshold must be finite, got -inf");
  EXPECT_EQ(outcome(check_threshold(-2.0f)), "ok");
  EXPECT_EQ(check_vector(std::vector<float>{1}, 2).error().kind, backend::StorageBackendErrorKind::Other);
}

TEST(VectorScoring, CosineScoreAndItsZeroCases) {
  const std::vector<float> q{1, 0};
  EXPECT_FLOAT_EQ(cosine_score(q, std::vector<float>{2, 0}), 1.0f);
  EXPECT_FLOAT_EQ(cosine_score(q, std::vector<float>{-3, 0}), -1.0f);
  EXPECT_FLOAT_EQ(cosine_score(q, std::vector<float>{1, 1}), 1.0f / std::sqrt(2.0f));
  EXPECT_EQ(cosine_score(q, std::vector<float>{0, 0}), 0.0f);
  EXPECT_EQ(cosine_score(std::vector<float>{0, 0}, q), 0.0f);
  EXPECT_EQ(cosine_score(q, std::vector<float>{1, 0, 0}), 0.0f);
  EXPECT_EQ(cosine_score(std::vector<float>{}, std::vector<float>{}), 0.0f);
  // Squares that overflow single precision make the norms infinite.
  const float big = 1e30f;
  EXPECT_TRUE(std::isnan(cosine_score(std::vector<float>{big, big}, std::vector<float>{big, big})));
}

TEST(VectorScoring, BestScoreUsesTheTotalOrder) {
  const std::vector<float> q{0, 1};
  EXPECT_FALSE(best_vector_score(q, {}).has_value());
  EXPECT_FLOAT_EQ(*best_vector_score(q, {{1, 0}, {0, 1}}), 1.0f);
  EXPECT_FLOAT_EQ(*best_vector_score(q, {{0, 1}, {1, 0}}), 1.0f);
  EXPECT_TRUE(total_order_less(-0.0f, 0.0f));
  EXPECT_TRUE(total_order_less(kInf, kNaN));
  EXPECT_TRUE(total_order_less(-kNaN, -kInf));
  EXPECT_FALSE(total_order_less(0.0f, -0.0f));
  EXPECT_TRUE(total_order_less(-2.0f, -1.0f));
}

TEST(VectorScoring, TopKKeepsTheBestWithTiesToTheSmallerId) {
  // A positive NaN outranks every number, a negative one ranks below all of them.
  std::vector<ScoredDoc> scored{{5, 0.5f}, {1, 0.9f}, {9, 0.5f}, {3, 0.5f}, {7, -1.0f}, {2, kNaN}, {0, -kNaN}};
  select_top_k_scored(scored, 3);
  std::sort(scored.begin(), scored.end());
  ASSERT_EQ(scored.size(), 3u);
  EXPECT_EQ(scored[0].first, 1u);
  EXPECT_EQ(scored[1].first, 2u);  // NaN ranks first
  EXPECT_EQ(scored[2].first, 3u);  // smallest id among the 0.5 ties

  std::vector<ScoredDoc> few{{4, 0.1f}, {2, 0.2f}};
  select_top_k_scored(few, 10);
  EXPECT_EQ(few.size(), 2u);

  // Whatever the input order, the survivors are the first k of a full sort.
  std::vector<ScoredDoc> many;
  for (std::uint64_t id = 0; id < 200; ++id) many.emplace_back((id * 37) % 200, static_cast<float>(id % 7));
  auto full = many;
  std::sort(full.begin(), full.end(), [](const ScoredDoc& a, const ScoredDoc& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  select_top_k_scored(many, 25);
  std::sort(many.begin(), many.end());
  full.resize(25);
  std::sort(full.begin(), full.end());
  EXPECT_EQ(many, full);
}

TEST(VectorScoring, CheckedVectorCountOverflow) {
  const std::size_t ok[] = {3, 0, 4};
  EXPECT_EQ(*checked_vector_count(ok), 7u);
  const std::size_t overflow[] = {std::numeric_limits<std::size_t>::max(), 1};
  EXPECT_EQ(outcome(checked_vector_count(overflow)), "vector count overflow");
}

TEST(MemoryVectorIndex, WritesReplaceADocumentsVectors) {
  MemoryVectorIndex index(2);
  EXPECT_EQ(index.dimensions(), 2u);
  EXPECT_EQ(index.index_kind(), "memory-bruteforce");
  ASSERT_TRUE(index.add_many(1, {{1, 0}, {0, 1}, {1, 1}}));
  ASSERT_TRUE(index.add(2, {1, 0}));
  EXPECT_EQ(*index.count(), 4u);
  // add after add_many leaves one vector.
  ASSERT_TRUE(index.add(1, {0, 1}));
  EXPECT_EQ(*index.count(), 2u);
  // An empty list removes the document; for an absent one it changes nothing.
  ASSERT_TRUE(index.add_many(2, {}));
  ASSERT_TRUE(index.add_many(77, {}));
  EXPECT_EQ(*index.count(), 1u);
  ASSERT_TRUE(index.delete_doc(1));
  ASSERT_TRUE(index.delete_doc(1));
  EXPECT_EQ(*index.count(), 0u);
  ASSERT_TRUE(index.add(3, {1, 1}));
  ASSERT_TRUE(index.clear());
  EXPECT_EQ(*index.count(), 0u);
}

TEST(MemoryVectorIndex, FailedWritesChangeNothing) {
  MemoryVectorIndex index(2);
  ASSERT_TRUE(index.add_many(1, {{1, 0}, {0, 1}}));
  EXPECT_EQ(outcome(index.add_many(1, {{1, 1}, {1, kNaN}})), "vector component 1 must be finite, got NaN");
  EXPECT_EQ(outcome(index.add(1, {1, 1, 1})), "vector dimension mismatch: expected 2, got 3");
  EXPECT_EQ(*index.count(), 2u);
  EXPECT_EQ(hits(*index.search_knn(std::vector<float>{0, 1}, 1)),
            (std::vector<std::pair<std::uint64_t, double>>{{1, 1.0}}));
}

TEST(MemoryVectorIndex, KnnRanksByBestVectorAndReturnsIdOrder) {
  MemoryVectorIndex index(2);
  ASSERT_TRUE(index.add(10, {1, 0}));
  ASSERT_TRUE(index.add_many(4, {{1, 0}, {0, 1}}));  // best of its vectors: 1 for [0,1]
  ASSERT_TRUE(index.add(7, {1, 1}));
  ASSERT_TRUE(index.add(2, {0, 3}));
  const std::vector<float> q{0, 1};
  auto top2 = index.search_knn(q, 2);
  ASSERT_TRUE(top2);
  EXPECT_EQ(hits(*top2), (std::vector<std::pair<std::uint64_t, double>>{{2, 1.0}, {4, 1.0}}));
  auto top3 = index.search_knn(q, 3);
  EXPECT_EQ(ids(*top3), (std::vector<std::uint64_t>{2, 4, 7}));
  EXPECT_NEAR(top3->entries()[2].payload.score, 1.0 / std::sqrt(2.0), 1e-6);
  EXPECT_EQ(ids(*index.search_knn(q, 100)), (std::vector<std::uint64_t>{2, 4, 7, 10}));
  EXPECT_TRUE(index.search_knn(q, 0)->empty());
  // A query of all zeros scores every document 0: the smallest ids win.
  auto zeros = index.search_knn(std::vector<float>{0, 0}, 2);
  EXPECT_EQ(hits(*zeros), (std::vector<std::pair<std::uint64_t, double>>{{2, 0.0}, {4, 0.0}}));
}

TEST(MemoryVectorIndex, MalformedQueriesFailFirst) {
  MemoryVectorIndex empty(3);
  EXPECT_EQ(outcome(empty.search_knn(std::vector<float>{1, 2}, 0)), "vector dimension mismatch: expected 3, got 2");
  EXPECT_EQ(outcome(empty.search_threshold(std::vector<float>{1, kInf, 0}, 0.5f)),
            "vector component 1 must be finite, got inf");
  EXPECT_EQ(outcome(empty.search_threshold(std::vector<float>{1, 0, 0}, kNaN)),
            "vector similarity threshold must be finite, got NaN");
  EXPECT_TRUE(empty.search_knn(std::vector<float>{1, 0, 0}, 5)->empty());
}

TEST(MemoryVectorIndex, ThresholdIncludesEqualScores) {
  MemoryVectorIndex index(2);
  ASSERT_TRUE(index.add(3, {1, 0}));
  ASSERT_TRUE(index.add(1, {0, 1}));
  ASSERT_TRUE(index.add(2, {-1, 0}));
  const std::vector<float> q{1, 0};
  EXPECT_EQ(hits(*index.search_threshold(q, 1.0f)), (std::vector<std::pair<std::uint64_t, double>>{{3, 1.0}}));
  EXPECT_EQ(ids(*index.search_threshold(q, 0.0f)), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(ids(*index.search_threshold(q, -2.0f)), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST(MemoryVectorIndex, NaNScoresNeverPassAThreshold) {
  MemoryVectorIndex index(2);
  const float big = 1e30f;
  ASSERT_TRUE(index.add(1, {1, 1}));
  ASSERT_TRUE(index.add(2, {big, big}));
  const std::vector<float> q{big, big};
  auto knn = index.search_knn(q, 2);
  ASSERT_EQ(ids(*knn), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_TRUE(std::isnan(knn->entries()[1].payload.score));
  // Document 1 scores 0 (an infinite query norm); document 2's NaN never qualifies.
  EXPECT_EQ(hits(*index.search_threshold(q, -2.0f)), (std::vector<std::pair<std::uint64_t, double>>{{1, 0.0}}));
}

TEST(MemoryVectorIndex, SnapshotsAreIndependentCopies) {
  MemoryVectorIndex index(2);
  ASSERT_TRUE(index.add(1, {1, 0}));
  auto shared = index.snapshot();
  auto writable = index.writable_snapshot();
  ASSERT_TRUE(shared && writable);
  ASSERT_TRUE(index.clear());
  EXPECT_EQ(*(*shared)->count(), 1u);
  EXPECT_EQ(ids(*(*shared)->search_knn(std::vector<float>{1, 0}, 1)), (std::vector<std::uint64_t>{1}));
  ASSERT_TRUE((*writable)->add(2, {0, 1}));
  EXPECT_EQ(*(*writable)->count(), 2u);
  EXPECT_EQ(*index.count(), 0u);
  EXPECT_EQ(*(*shared)->count(), 1u);
}

// An implementation that keeps the interface's defaults.
class DefaultsOnly final : public VectorIndex {
 public:
  std::uint32_t dimensions() const override { return 1; }
  std::string_view index_kind() const override { return "defaults"; }
  StorageResult<void> add(std::uint64_t, Vector) override { return {}; }
  StorageResult<void> add_many(std::uint64_t, std::vector<Vector>) override { return {}; }
  StorageResult<void> delete_doc(std::uint64_t) override { return {}; }
  StorageResult<void> clear() override { return {}; }
  StorageResult<PostingList> search_knn(std::span<const float>, std::size_t) const override { return PostingList(); }
  StorageResult<PostingList> search_threshold(std::span<const float>, float) const override { return PostingList(); }
  StorageResult<std::size_t> count() const override { return 0; }
  StorageResult<std::shared_ptr<const VectorIndex>> snapshot() const override {
    return std::shared_ptr<const VectorIndex>(std::make_shared<DefaultsOnly>());
  }
};

TEST(VectorIndexInterface, DefaultsInitialiseAndRefuseWritableSnapshots) {
  DefaultsOnly index;
  EXPECT_TRUE(index.initialize());
  EXPECT_EQ(outcome(index.writable_snapshot()), "writable vector-index snapshots are not supported by this backend");
}

}  // namespace
}  // namespace zoq_storage::vector_index
