// Reloading a graph from its stored records. Every record is checked while it is turned back
// into a node, and the finished graph must pass the structural checks before it is used.
#include <limits>

#include <fmt/format.h>

#include "zoq-storage/vector_index/vector_check.h"
#include "zoq-storage/vector_index/vector_scoring.h"
#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

using backend::StorageBackendError;

namespace {

StorageBackendError corrupt(const std::string& detail) {
  return StorageBackendError::other("corrupt HNSW graph: " + detail);
}

}  // namespace

StorageResult<HNSWIndex> HNSWIndex::from_persistence(std::uint32_t dimensions, HNSWIndexParams params,
                                                     const HNSWGraphMeta& meta,
                                                     std::vector<HNSWNodeSnapshot> nodes) {
  auto checked = params.validate();
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (meta.max_level > kMaxNodeLevel) {
    return std::unexpected(
        corrupt(fmt::format("metadata level {} exceeds the supported maximum {}", meta.max_level, kMaxNodeLevel)));
  }

  HNSWIndex index(dimensions, *checked);
  std::uint64_t deleted = 0;
  for (auto& snapshot : nodes) {
    if (auto bad = vector_index::check_vector(snapshot.vector, dimensions); !bad) return std::unexpected(std::move(bad.error()));
    if (snapshot.level > kMaxNodeLevel) {
      return std::unexpected(corrupt(fmt::format("node {} level {} exceeds the supported maximum {}",
                                                 snapshot.node_id, snapshot.level, kMaxNodeLevel)));
    }
    if (snapshot.neighbors.size() != snapshot.level + 1) {
      return std::unexpected(corrupt(fmt::format("node {} has level {} but {} adjacency layers", snapshot.node_id,
                                                 snapshot.level, snapshot.neighbors.size())));
    }
    HNSWNode node;
    node.id = snapshot.node_id;
    node.doc_id = snapshot.doc_id;
    node.vector_ordinal = snapshot.vector_ordinal;
    node.level = snapshot.level;
    node.deleted = snapshot.deleted;
    node.normalized = normalize(snapshot.vector);
    node.vector = std::move(snapshot.vector);
    node.neighbors = std::move(snapshot.neighbors);
    if (!index.nodes_.emplace(node.id, std::move(node)).second) {
      return std::unexpected(corrupt(fmt::format("duplicate node id {}", snapshot.node_id)));
    }
    if (snapshot.deleted) {
      if (deleted == std::numeric_limits<std::uint64_t>::max()) {
        return std::unexpected(corrupt("deleted-node counter overflow"));
      }
      ++deleted;
    } else if (!index.active_.emplace(ActiveKey{snapshot.doc_id, snapshot.vector_ordinal}, snapshot.node_id)
                    .second) {
      return std::unexpected(
          corrupt(fmt::format("duplicate live vector {}:{}", snapshot.doc_id, snapshot.vector_ordinal)));
    }
  }
  if (index.active_.size() != meta.live_count || deleted != meta.deleted_count) {
    return std::unexpected(corrupt(fmt::format("counter mismatch: metadata live/deleted={}/{}, graph={}/{}",
                                               meta.live_count, meta.deleted_count, index.active_.size(),
                                               deleted)));
  }
  index.entry_node_id_ = meta.entry_node_id;
  index.max_level_ = meta.max_level;
  index.next_node_id_ = meta.next_node_id;
  index.deleted_count_ = deleted;
  index.dirty_nodes_.clear();
  index.full_rewrite_ = false;
  if (auto valid = index.validate_invariants(); !valid) return std::unexpected(std::move(valid.error()));
  return index;
}

}  // namespace zoq_storage::hnsw_index::types
