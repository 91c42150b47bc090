// The structural checks of a graph: entry point and levels, id bookkeeping, the shape and
// symmetry of every neighbour list, and that layer 0 reaches every node from the entry.
#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

using backend::StorageBackendError;

namespace {

StorageResult<void> corrupt(const std::string& detail) {
  return std::unexpected(StorageBackendError::other("corrupt HNSW graph: " + detail));
}

}  // namespace

StorageResult<void> HNSWIndex::validate_invariants() const {
  std::uint64_t computed = 0;
  for (const auto& [id, node] : nodes_) computed = std::max(computed, node.level);

  if (nodes_.empty()) {
    if (entry_node_id_ || max_level_ != 0) return corrupt("empty graph has an entry point or non-zero level");
  } else {
    auto entry = entry_node_id_ ? nodes_.find(*entry_node_id_) : nodes_.end();
    if (entry == nodes_.end()) return corrupt("non-empty graph has no valid entry point");
    if (computed != max_level_ || computed != entry->second.level) {
      return corrupt(fmt::format("entry/max level mismatch: entry={}, metadata={}, computed={}", entry->second.level,
                                 max_level_, computed));
    }
    if (nodes_.rbegin()->first >= next_node_id_) return corrupt("next node id does not exceed persisted node ids");
  }

  for (const auto& [id, node] : nodes_) {
    if (node.neighbors.size() != node.level + 1) {
      return corrupt(fmt::format("node {} adjacency layer count does not match its level", id));
    }
    for (std::uint64_t layer = 0; layer < node.neighbors.size(); ++layer) {
      const auto& list = node.neighbors[layer];
      std::vector<std::uint64_t> sorted = list;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end() ||
          std::binary_search(sorted.begin(), sorted.end(), id)) {
        return corrupt(fmt::format("node {} layer {} contains duplicate or self edges", id, layer));
      }
      // degree_bound saturates, which leaves an overflowing layer-0 bound unenforced.
      if (list.size() > degree_bound(layer)) {
        return corrupt(fmt::format("node {} layer {} exceeds the degree bound", id, layer));
      }
      for (std::uint64_t target : list) {
        auto other = nodes_.find(target);
        if (other == nodes_.end()) {
          return corrupt(fmt::format("node {} layer {} references missing node {}", id, layer, target));
        }
        const auto& back = other->second.neighbors;
        if (other->second.level < layer || back.size() <= layer ||
            std::find(back[layer].begin(), back[layer].end(), id) == back[layer].end()) {
          return corrupt(fmt::format("edge {} <-> {} is invalid at layer {}", id, target, layer));
        }
      }
    }
  }

  if (nodes_.empty()) return {};
  std::set<std::uint64_t> reached{*entry_node_id_};
  std::vector<std::uint64_t> stack{*entry_node_id_};
  while (!stack.empty()) {
    const std::uint64_t current = stack.back();
    stack.pop_back();
    for (std::uint64_t next : nodes_.at(current).neighbors[0]) {
      if (reached.insert(next).second) stack.push_back(next);
    }
  }
  if (reached.size() < nodes_.size()) {
    return corrupt(fmt::format("layer-zero graph reaches {} of {} nodes from entry point {}", reached.size(),
                               nodes_.size(), *entry_node_id_));
  }
  return {};
}

}  // namespace zoq_storage::hnsw_index::types
