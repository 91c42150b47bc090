// The engine's in-memory approximate nearest-neighbour index: a layered proximity graph
// (HNSW) over unit-length copies of the stored vectors. The graph is fully deterministic:
// ids follow insertion order, a node's level depends only on the seed and its id, and every
// tie is broken by node id, so equal calls on equal parameters build identical graphs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/hnsw_index/search.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/hnsw.h"
#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::hnsw_index::types {

using backend::StorageResult;
using persistence::HNSWGraphMeta;
using persistence::HNSWNodeSnapshot;
using persistence::HNSWPersistenceDelta;
using search::Candidate;
using vector_index::config::hnsw::HNSWIndexParams;

// Levels are drawn under this cap whatever `m` is; the stored format shares it.
inline constexpr std::uint64_t kMaxNodeLevel = 32;

struct HNSWNode {
  std::uint64_t id = 0;
  std::uint64_t doc_id = 0;
  std::uint32_t vector_ordinal = 0;
  std::uint64_t level = 0;
  bool deleted = false;
  std::vector<float> vector;      // as supplied; scores are computed on it
  std::vector<float> normalized;  // unit-length copy; all graph distances use it
  std::vector<std::vector<std::uint64_t>> neighbors;  // level + 1 lists, index = layer

  bool operator==(const HNSWNode&) const = default;
};

// The level of node `id` under `seed` and degree `m`: one SplitMix64 step mapped onto a
// geometric distribution with ratio 1/m, capped at kMaxNodeLevel.
std::uint64_t node_level(std::uint64_t seed, std::uint64_t id, std::size_t m);

// A copy scaled to unit length; a vector whose norm is at most 1e-12 is kept as it is.
std::vector<float> normalize(std::span<const float> vector);

// Negated dot product over the shorter of the two lengths, summed in component order.
float graph_distance(std::span<const float> query, std::span<const float> normalized);

class HNSWIndex final : public vector_index::VectorIndex {
 public:
  using NodeMap = std::map<std::uint64_t, HNSWNode>;
  using ActiveKey = std::pair<std::uint64_t, std::uint32_t>;  // (doc id, vector ordinal)

  // An empty index; fails with the parameter check's message.
  static StorageResult<HNSWIndex> with_params(std::uint32_t dimensions, HNSWIndexParams params);

  // Rebuilds an index from stored records and checks its structure.
  static StorageResult<HNSWIndex> from_persistence(std::uint32_t dimensions, HNSWIndexParams params,
                                                   const HNSWGraphMeta& meta,
                                                   std::vector<HNSWNodeSnapshot> nodes);

  // The vector-index interface.
  std::uint32_t dimensions() const override { return dimensions_; }
  std::string_view index_kind() const override { return "hnsw"; }
  StorageResult<void> add(std::uint64_t doc_id, std::vector<float> vector) override;
  StorageResult<void> add_many(std::uint64_t doc_id, std::vector<std::vector<float>> vectors) override;
  StorageResult<void> delete_doc(std::uint64_t doc_id) override;
  StorageResult<void> clear() override;
  StorageResult<zoq_core::posting_list::PostingList> search_knn(std::span<const float> query,
                                                                std::size_t k) const override;
  StorageResult<zoq_core::posting_list::PostingList> search_threshold(std::span<const float> query,
                                                                      float threshold) const override;
  StorageResult<std::size_t> count() const override;
  StorageResult<void> initialize() override { return {}; }
  StorageResult<std::shared_ptr<const vector_index::VectorIndex>> snapshot() const override;
  StorageResult<std::unique_ptr<vector_index::VectorIndex>> writable_snapshot() const override;

  // One new node for (doc_id, vector_ordinal), linked into every layer up to its level.
  // Neither the length nor the components are checked.
  StorageResult<void> insert_vector(std::uint64_t doc_id, std::uint32_t vector_ordinal,
                                    std::vector<float> vector);
  // Flags every live vector of the document deleted; the nodes keep routing searches.
  StorageResult<void> mark_document_deleted(std::uint64_t doc_id);
  // Rebuilds the graph from the live vectors once enough tombstones have accumulated.
  StorageResult<void> maybe_rebuild();
  // Reports the changes since the previous call and forgets them.
  HNSWPersistenceDelta take_persistence_delta();
  // The structural checks every reloaded graph has to pass.
  StorageResult<void> validate_invariants() const;

  // Graph steps, exposed for the persistent index and for tests.
  std::uint64_t greedy_search_layer(std::span<const float> query, std::uint64_t start,
                                    std::uint64_t layer) const;
  std::vector<Candidate> search_layer(std::span<const float> query, std::uint64_t entry, std::size_t ef,
                                      std::uint64_t layer) const;
  std::vector<std::uint64_t> select_neighbors(std::span<const float> query, const std::vector<Candidate>& found,
                                              std::size_t max_count, std::uint64_t exclude) const;
  void prune_node(std::uint64_t id, std::uint64_t layer);

  // Read access to the graph state.
  const HNSWIndexParams& params() const { return params_; }
  const NodeMap& nodes() const { return nodes_; }
  const std::map<ActiveKey, std::uint64_t>& active() const { return active_; }
  std::optional<std::uint64_t> entry_node_id() const { return entry_node_id_; }
  std::uint64_t max_level() const { return max_level_; }
  std::uint64_t next_node_id() const { return next_node_id_; }
  std::uint64_t deleted_count() const { return deleted_count_; }
  const std::set<std::uint64_t>& dirty_nodes() const { return dirty_nodes_; }
  bool full_rewrite() const { return full_rewrite_; }

 private:
  HNSWIndex(std::uint32_t dimensions, HNSWIndexParams params) : dimensions_(dimensions), params_(params) {}

  // Back to the empty graph with a full rewrite pending; dimensions and params stay.
  void reset_graph();
  // Degree bound of one layer: 2·m (saturating) on layer 0, m above.
  std::size_t degree_bound(std::uint64_t layer) const;
  // Distance of node `id` to the query, or none when the node does not exist.
  std::optional<float> distance_to(std::span<const float> query, std::uint64_t id) const;
  // The neighbour-selection rule shared by insertion and pruning.
  std::vector<std::uint64_t> choose_diverse(const std::vector<Candidate>& candidates, std::size_t max_count) const;

  std::uint32_t dimensions_ = 0;
  HNSWIndexParams params_;
  NodeMap nodes_;
  std::map<ActiveKey, std::uint64_t> active_;
  std::optional<std::uint64_t> entry_node_id_;
  std::uint64_t max_level_ = 0;
  std::uint64_t next_node_id_ = 1;
  std::uint64_t deleted_count_ = 0;
  std::set<std::uint64_t> dirty_nodes_;
  bool full_rewrite_ = true;
};

}  // namespace zoq_storage::hnsw_index::types
