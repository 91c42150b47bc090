#include "zoq-storage/sqlite/vector_index/ivf/math.h"

#include <algorithm>

#include "zoq-storage/ivf_index/math.h"
#include "zoq-storage/ivf_index/search.h"
#include "zoq-storage/vector_index/vector_scoring.h"

namespace zoq_storage::sqlite::vector_index::ivf::math {

std::vector<std::size_t> nearest_centroids(std::span<const float> query, const std::vector<std::vector<float>>& centroids,
                                           std::size_t nprobe) {
  const auto unit = ivf_index::math::normalized(query);
  std::vector<std::pair<std::size_t, float>> ranked;
  ranked.reserve(centroids.size());
  for (std::size_t c = 0; c < centroids.size(); ++c) ranked.emplace_back(c, ivf_index::math::dot(unit, centroids[c]));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return zoq_storage::vector_index::total_order_less(b.second, a.second);
  });
  const std::size_t take = std::min(ranked.size(), std::max<std::size_t>(nprobe, 1));
  std::vector<std::size_t> probe;
  probe.reserve(take);
  for (std::size_t i = 0; i < take; ++i) probe.push_back(ranked[i].first);
  return probe;
}

zoq_core::posting_list::PostingList scored_posting_list(
    std::span<const float> query, const std::vector<std::pair<std::uint64_t, std::vector<float>>>& candidates,
    std::size_t k) {
  ivf_index::search::ScoreList scores;
  scores.reserve(candidates.size());
  for (const auto& [doc_id, vector] : candidates) {
    scores.emplace_back(doc_id, zoq_storage::vector_index::cosine_score(query, vector));
  }
  return ivf_index::search::posting_list_from_scores(scores, k);
}

}  // namespace zoq_storage::sqlite::vector_index::ivf::math
