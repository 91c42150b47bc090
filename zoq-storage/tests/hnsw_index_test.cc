// The in-memory HNSW graph: search quality against an exact scan, the structural rules of
// construction, deletion and rebuilds, change tracking and reloading from stored records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "zoq-storage/hnsw_index/types.h"

namespace {

using zoq_storage::hnsw_index::persistence::HNSWGraphMeta;
using zoq_storage::hnsw_index::persistence::HNSWNodeSnapshot;
using zoq_storage::hnsw_index::persistence::HNSWPersistenceDelta;
using zoq_storage::hnsw_index::search::Candidate;
using zoq_storage::hnsw_index::types::HNSWIndex;
using zoq_storage::hnsw_index::types::node_level;
using zoq_storage::vector_index::config::hnsw::HNSWIndexParams;
using zoq_core::posting_list::PostingList;

HNSWIndexParams params_with(std::size_t m = 16, std::size_t ef_construction = 64, std::size_t ef_search = 40,
                            std::size_t rebuild_threshold = 1024, std::uint64_t seed = 427514236534901265ULL) {
  HNSWIndexParams p;
  p.m = m;
  p.ef_construction = ef_construction;
  p.ef_search = ef_search;
  p.rebuild_threshold = rebuild_threshold;
  p.seed = seed;
  return p;
}

HNSWIndex make_index(std::uint32_t dims, HNSWIndexParams params = params_with()) {
  auto index = HNSWIndex::with_params(dims, params);
  EXPECT_TRUE(index.has_value());
  return std::move(*index);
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

float cosine(const std::vector<float>& a, const std::vector<float>& b) {
  float dot = 0, na = 0, nb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    dot += a[i] * b[i];
    na += a[i] * a[i];
    nb += b[i] * b[i];
  }
  if (na == 0 || nb == 0) return 0;
  return dot / (std::sqrt(na) * std::sqrt(nb));
}

std::vector<std::uint64_t> ids_of(const PostingList& list) {
  std::vector<std::uint64_t> ids;
  for (const auto& e : list.entries()) ids.push_back(e.doc_id);
  return ids;
}

// Checks the construction rules that every graph must keep, beyond what the reload check
// enforces: sorted lists and the id-neighbour links of layer 0.
void expect_construction_rules(const HNSWIndex& index) {
  ASSERT_TRUE(index.validate_invariants().has_value()) << index.validate_invariants().error().display();
  for (const auto& [id, node] : index.nodes()) {
    for (std::size_t layer = 0; layer < node.neighbors.size(); ++layer) {
      const auto& list = node.neighbors[layer];
      EXPECT_TRUE(std::is_sorted(list.begin(), list.end())) << "node " << id << " layer " << layer;
    }
    const auto& zero = node.neighbors[0];
    for (std::uint64_t adjacent : {id - 1, id + 1}) {
      if (index.nodes().contains(adjacent)) {
        EXPECT_TRUE(std::binary_search(zero.begin(), zero.end(), adjacent)) << "node " << id << " lacks " << adjacent;
      }
    }
  }
}

TEST(HNSWIndexTest, RecallAgainstExactSearchOnRandomVectors) {
  constexpr std::uint32_t kDims = 16;
  auto data = random_vectors(2000, kDims, 7);
  auto queries = random_vectors(50, kDims, 99);
  HNSWIndex index = make_index(kDims);
  for (std::size_t i = 0; i < data.size(); ++i) ASSERT_TRUE(index.add(i, data[i]).has_value());
  expect_construction_rules(index);

  std::size_t hits = 0;
  for (const auto& q : queries) {
    std::vector<std::pair<float, std::uint64_t>> exact;
    for (std::size_t i = 0; i < data.size(); ++i) exact.emplace_back(-cosine(q, data[i]), i);
    std::sort(exact.begin(), exact.end());
    std::set<std::uint64_t> truth;
    for (std::size_t i = 0; i < 10; ++i) truth.insert(exact[i].second);

    auto found = index.search_knn(q, 10);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 10U);
    for (const auto& e : found->entries()) {
      hits += truth.contains(e.doc_id);
      EXPECT_FLOAT_EQ(static_cast<float>(e.payload.score), cosine(q, data[e.doc_id]));
    }
    auto ids = ids_of(*found);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  }
  EXPECT_GE(static_cast<double>(hits) / (10.0 * queries.size()), 0.9);
}

TEST(HNSWIndexTest, SameCallsBuildIdenticalGraphsAndTheSeedMatters) {
  auto data = random_vectors(300, 8, 3);
  auto build = [&](std::uint64_t seed) {
    HNSWIndex index = make_index(8, params_with(4, 16, 10, 1024, seed));
    for (std::size_t i = 0; i < data.size(); ++i) EXPECT_TRUE(index.add(i * 3, data[i]).has_value());
    return index.take_persistence_delta();
  };
  HNSWPersistenceDelta a = build(11), b = build(11), c = build(12);
  EXPECT_EQ(a.meta, b.meta);
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_NE(a.nodes, c.nodes);
}

TEST(HNSWIndexTest, LevelsDependOnSeedAndIdAndStayUnderTheCap) {
  std::uint64_t highest = 0;
  for (std::uint64_t id = 1; id <= 200000; ++id) {
    const std::uint64_t level = node_level(5, id, 2);
    EXPECT_EQ(level, node_level(5, id, 2));
    highest = std::max(highest, level);
  }
  EXPECT_LE(highest, 32U);
  EXPECT_GE(highest, 10U);  // with m = 2 about half the nodes rise one layer further
}

TEST(HNSWIndexTest, FirstNodeIsTheEntryAndTheSecondLinksBothWays) {
  HNSWIndex index = make_index(2);
  ASSERT_TRUE(index.add(10, {1, 0}).has_value());
  ASSERT_EQ(index.entry_node_id(), 1U);
  const auto& first = index.nodes().at(1);
  EXPECT_EQ(index.max_level(), first.level);
  for (const auto& list : first.neighbors) EXPECT_TRUE(list.empty());

  ASSERT_TRUE(index.add(11, {0, 1}).has_value());
  EXPECT_EQ(index.nodes().at(1).neighbors[0], std::vector<std::uint64_t>{2});
  EXPECT_EQ(index.nodes().at(2).neighbors[0], std::vector<std::uint64_t>{1});
}

TEST(HNSWIndexTest, EntryNodeMovesOnlyToAStrictlyHigherLevel) {
  HNSWIndex index = make_index(4, params_with(2, 4, 4));
  auto data = random_vectors(400, 4, 21);
  std::uint64_t entry_level = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto before = index.entry_node_id();
    const std::uint64_t top_before = index.max_level();
    ASSERT_TRUE(index.add(i, data[i]).has_value());
    const std::uint64_t id = i + 1;
    const std::uint64_t level = index.nodes().at(id).level;
    if (before && level <= top_before) {
      EXPECT_EQ(index.entry_node_id(), before);
    } else {
      EXPECT_EQ(index.entry_node_id(), id);
    }
    entry_level = index.nodes().at(*index.entry_node_id()).level;
    EXPECT_EQ(entry_level, index.max_level());
  }
  EXPECT_GT(entry_level, 0U);
  expect_construction_rules(index);
}

TEST(HNSWIndexTest, SelectNeighborsReturnsAllCandidatesWhenFewerThanTheBound) {
  HNSWIndex index = make_index(2);
  // Three nearly parallel vectors: the diversity rule rejects two of them, and they are
  // added back because the bound leaves room.
  ASSERT_TRUE(index.add(1, {1, 0}).has_value());
  ASSERT_TRUE(index.add(2, {1, 0.01F}).has_value());
  ASSERT_TRUE(index.add(3, {1, 0.02F}).has_value());
  const std::vector<float> query = zoq_storage::hnsw_index::types::normalize(std::vector<float>{1, 0.03F});
  std::vector<Candidate> found{{3, -1}, {1, -1}, {2, -1}, {3, -1}};
  EXPECT_EQ(index.select_neighbors(query, found, 8, 99), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(index.select_neighbors(query, found, 8, 2), (std::vector<std::uint64_t>{1, 3}));
  // With room for one the closest wins.
  EXPECT_EQ(index.select_neighbors(query, found, 1, 99), (std::vector<std::uint64_t>{3}));
}

TEST(HNSWIndexTest, DegreeBoundsHoldAfterManyInsertions) {
  const auto params = params_with(3, 6, 6);
  HNSWIndex index = make_index(3, params);
  auto data = random_vectors(500, 3, 5);
  for (std::size_t i = 0; i < data.size(); ++i) ASSERT_TRUE(index.add(i, data[i]).has_value());
  for (const auto& [id, node] : index.nodes()) {
    EXPECT_LE(node.neighbors[0].size(), 6U);
    for (std::size_t layer = 1; layer < node.neighbors.size(); ++layer) EXPECT_LE(node.neighbors[layer].size(), 3U);
  }
  expect_construction_rules(index);
}

TEST(HNSWIndexTest, ZeroVectorIsKeptAsIsAndScoresZero) {
  HNSWIndex index = make_index(3);
  ASSERT_TRUE(index.add(1, {0, 0, 0}).has_value());
  ASSERT_TRUE(index.add(2, {1, 2, 2}).has_value());
  EXPECT_EQ(index.nodes().at(1).normalized, (std::vector<float>{0, 0, 0}));
  EXPECT_FLOAT_EQ(index.nodes().at(2).normalized[0], 1.0F / 3.0F);
  auto found = index.search_knn(std::vector<float>{1, 0, 0}, 2);
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(ids_of(*found), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(found->entries()[0].payload.score, 0.0);
  EXPECT_FLOAT_EQ(static_cast<float>(found->entries()[1].payload.score), 1.0F / 3.0F);
}

TEST(HNSWIndexTest, InvalidInputsFailWithTheirMessagesAndChangeNothing) {
  HNSWIndex index = make_index(2);
  ASSERT_TRUE(index.add_many(1, {{1, 0}, {0, 1}}).has_value());
  const auto before = index.nodes().size();
  struct Case {
    std::function<zoq_storage::backend::StorageResult<void>(HNSWIndex&)> op;
    std::string message;
  };
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<Case> cases{
      {[](HNSWIndex& i) { return i.add(2, {1, 2, 3}); }, "vector dimension mismatch: expected 2, got 3"},
      {[&](HNSWIndex& i) { return i.add_many(1, {{1, 1}, {1, inf}}); }, "vector component 1 must be finite, got inf"},
      {[](HNSWIndex& i) {
         auto r = i.search_knn(std::vector<float>{1}, 0);
         return r ? zoq_storage::backend::StorageResult<void>() : std::unexpected(r.error());
       },
       "vector dimension mismatch: expected 2, got 1"},
      {[&](HNSWIndex& i) {
         auto r = i.search_threshold(std::vector<float>{1, 0}, -inf);
         return r ? zoq_storage::backend::StorageResult<void>() : std::unexpected(r.error());
       },
       "vector similarity threshold must be finite, got -inf"},
  };
  for (const auto& c : cases) {
    auto result = c.op(index);
    ASSERT_FALSE(result.has_value()) << c.message;
    EXPECT_EQ(result.error().display(), c.message);
  }
  EXPECT_EQ(index.nodes().size(), before);
  EXPECT_EQ(*index.count(), 2U);
  EXPECT_EQ(index.deleted_count(), 0U);

  HNSWIndex empty = make_index(2);
  auto on_empty = empty.search_knn(std::vector<float>{1, 2, 3}, 5);
  ASSERT_FALSE(on_empty.has_value());
  EXPECT_EQ(on_empty.error().display(), "vector dimension mismatch: expected 2, got 3");
}

TEST(HNSWIndexTest, RunningOutOfNodeIdsRefusesTheWholeBatch) {
  const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  auto index = HNSWIndex::from_persistence(2, params_with(), HNSWGraphMeta{std::nullopt, 0, last - 1, 0, 0}, {});
  ASSERT_TRUE(index.has_value()) << index.error().display();
  ASSERT_TRUE(index->add(1, {1, 0}).has_value());  // takes the last usable id
  EXPECT_EQ(index->active().at({1, 0}), last - 1);
  auto refused = index->add_many(1, {{0, 1}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "HNSW node id space exhausted");
  // The document keeps its vector: the check runs before the old vectors are retired.
  EXPECT_EQ(*index->count(), 1U);
  EXPECT_EQ(index->deleted_count(), 0U);
  EXPECT_EQ(index->next_node_id(), last);
}

TEST(HNSWIndexTest, KnnWidensToEveryLiveDocumentAndListsEachDocumentOnce) {
  HNSWIndex index = make_index(2, params_with(2, 2, 1));
  ASSERT_TRUE(index.add_many(5, {{1, 0}, {0, 1}}).has_value());
  ASSERT_TRUE(index.add(3, {1, 1}).has_value());
  ASSERT_TRUE(index.add(9, {-1, 0}).has_value());
  ASSERT_TRUE(index.add(7, {0, -1}).has_value());
  ASSERT_TRUE(index.delete_doc(7).has_value());

  // A beam of three meets the tombstone and document 5 twice: the search has to widen.
  auto widened = index.search_knn(std::vector<float>{0, 1}, 3);
  ASSERT_TRUE(widened.has_value());
  EXPECT_EQ(ids_of(*widened), (std::vector<std::uint64_t>{3, 5, 9}));
  auto all = index.search_knn(std::vector<float>{0, 1}, 100);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(ids_of(*all), (std::vector<std::uint64_t>{3, 5, 9}));
  EXPECT_EQ(all->entries()[1].payload.score, 1.0);  // the better of document 5's vectors

  auto threshold = index.search_threshold(std::vector<float>{0, 1}, 0.0F);
  ASSERT_TRUE(threshold.has_value());
  EXPECT_EQ(ids_of(*threshold), (std::vector<std::uint64_t>{3, 5, 9}));  // 9 scores exactly 0
  EXPECT_EQ(threshold->entries()[1].payload.score, 1.0);

  EXPECT_TRUE(index.search_knn(std::vector<float>{0, 1}, 0)->empty());
}

TEST(HNSWIndexTest, EqualScoresAtTheCutGoToTheSmallerDocumentId) {
  HNSWIndex index = make_index(2);
  ASSERT_TRUE(index.add(40, {1, 0}).has_value());
  ASSERT_TRUE(index.add(20, {2, 0}).has_value());
  ASSERT_TRUE(index.add(30, {3, 0}).has_value());
  ASSERT_TRUE(index.add(10, {0, 1}).has_value());
  auto found = index.search_knn(std::vector<float>{1, 0}, 2);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(ids_of(*found), (std::vector<std::uint64_t>{20, 30}));
}

TEST(HNSWIndexTest, DeletedDocumentsStayInTheGraphButNeverInResults) {
  HNSWIndex index = make_index(2);
  for (std::uint64_t d = 1; d <= 6; ++d) ASSERT_TRUE(index.add(d, {static_cast<float>(d), 1}).has_value());
  (void)index.take_persistence_delta();
  const auto entry = index.entry_node_id();
  const std::uint64_t entry_doc = index.nodes().at(*entry).doc_id;

  ASSERT_TRUE(index.delete_doc(entry_doc).has_value());
  ASSERT_TRUE(index.delete_doc(99).has_value());  // no live vectors: nothing changes
  EXPECT_EQ(index.entry_node_id(), entry);
  EXPECT_EQ(*index.count(), 5U);
  EXPECT_EQ(index.nodes().size(), 6U);
  EXPECT_EQ(index.deleted_count(), 1U);

  auto found = index.search_knn(std::vector<float>{static_cast<float>(entry_doc), 1}, 10);
  ASSERT_TRUE(found.has_value());
  auto ids = ids_of(*found);
  EXPECT_EQ(ids.size(), 5U);
  EXPECT_FALSE(std::binary_search(ids.begin(), ids.end(), entry_doc));

  auto delta = index.take_persistence_delta();
  EXPECT_FALSE(delta.full_rewrite);
  ASSERT_EQ(delta.nodes.size(), 1U);
  EXPECT_EQ(delta.nodes[0].node_id, *entry);
  EXPECT_TRUE(delta.nodes[0].deleted);
  EXPECT_EQ(delta.meta.live_count, 5U);
  EXPECT_EQ(delta.meta.deleted_count, 1U);

  // Re-adding gives new nodes from ordinal 0; the old ones stay as tombstones.
  ASSERT_TRUE(index.add_many(50, {{0, 1}, {1, 0}}).has_value());
  EXPECT_EQ(index.active().at({50, 0}), 7U);
  EXPECT_EQ(index.active().at({50, 1}), 8U);
  ASSERT_TRUE(index.add_many(50, {{1, 1}}).has_value());
  EXPECT_EQ(index.active().at({50, 0}), 9U);
  EXPECT_TRUE(index.nodes().at(7).deleted);
  EXPECT_TRUE(index.nodes().at(8).deleted);
  ASSERT_TRUE(index.add_many(50, {}).has_value());
  EXPECT_FALSE(index.active().contains({50, 0}));
  EXPECT_EQ(*index.count(), 5U);
  EXPECT_EQ(index.deleted_count(), 4U);
  expect_construction_rules(index);
}

TEST(HNSWIndexTest, ReachingTheRebuildThresholdRenumbersTheLiveNodes) {
  HNSWIndex index = make_index(2, params_with(2, 2, 4, 2));
  ASSERT_TRUE(index.add(30, {1, 0}).has_value());
  ASSERT_TRUE(index.add(10, {0, 1}).has_value());
  ASSERT_TRUE(index.add_many(20, {{1, 1}, {1, -1}}).has_value());
  ASSERT_TRUE(index.delete_doc(40).has_value());
  (void)index.take_persistence_delta();
  ASSERT_TRUE(index.delete_doc(30).has_value());  // one tombstone: below the threshold
  ASSERT_TRUE(index.add(30, {-1, 0}).has_value());     // nothing live to replace: still one
  EXPECT_EQ(index.nodes().size(), 5U);
  ASSERT_TRUE(index.add(10, {0, 2}).has_value());  // the second tombstone triggers the rebuild

  auto delta = index.take_persistence_delta();
  EXPECT_TRUE(delta.full_rewrite);
  EXPECT_EQ(delta.meta.deleted_count, 0U);
  EXPECT_EQ(delta.meta.next_node_id, 5U);
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> nodes;
  for (const auto& n : delta.nodes) {
    EXPECT_FALSE(n.deleted);
    nodes.emplace_back(n.node_id, n.doc_id, n.vector_ordinal);
  }
  EXPECT_EQ(nodes, (std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>>{
                       {1, 10, 0}, {2, 20, 0}, {3, 20, 1}, {4, 30, 0}}));
  EXPECT_EQ(delta.nodes[0].vector, (std::vector<float>{0, 2}));
  EXPECT_EQ(delta.nodes[3].vector, (std::vector<float>{-1, 0}));
}

TEST(HNSWIndexTest, ChangeTrackingReportsOnceAndFreshIndexesAskForAFullRewrite) {
  HNSWIndex index = make_index(2);
  auto first = index.take_persistence_delta();
  EXPECT_TRUE(first.full_rewrite);
  EXPECT_TRUE(first.nodes.empty());
  EXPECT_EQ(first.meta, (HNSWGraphMeta{std::nullopt, 0, 1, 0, 0}));
  auto second = index.take_persistence_delta();
  EXPECT_FALSE(second.full_rewrite);
  EXPECT_TRUE(second.nodes.empty());

  ASSERT_TRUE(index.add(1, {1, 0}).has_value());
  ASSERT_TRUE(index.add(2, {0, 1}).has_value());
  auto third = index.take_persistence_delta();
  ASSERT_EQ(third.nodes.size(), 2U);  // the new node and the one whose list it joined
  EXPECT_TRUE(index.take_persistence_delta().nodes.empty());

  ASSERT_TRUE(index.clear().has_value());
  EXPECT_EQ(*index.count(), 0U);
  auto cleared = index.take_persistence_delta();
  EXPECT_TRUE(cleared.full_rewrite);
  EXPECT_EQ(cleared.meta, (HNSWGraphMeta{std::nullopt, 0, 1, 0, 0}));
}

TEST(HNSWIndexTest, SnapshotsAreIndependentCopies) {
  HNSWIndex index = make_index(2);
  ASSERT_TRUE(index.add(1, {1, 0}).has_value());
  auto shared = index.snapshot();
  auto writable = index.writable_snapshot();
  ASSERT_TRUE(shared.has_value());
  ASSERT_TRUE(writable.has_value());
  ASSERT_TRUE(index.add(2, {0, 1}).has_value());
  ASSERT_TRUE((*writable)->delete_doc(1).has_value());
  EXPECT_EQ(*(*shared)->count(), 1U);
  EXPECT_EQ(*(*writable)->count(), 0U);
  EXPECT_EQ(*index.count(), 2U);
  EXPECT_EQ((*shared)->index_kind(), "hnsw");
  EXPECT_EQ(ids_of(*(*shared)->search_knn(std::vector<float>{0, 1}, 5)), (std::vector<std::uint64_t>{1}));
}

TEST(HNSWIndexTest, ReloadingAFullDeltaReproducesTheIndex) {
  const auto params = params_with(4, 8, 8, 1000, 77);
  HNSWIndex index = make_index(6, params);
  auto data = random_vectors(120, 6, 8);
  for (std::size_t i = 0; i < data.size(); ++i) ASSERT_TRUE(index.add(i % 100, data[i]).has_value());
  ASSERT_TRUE(index.delete_doc(3).has_value());
  auto delta = index.take_persistence_delta();
  ASSERT_TRUE(delta.full_rewrite);

  auto restored = HNSWIndex::from_persistence(6, params, delta.meta, delta.nodes);
  ASSERT_TRUE(restored.has_value()) << restored.error().display();
  EXPECT_EQ(*restored->count(), *index.count());
  EXPECT_FALSE(restored->full_rewrite());
  EXPECT_TRUE(restored->dirty_nodes().empty());
  for (const auto& q : random_vectors(10, 6, 9)) {
    EXPECT_EQ(ids_of(*restored->search_knn(q, 7)), ids_of(*index.search_knn(q, 7)));
  }
  // Both go on to make the same changes.
  ASSERT_TRUE(index.add(500, data[0]).has_value());
  ASSERT_TRUE(restored->add(500, data[0]).has_value());
  auto a = index.take_persistence_delta();
  auto b = restored->take_persistence_delta();
  EXPECT_EQ(a.meta, b.meta);
  EXPECT_EQ(a.nodes, b.nodes);
}

// A three-node graph whose records each test case breaks in one place.
struct StoredGraph {
  HNSWGraphMeta meta{1, 0, 4, 3, 0};
  std::vector<HNSWNodeSnapshot> nodes{
      {{1, 0}, {{2}}, 1, 10, 0, 0, false},
      {{0, 1}, {{1, 3}}, 2, 11, 0, 0, false},
      {{1, 1}, {{2}}, 3, 12, 0, 0, false},
  };
};

TEST(HNSWIndexTest, ReloadRejectsBrokenRecords) {
  const auto params = params_with(2, 2, 2);
  {
    StoredGraph ok;
    ASSERT_TRUE(HNSWIndex::from_persistence(2, params, ok.meta, ok.nodes).has_value());
  }
  struct Case {
    std::function<void(StoredGraph&)> damage;
    std::string message;
  };
  const std::vector<Case> cases{
      {[](StoredGraph& g) { g.meta.next_node_id = 3; }, "corrupt HNSW graph: next node id does not exceed persisted node ids"},
      {[](StoredGraph& g) {
         g.nodes[1].neighbors[0] = {1};
         g.nodes[2].neighbors[0] = {};
       },
       "corrupt HNSW graph: layer-zero graph reaches 2 of 3 nodes from entry point 1"},
      {[](StoredGraph& g) { g.nodes[2].neighbors[0] = {1, 2}; }, "corrupt HNSW graph: edge 3 <-> 1 is invalid at layer 0"},
      {[](StoredGraph& g) { g.nodes[0].neighbors[0] = {2, 2}; },
       "corrupt HNSW graph: node 1 layer 0 contains duplicate or self edges"},
      {[](StoredGraph& g) { g.nodes[0].neighbors[0] = {2, 9}; }, "corrupt HNSW graph: node 1 layer 0 references missing node 9"},
      {[](StoredGraph& g) {
         g.nodes.clear();
         g.meta = {1, 0, 1, 0, 0};
       },
       "corrupt HNSW graph: empty graph has an entry point or non-zero level"},
      {[](StoredGraph& g) { g.meta.entry_node_id.reset(); }, "corrupt HNSW graph: non-empty graph has no valid entry point"},
      {[](StoredGraph& g) { g.meta.max_level = 1; }, "corrupt HNSW graph: entry/max level mismatch: entry=0, metadata=1, computed=0"},
      {[](StoredGraph& g) { g.meta.max_level = 33; }, "corrupt HNSW graph: metadata level 33 exceeds the supported maximum 32"},
      {[](StoredGraph& g) { g.meta.live_count = 2; }, "corrupt HNSW graph: counter mismatch: metadata live/deleted=2/0, graph=3/0"},
      {[](StoredGraph& g) { g.nodes[2].node_id = 2; }, "corrupt HNSW graph: duplicate node id 2"},
      {[](StoredGraph& g) { g.nodes[2].doc_id = 11; }, "corrupt HNSW graph: duplicate live vector 11:0"},
      {[](StoredGraph& g) { g.nodes[1].level = 33; }, "corrupt HNSW graph: node 2 level 33 exceeds the supported maximum 32"},
      {[](StoredGraph& g) { g.nodes[1].level = 1; }, "corrupt HNSW graph: node 2 has level 1 but 1 adjacency layers"},
      {[](StoredGraph& g) { g.nodes[0].neighbors[0] = {2, 3, 4, 5, 6}; },
       "corrupt HNSW graph: node 1 layer 0 exceeds the degree bound"},
      {[](StoredGraph& g) { g.nodes[1].vector = {1}; }, "vector dimension mismatch: expected 2, got 1"},
      {[](StoredGraph& g) { g.nodes[1].vector = {1, std::nanf("")}; }, "vector component 1 must be finite, got NaN"},
  };
  for (const auto& c : cases) {
    StoredGraph g;
    c.damage(g);
    auto restored = HNSWIndex::from_persistence(2, params, g.meta, g.nodes);
    ASSERT_FALSE(restored.has_value()) << c.message;
    EXPECT_EQ(restored.error().display(), c.message);
  }
  auto bad_params = HNSWIndex::from_persistence(2, params_with(1), StoredGraph{}.meta, StoredGraph{}.nodes);
  ASSERT_FALSE(bad_params.has_value());
  EXPECT_EQ(bad_params.error().display(), "HNSW parameter `m` must be at least 2");
}

}  // namespace
