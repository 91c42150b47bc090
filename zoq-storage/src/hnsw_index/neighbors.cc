// Neighbour selection and pruning: which links a node keeps, preferring neighbours that lie
// in different directions over a cluster of near-duplicates, and keeping every edge
// two-sided when a list is cut back to its degree bound.
#include <algorithm>
#include <limits>

#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

namespace {

// Sorted candidates with repeated ids removed. One id always has one distance, so its
// repeats end up side by side.
void sort_unique(std::vector<Candidate>& candidates) {
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const Candidate& a, const Candidate& b) { return a.id == b.id; }),
                   candidates.end());
}

}  // namespace

std::size_t HNSWIndex::degree_bound(std::uint64_t layer) const {
  if (layer != 0) return params_.m;
  if (params_.m > std::numeric_limits<std::size_t>::max() / 2) return std::numeric_limits<std::size_t>::max();
  return params_.m * 2;
}

std::vector<std::uint64_t> HNSWIndex::choose_diverse(const std::vector<Candidate>& candidates,
                                                     std::size_t max_count) const {
  std::vector<std::uint64_t> selected;
  // When everything fits, rejected candidates are added back anyway: all of them are kept.
  if (candidates.size() <= max_count) {
    for (const auto& c : candidates) {
      if (nodes_.contains(c.id)) selected.push_back(c.id);
    }
    std::sort(selected.begin(), selected.end());
    return selected;
  }
  std::vector<const HNSWNode*> selected_nodes;
  std::vector<std::uint64_t> rejected;
  for (const auto& c : candidates) {
    if (selected.size() >= max_count) break;  // everything later could only be rejected
    auto c_node = nodes_.find(c.id);
    if (c_node == nodes_.end()) continue;
    bool keep = true;
    for (const HNSWNode* s : selected_nodes) {
      const float to_selected = graph_distance(c_node->second.normalized, s->normalized);
      // Closer to an already chosen neighbour than to the query: that neighbour covers it.
      if (!(search::total_order_key(c.distance) < search::total_order_key(to_selected))) {
        keep = false;
        break;
      }
    }
    if (keep) {
      selected.push_back(c.id);
      selected_nodes.push_back(&c_node->second);
    } else {
      rejected.push_back(c.id);
    }
  }
  for (std::uint64_t r : rejected) {
    if (selected.size() >= max_count) break;
    selected.push_back(r);
  }
  std::sort(selected.begin(), selected.end());
  return selected;
}

std::vector<std::uint64_t> HNSWIndex::select_neighbors(std::span<const float> query,
                                                       const std::vector<Candidate>& found, std::size_t max_count,
                                                       std::uint64_t exclude) const {
  std::vector<Candidate> candidates;
  candidates.reserve(found.size());
  for (const auto& w : found) {
    if (w.id == exclude) continue;
    if (auto d = distance_to(query, w.id)) candidates.push_back({w.id, *d});
  }
  sort_unique(candidates);
  return choose_diverse(candidates, max_count);
}

void HNSWIndex::prune_node(std::uint64_t id, std::uint64_t layer) {
  auto it = nodes_.find(id);
  if (it == nodes_.end() || it->second.neighbors.size() <= layer) return;
  const std::vector<std::uint64_t> current = it->second.neighbors[layer];

  // On layer 0 the links to the id neighbours keep the layer connected; they are never cut.
  std::vector<std::uint64_t> protected_ids;
  if (layer == 0) {
    for (std::uint64_t n : current) {
      if ((n == id - 1 && id != 0) || (n == id + 1 && id != std::numeric_limits<std::uint64_t>::max())) {
        protected_ids.push_back(n);
      }
    }
    std::sort(protected_ids.begin(), protected_ids.end());
    protected_ids.erase(std::unique(protected_ids.begin(), protected_ids.end()), protected_ids.end());
  }
  const std::size_t cap = degree_bound(layer);
  const std::size_t slots = cap > protected_ids.size() ? cap - protected_ids.size() : 0;

  const auto& own = it->second.normalized;
  std::vector<Candidate> candidates;
  candidates.reserve(current.size());
  for (std::uint64_t n : current) {
    if (n == id || std::binary_search(protected_ids.begin(), protected_ids.end(), n)) continue;
    auto other = nodes_.find(n);
    if (other == nodes_.end()) continue;
    candidates.push_back({n, graph_distance(own, other->second.normalized)});
  }
  sort_unique(candidates);
  std::vector<std::uint64_t> kept = choose_diverse(candidates, slots);
  kept.insert(kept.end(), protected_ids.begin(), protected_ids.end());
  std::sort(kept.begin(), kept.end());

  it->second.neighbors[layer] = kept;
  dirty_nodes_.insert(id);

  for (std::uint64_t n : current) {
    if (std::binary_search(kept.begin(), kept.end(), n)) continue;
    auto other = nodes_.find(n);
    if (other == nodes_.end() || other->second.neighbors.size() <= layer) continue;
    auto& list = other->second.neighbors[layer];
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
    dirty_nodes_.insert(n);
  }
}

}  // namespace zoq_storage::hnsw_index::types
