// Deletion by tombstones and the rebuild that clears them away. A deleted node keeps its
// place and edges and goes on routing searches until enough of them justify a rebuild.
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

using backend::StorageBackendError;

namespace {

StorageBackendError missing_node(std::uint64_t id) {
  return StorageBackendError::other(fmt::format("HNSW active map references missing node {}", id));
}

}  // namespace

StorageResult<void> HNSWIndex::mark_document_deleted(std::uint64_t doc_id) {
  std::vector<std::uint64_t> ids;
  auto first = active_.lower_bound(ActiveKey{doc_id, 0});
  auto last = active_.upper_bound(ActiveKey{doc_id, std::numeric_limits<std::uint32_t>::max()});
  for (auto it = first; it != last; ++it) ids.push_back(it->second);

  // Everything is checked before anything changes, so a failure leaves the index as it was.
  if (std::numeric_limits<std::uint64_t>::max() - deleted_count_ < ids.size()) {
    return std::unexpected(StorageBackendError::other("HNSW deleted-node counter overflow"));
  }
  for (std::uint64_t id : ids) {
    if (!nodes_.contains(id)) return std::unexpected(missing_node(id));
  }
  for (std::uint64_t id : ids) {
    HNSWNode& node = nodes_.at(id);
    node.deleted = true;
    active_.erase(ActiveKey{node.doc_id, node.vector_ordinal});
    dirty_nodes_.insert(id);
  }
  deleted_count_ += ids.size();
  return {};
}

StorageResult<void> HNSWIndex::maybe_rebuild() {
  if (deleted_count_ < params_.rebuild_threshold) return {};
  std::vector<std::tuple<std::uint64_t, std::uint32_t, std::vector<float>>> live;
  live.reserve(active_.size());
  for (const auto& [key, id] : active_) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return std::unexpected(missing_node(id));
    live.emplace_back(key.first, key.second, it->second.vector);
  }
  reset_graph();
  for (auto& [doc_id, ordinal, vector] : live) {
    auto inserted = insert_vector(doc_id, ordinal, std::move(vector));
    if (!inserted) return inserted;
  }
  return {};
}

StorageResult<void> HNSWIndex::delete_doc(std::uint64_t doc_id) {
  if (auto deleted = mark_document_deleted(doc_id); !deleted) return deleted;
  return maybe_rebuild();
}

StorageResult<void> HNSWIndex::clear() {
  reset_graph();
  return {};
}

}  // namespace zoq_storage::hnsw_index::types
