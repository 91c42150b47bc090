// Creating an index and inserting one node: the node is linked layer by layer from the top
// of the graph down, each layer's links chosen from a beam search started where the layer
// above ended.
#include <algorithm>
#include <limits>

#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

StorageResult<HNSWIndex> HNSWIndex::with_params(std::uint32_t dimensions, HNSWIndexParams params) {
  auto checked = params.validate();
  if (!checked) return std::unexpected(std::move(checked.error()));
  return HNSWIndex(dimensions, *checked);
}

void HNSWIndex::reset_graph() {
  nodes_.clear();
  active_.clear();
  entry_node_id_.reset();
  max_level_ = 0;
  next_node_id_ = 1;
  deleted_count_ = 0;
  dirty_nodes_.clear();
  full_rewrite_ = true;
}

StorageResult<void> HNSWIndex::insert_vector(std::uint64_t doc_id, std::uint32_t vector_ordinal,
                                             std::vector<float> vector) {
  const std::uint64_t id = next_node_id_;
  if (id == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(backend::StorageBackendError::other("HNSW node id space exhausted"));
  }
  next_node_id_ = id + 1;

  const std::uint64_t level = node_level(params_.seed, id, params_.m);
  HNSWNode node;
  node.id = id;
  node.doc_id = doc_id;
  node.vector_ordinal = vector_ordinal;
  node.level = level;
  node.normalized = normalize(vector);
  node.vector = std::move(vector);
  node.neighbors.assign(level + 1, {});
  const std::vector<float> query = node.normalized;
  nodes_.insert_or_assign(id, std::move(node));
  active_.insert_or_assign(ActiveKey{doc_id, vector_ordinal}, id);
  dirty_nodes_.insert(id);

  if (!entry_node_id_) {
    entry_node_id_ = id;
    max_level_ = level;
    return {};
  }

  const std::uint64_t top_before = max_level_;
  std::uint64_t ep = *entry_node_id_;
  for (std::uint64_t layer = top_before; layer > level; --layer) {
    ep = greedy_search_layer(query, ep, layer);
  }
  for (std::uint64_t lc = std::min(level, top_before) + 1; lc-- > 0;) {
    const std::vector<Candidate> found = search_layer(query, ep, params_.ef_construction, lc);
    std::vector<std::uint64_t> chosen = select_neighbors(query, found, degree_bound(lc), id);
    // The link to the previous id keeps layer 0 connected whatever the selection did.
    if (lc == 0 && nodes_.contains(id - 1) && !std::binary_search(chosen.begin(), chosen.end(), id - 1)) {
      chosen.push_back(id - 1);
      std::sort(chosen.begin(), chosen.end());
    }
    nodes_.at(id).neighbors[lc] = chosen;
    for (std::uint64_t n : chosen) {
      auto it = nodes_.find(n);
      if (it == nodes_.end()) continue;
      if (it->second.neighbors.size() > lc) {
        auto& list = it->second.neighbors[lc];
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
      }
      dirty_nodes_.insert(n);
      prune_node(n, lc);
    }
    prune_node(id, lc);
    if (!found.empty()) ep = found.front().id;
  }

  if (level > top_before) {
    entry_node_id_ = id;
    max_level_ = level;
  }
  return {};
}

}  // namespace zoq_storage::hnsw_index::types
