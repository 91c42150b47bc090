// Change tracking: what the persistent copy of the graph needs since the last hand-over.
#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

namespace {

HNSWNodeSnapshot snapshot_of(const HNSWNode& node) {
  HNSWNodeSnapshot out;
  out.vector = node.vector;
  out.neighbors = node.neighbors;
  out.node_id = node.id;
  out.doc_id = node.doc_id;
  out.level = node.level;
  out.vector_ordinal = node.vector_ordinal;
  out.deleted = node.deleted;
  return out;
}

}  // namespace

HNSWPersistenceDelta HNSWIndex::take_persistence_delta() {
  HNSWPersistenceDelta delta;
  if (full_rewrite_) {
    delta.nodes.reserve(nodes_.size());
    for (const auto& [id, node] : nodes_) delta.nodes.push_back(snapshot_of(node));
  } else {
    delta.nodes.reserve(dirty_nodes_.size());
    for (std::uint64_t id : dirty_nodes_) {
      if (auto it = nodes_.find(id); it != nodes_.end()) delta.nodes.push_back(snapshot_of(it->second));
    }
  }
  delta.full_rewrite = full_rewrite_;
  dirty_nodes_.clear();
  full_rewrite_ = false;
  delta.meta = HNSWGraphMeta{entry_node_id_, max_level_, next_node_id_, active_.size(), deleted_count_};
  return delta;
}

}  // namespace zoq_storage::hnsw_index::types
