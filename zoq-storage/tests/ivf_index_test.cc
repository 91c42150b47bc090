#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "ivf_test_support.h"
#include "zoq-storage/ivf_index/search.h"
#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/vector_index/memory_vector_index.h"

namespace {

using zoq_core::posting_list::PostingList;
using zoq_storage::ivf_index::search::posting_list_from_scores;
using zoq_storage::ivf_index::state::IVFAssignment;
using zoq_storage::ivf_index::state::IVFIndex;
using zoq_storage::ivf_index::state::IVFTrainingState;
using zoq_storage::ivf_index::state::training_state_text;
using zoq_storage::ivf_index::state::VectorKey;
using zoq_storage::testing::clustered_vectors;
using zoq_storage::testing::ids_of;
using zoq_storage::testing::recall;
using zoq_storage::vector_index::MemoryVectorIndex;
using Vec = std::vector<float>;

// Every stored vector with an assignment sits in exactly that list, and the lists are
// ascending: the invariant every write restores.
void expect_lists_match_assignments(const IVFIndex& index) {
  auto snap = index.metadata_snapshot();
  auto lists = index.inverted_lists();
  std::vector<IVFAssignment> from_lists;
  for (std::size_t c = 0; c < lists.size(); ++c) {
    EXPECT_TRUE(std::is_sorted(lists[c].begin(), lists[c].end()));
    for (const VectorKey& k : lists[c]) from_lists.push_back({k.doc_id, k.vector_ordinal, c});
  }
  std::sort(from_lists.begin(), from_lists.end(), [](const auto& a, const auto& b) {
    return std::tie(a.doc_id, a.vector_ordinal) < std::tie(b.doc_id, b.vector_ordinal);
  });
  EXPECT_EQ(from_lists, snap.assignments);
}

std::vector<Vec> axis_points(std::size_t n) {
  // Alternating between two directions so that two clusters form.
  std::vector<Vec> out;
  for (std::size_t i = 0; i < n; ++i) {
    const float t = 0.01f * static_cast<float>(i);
    out.push_back(i % 2 == 0 ? Vec{1.0f, t} : Vec{t, 1.0f});
  }
  return out;
}

TEST(IvfIndex, StateTexts) {
  EXPECT_EQ(training_state_text(IVFTrainingState::Untrained), "untrained");
  EXPECT_EQ(training_state_text(IVFTrainingState::Trained), "trained");
  EXPECT_EQ(training_state_text(IVFTrainingState::Stale), "stale");
  EXPECT_EQ(IVFIndex(2, 1, 1, 1).index_kind(), "ivf");
}

TEST(IvfIndex, ZeroParametersBecomeOneAndTheFirstVectorTrains) {
  auto index = IVFIndex::with_params(2, 0, 0, 0);
  EXPECT_EQ(index->nlist(), 1u);
  EXPECT_EQ(index->nprobe(), 1u);
  EXPECT_EQ(index->train_threshold(), 1u);
  // Training an empty index with threshold 1 resets: 0 < 1.
  ASSERT_TRUE(index->train());
  EXPECT_EQ(index->training_state(), IVFTrainingState::Untrained);
  ASSERT_TRUE(index->add(7, {3, 4}));
  auto snap = index->metadata_snapshot();
  EXPECT_EQ(snap.state, IVFTrainingState::Trained);
  ASSERT_EQ(snap.centroids.size(), 1u);
  EXPECT_FLOAT_EQ(snap.centroids[0][0], 0.6f);
  EXPECT_FLOAT_EQ(snap.centroids[0][1], 0.8f);
  EXPECT_EQ(snap.assignments, (std::vector<IVFAssignment>{{7, 0, 0}}));
}

TEST(IvfIndex, AddsTrainWhenTheThresholdIsReached) {
  IVFIndex index(2, 2, 1, 4);
  auto points = axis_points(4);
  for (std::uint64_t d = 0; d < 3; ++d) ASSERT_TRUE(index.add(d, points[d]));
  auto before = index.metadata_snapshot();
  EXPECT_EQ(before.state, IVFTrainingState::Untrained);
  EXPECT_TRUE(before.centroids.empty());
  EXPECT_TRUE(before.assignments.empty());
  EXPECT_EQ(before.vector_count, 3u);
  EXPECT_EQ(before.trained_size, 0u);

  ASSERT_TRUE(index.add(3, points[3]));
  auto after = index.metadata_snapshot();
  EXPECT_EQ(after.state, IVFTrainingState::Trained);
  EXPECT_EQ(after.trained_size, 4u);
  EXPECT_EQ(after.centroids.size(), 2u);
  EXPECT_EQ(after.assignments.size(), 4u);
  expect_lists_match_assignments(index);

  // A trained index does not retrain on adds: new vectors join an existing centroid.
  ASSERT_TRUE(index.add(4, {0.5f, 1.0f}));
  auto later = index.metadata_snapshot();
  EXPECT_EQ(later.trained_size, 4u);
  EXPECT_EQ(later.centroids, after.centroids);
  EXPECT_EQ(later.assignments.size(), 5u);
  expect_lists_match_assignments(index);
}

TEST(IvfIndex, TrainBelowTheThresholdDropsTheClusters) {
  IVFIndex index(2, 2, 1, 4);
  auto points = axis_points(4);
  for (std::uint64_t d = 0; d < 4; ++d) ASSERT_TRUE(index.add(d, points[d]));
  ASSERT_EQ(index.training_state(), IVFTrainingState::Trained);
  ASSERT_TRUE(index.delete_doc(0));
  ASSERT_TRUE(index.initialize());
  auto snap = index.metadata_snapshot();
  EXPECT_EQ(snap.state, IVFTrainingState::Untrained);
  EXPECT_TRUE(snap.centroids.empty());
  EXPECT_TRUE(snap.assignments.empty());
  EXPECT_TRUE(index.inverted_lists().empty());
  EXPECT_EQ(snap.trained_size, 0u);
  EXPECT_EQ(snap.deletes_since_train, 0u);
  EXPECT_EQ(snap.vector_count, 3u);
}

TEST(IvfIndex, DeletionsMakeTheIndexStaleAndTheNextSearchRetrains) {
  IVFIndex index(2, 2, 1, 6);
  auto points = axis_points(10);
  for (std::uint64_t d = 0; d < 10; ++d) ASSERT_TRUE(index.add(d, points[d]));
  ASSERT_TRUE(index.initialize());
  ASSERT_EQ(index.metadata_snapshot().trained_size, 10u);

  ASSERT_TRUE(index.delete_doc(0));
  ASSERT_TRUE(index.delete_doc(1));
  EXPECT_EQ(index.metadata_snapshot().deletes_since_train, 2u);
  EXPECT_EQ(index.training_state(), IVFTrainingState::Trained);  // 2 is not above 10 / 5
  ASSERT_TRUE(index.delete_doc(42));                             // absent: no count
  EXPECT_EQ(index.metadata_snapshot().deletes_since_train, 2u);
  ASSERT_TRUE(index.delete_doc(2));
  EXPECT_EQ(index.training_state(), IVFTrainingState::Stale);
  expect_lists_match_assignments(index);

  // k = 0 answers without retraining.
  auto none = index.search_knn(Vec{1, 0}, 0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(index.training_state(), IVFTrainingState::Stale);

  ASSERT_TRUE(index.search_knn(Vec{1, 0}, 3));
  auto snap = index.metadata_snapshot();
  EXPECT_EQ(snap.state, IVFTrainingState::Trained);
  EXPECT_EQ(snap.trained_size, 7u);
  EXPECT_EQ(snap.deletes_since_train, 0u);

  // Stale again, and now too few vectors remain: the retraining search resets and is exact.
  ASSERT_TRUE(index.delete_doc(3));
  ASSERT_TRUE(index.delete_doc(4));
  ASSERT_EQ(index.training_state(), IVFTrainingState::Stale);
  auto exact = index.search_knn(Vec{1, 0}, 10);
  ASSERT_TRUE(exact);
  EXPECT_EQ(index.training_state(), IVFTrainingState::Untrained);
  EXPECT_EQ(ids_of(*exact), (std::vector<std::uint64_t>{5, 6, 7, 8, 9}));
}

TEST(IvfIndex, SearchOnlyScoresProbedClusters) {
  // Two clusters along the axes; nprobe 1 probes the one nearest the query.
  IVFIndex index(2, 2, 1, 4);
  ASSERT_TRUE(index.add(1, {1.0f, 0.0f}));
  ASSERT_TRUE(index.add(2, {1.0f, 0.1f}));
  ASSERT_TRUE(index.add(3, {0.0f, 1.0f}));
  ASSERT_TRUE(index.add(4, {0.1f, 1.0f}));
  ASSERT_EQ(index.training_state(), IVFTrainingState::Trained);

  // Document 3 is the best match for this query by cosine but lies in the unprobed cluster.
  const Vec query{0.6f, 0.55f};
  auto knn = index.search_knn(query, 4);
  ASSERT_TRUE(knn);
  EXPECT_EQ(ids_of(*knn), (std::vector<std::uint64_t>{1, 2}));
  auto all = index.search_threshold(query, -2.0f);
  ASSERT_TRUE(all);
  EXPECT_EQ(ids_of(*all), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  // Scores are cosine of the query as supplied against the stored vector.
  EXPECT_FLOAT_EQ(static_cast<float>(knn->entries()[0].payload.score), 0.6f / std::sqrt(0.6f * 0.6f + 0.55f * 0.55f));
}

TEST(IvfIndex, RecallAgainstBruteForceOnClusteredData) {
  constexpr std::uint32_t kDims = 24;
  auto data = clustered_vectors(1200, 12, kDims, 0.25f, 7);
  IVFIndex ivf(kDims, 12, 3, 64);
  IVFIndex ivf_all(kDims, 12, 12, 64);
  MemoryVectorIndex exact(kDims);
  for (std::size_t i = 0; i < data.vectors.size(); ++i) {
    ASSERT_TRUE(ivf.add(i, data.vectors[i]));
    ASSERT_TRUE(ivf_all.add(i, data.vectors[i]));
    ASSERT_TRUE(exact.add(i, data.vectors[i]));
  }
  ASSERT_TRUE(ivf.initialize());
  ASSERT_TRUE(ivf_all.initialize());
  ASSERT_EQ(ivf.metadata_snapshot().centroids.size(), 12u);

  // Queries scattered around the data's own centres.
  zoq_storage::testing::SeededNoise noise(99);
  constexpr std::size_t kQueries = 40;
  double total = 0;
  for (std::size_t i = 0; i < kQueries; ++i) {
    Vec q = data.centres[i % data.centres.size()];
    for (float& x : q) x += 0.3f * noise.next();
    auto want = exact.search_knn(q, 10);
    auto got = ivf.search_knn(q, 10);
    auto every = ivf_all.search_knn(q, 10);
    ASSERT_TRUE(want && got && every);
    total += recall(*got, *want);
    // Probing every cluster is exact, scores included.
    ASSERT_EQ(every->size(), want->size());
    for (std::size_t e = 0; e < want->size(); ++e) {
      EXPECT_EQ(every->entries()[e].doc_id, want->entries()[e].doc_id);
      EXPECT_EQ(every->entries()[e].payload.score, want->entries()[e].payload.score);
    }
  }
  EXPECT_GE(total / kQueries, 0.9);
}

TEST(IvfIndex, MultiVectorDocuments) {
  IVFIndex index(2, 2, 2, 100);
  ASSERT_TRUE(index.add_many(5, {{1, 0}, {0, 1}, {1, 1}, {-1, 0}, {0, -1}}));
  EXPECT_EQ(index.count().value(), 5u);
  // The document appears once, with its best vector's score.
  auto hit = index.search_knn(Vec{0, 1}, 3);
  ASSERT_TRUE(hit);
  ASSERT_EQ(hit->size(), 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(hit->entries()[0].payload.score), 1.0f);

  ASSERT_TRUE(index.add(5, {1, 0}));
  EXPECT_EQ(index.count().value(), 1u);
  auto snap = index.metadata_snapshot();
  EXPECT_EQ(snap.vector_count, 1u);
  // An empty list removes the document without counting as a deletion.
  ASSERT_TRUE(index.add_many(5, {}));
  EXPECT_EQ(index.count().value(), 0u);
  EXPECT_EQ(index.metadata_snapshot().deletes_since_train, 0u);
}

TEST(IvfIndex, ZeroQueryReturnsTheSmallestIds) {
  IVFIndex index(2, 2, 2, 2);
  for (std::uint64_t d : {9, 4, 6, 1}) ASSERT_TRUE(index.add(d, {static_cast<float>(d), 1.0f}));
  auto r = index.search_knn(Vec{0, 0}, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(ids_of(*r), (std::vector<std::uint64_t>{1, 4}));
  for (const auto& e : r->entries()) EXPECT_EQ(e.payload.score, 0.0);
  auto none = index.search_threshold(Vec{1, 0}, 2.0f);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(IvfIndex, InvalidInputIsRejectedAndChangesNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  IVFIndex index(3, 2, 1, 2);
  ASSERT_TRUE(index.add(1, {1, 0, 0}));
  struct Case {
    const char* what;
    std::function<zoq_storage::backend::StorageResult<void>()> run;
    std::string message;
  } cases[] = {
      {"short vector", [&] { return index.add(1, {1, 2}); }, "vector dimension mismatch: expected 3, got 2"},
      {"infinite component", [&] { return index.add(1, {1, inf, 0}); }, "vector component 1 must be finite, got inf"},
      {"second vector of a list", [&] { return index.add_many(2, {{1, 0, 0}, {0, 0, nan}}); },
       "vector component 2 must be finite, got NaN"},
      {"query length",
       [&]() -> zoq_storage::backend::StorageResult<void> {
         auto r = index.search_knn(Vec{1}, 0);  // validation before k = 0
         if (!r) return std::unexpected(r.error());
         return {};
       },
       "vector dimension mismatch: expected 3, got 1"},
      {"threshold",
       [&]() -> zoq_storage::backend::StorageResult<void> {
         auto r = index.search_threshold(Vec{1, 0, 0}, nan);
         if (!r) return std::unexpected(r.error());
         return {};
       },
       "vector similarity threshold must be finite, got NaN"},
  };
  for (const auto& c : cases) {
    auto r = c.run();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, zoq_storage::backend::StorageBackendErrorKind::Other) << c.what;
    EXPECT_EQ(r.error().display(), c.message) << c.what;
  }
  EXPECT_EQ(index.count().value(), 1u);
  EXPECT_EQ(index.training_state(), IVFTrainingState::Untrained);
}

TEST(IvfIndex, ClearKeepsTheParameters) {
  IVFIndex index(2, 3, 2, 2);
  for (std::uint64_t d = 0; d < 4; ++d) ASSERT_TRUE(index.add(d, axis_points(4)[d]));
  ASSERT_TRUE(index.delete_doc(0));
  ASSERT_TRUE(index.clear());
  auto snap = index.metadata_snapshot();
  EXPECT_EQ(snap.state, IVFTrainingState::Untrained);
  EXPECT_EQ(snap.vector_count, 0u);
  EXPECT_EQ(snap.deletes_since_train, 0u);
  EXPECT_TRUE(snap.centroids.empty());
  EXPECT_EQ(index.nlist(), 3u);
  EXPECT_EQ(index.nprobe(), 2u);
  // Like a new index: two adds train it again.
  ASSERT_TRUE(index.add(0, {1, 0}));
  ASSERT_TRUE(index.add(1, {0, 1}));
  EXPECT_EQ(index.training_state(), IVFTrainingState::Trained);
}

TEST(IvfIndex, CopiesAreIndependent) {
  IVFIndex index(2, 2, 1, 2);
  ASSERT_TRUE(index.add(1, {1, 0}));
  ASSERT_TRUE(index.add(2, {0, 1}));
  auto copy = index.detached_clone();
  auto frozen = index.snapshot();
  auto writable = index.writable_snapshot();
  ASSERT_TRUE(frozen && writable);
  ASSERT_TRUE(index.add(3, {1, 1}));
  ASSERT_TRUE(index.delete_doc(1));
  EXPECT_EQ(copy->count().value(), 2u);
  EXPECT_EQ((*frozen)->count().value(), 2u);
  EXPECT_EQ(copy->metadata_snapshot().state, IVFTrainingState::Trained);
  EXPECT_EQ(copy->metadata_snapshot().deletes_since_train, 0u);

  ASSERT_TRUE((*writable)->add(9, {1, 0}));
  ASSERT_TRUE(copy->clear());
  EXPECT_EQ(index.count().value(), 2u);
  auto ids = index.search_threshold(Vec{1, 0}, -2.0f);
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids_of(*ids), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(index.metadata_snapshot().deletes_since_train, 1u);
}

TEST(IvfSearch, PostingListFromScores) {
  const std::vector<std::pair<std::uint64_t, float>> scores = {{7, 0.5f}, {3, 0.9f}, {7, 0.8f}, {5, 0.9f}};
  struct Case {
    std::optional<std::size_t> k;
    std::vector<std::uint64_t> ids;
  } cases[] = {{2, {3, 5}}, {1, {3}}, {std::nullopt, {3, 5, 7}}};
  for (const auto& c : cases) {
    auto list = posting_list_from_scores(scores, c.k);
    EXPECT_EQ(ids_of(list), c.ids);
    for (const auto& e : list.entries()) {
      EXPECT_EQ(e.payload.score, static_cast<double>(e.doc_id == 7 ? 0.8f : 0.9f));
      EXPECT_TRUE(e.payload.is_bare());
    }
  }
  // A NaN score never beats a number for the same document.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto list = posting_list_from_scores({{1, nan}, {1, 0.25f}, {1, nan}}, std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.entries()[0].payload.score, 0.25);
}

TEST(IvfIndex, ConcurrentWritesAndSearchesKeepTheListsConsistent) {
  constexpr std::uint32_t kDims = 8;
  auto data = clustered_vectors(400, 4, kDims, 0.2f, 3);
  IVFIndex index(kDims, 4, 2, 50);
  std::thread writer([&] {
    for (std::size_t i = 0; i < data.vectors.size(); ++i) {
      ASSERT_TRUE(index.add(i, data.vectors[i]));
      if (i % 7 == 0) {
        ASSERT_TRUE(index.delete_doc(i / 2));
      }
    }
  });
  std::thread reader([&] {
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(index.search_knn(data.centres[i % 4], 5));
  });
  std::thread trainer([&] {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(index.train());
  });
  writer.join();
  reader.join();
  trainer.join();
  // Whatever the interleaving, once the writes are done every assigned vector sits in the
  // list of its centroid, and every list is still ascending. (A list may also hold a stray
  // key from a write that raced a training; searches skip or absorb those.)
  const auto snap = index.metadata_snapshot();
  const auto lists = index.inverted_lists();
  for (const auto& list : lists) EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  for (const auto& a : snap.assignments) {
    ASSERT_LT(a.centroid, lists.size());
    const auto& list = lists[a.centroid];
    EXPECT_TRUE(std::binary_search(list.begin(), list.end(), VectorKey{a.doc_id, a.vector_ordinal}))
        << a.doc_id << "/" << a.vector_ordinal;
  }
  std::set<std::size_t> deleted;
  for (std::size_t i = 0; i < data.vectors.size(); i += 7) deleted.insert(i / 2);
  EXPECT_EQ(snap.vector_count, data.vectors.size() - deleted.size());
}

}  // namespace
