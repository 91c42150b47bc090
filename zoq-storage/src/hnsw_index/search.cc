// Layer searches: the greedy descent through the upper layers and the beam search that
// collects candidates on one layer.
#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>

#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

std::optional<float> HNSWIndex::distance_to(std::span<const float> query, std::uint64_t id) const {
  auto it = nodes_.find(id);
  if (it == nodes_.end()) return std::nullopt;
  return graph_distance(query, it->second.normalized);
}

std::uint64_t HNSWIndex::greedy_search_layer(std::span<const float> query, std::uint64_t start,
                                             std::uint64_t layer) const {
  auto start_distance = distance_to(query, start);
  if (!start_distance) return start;
  Candidate best{start, *start_distance};
  for (;;) {
    auto it = nodes_.find(best.id);
    if (it == nodes_.end() || it->second.neighbors.size() <= layer) return best.id;
    const auto& list = it->second.neighbors[layer];
    if (list.empty()) return best.id;
    const std::uint64_t before = best.id;
    // The list belongs to a node that does not change during the scan, so no copy is needed.
    for (std::uint64_t neighbor : list) {
      auto d = distance_to(query, neighbor);
      if (!d) continue;
      Candidate c{neighbor, *d};
      if (c < best) best = c;
    }
    if (best.id == before) return best.id;
  }
}

std::vector<Candidate> HNSWIndex::search_layer(std::span<const float> query, std::uint64_t entry, std::size_t ef,
                                               std::uint64_t layer) const {
  const std::size_t limit = std::max<std::size_t>(ef, 1);
  std::unordered_set<std::uint64_t> visited;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> frontier;  // closest first
  std::priority_queue<Candidate> results;                                          // worst first

  if (auto d = distance_to(query, entry)) {
    visited.insert(entry);
    frontier.push({entry, *d});
    results.push({entry, *d});
  }
  while (!frontier.empty()) {
    const Candidate current = frontier.top();
    frontier.pop();
    if (results.size() >= limit && current > results.top()) break;
    auto it = nodes_.find(current.id);
    if (it == nodes_.end() || it->second.neighbors.size() <= layer) continue;
    for (std::uint64_t neighbor : it->second.neighbors[layer]) {
      if (!visited.insert(neighbor).second) continue;
      auto d = distance_to(query, neighbor);
      if (!d) continue;
      const Candidate c{neighbor, *d};
      if (results.size() < limit || c < results.top()) {
        frontier.push(c);
        results.push(c);
        if (results.size() > limit) results.pop();
      }
    }
  }
  std::vector<Candidate> out;
  out.reserve(results.size());
  while (!results.empty()) {
    out.push_back(results.top());
    results.pop();
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace zoq_storage::hnsw_index::types
