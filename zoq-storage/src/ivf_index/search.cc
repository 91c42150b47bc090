#include "zoq-storage/ivf_index/search.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/vector_index/vector_scoring.h"

namespace zoq_storage::ivf_index {

namespace search {

zoq_core::posting_list::PostingList posting_list_from_scores(const ScoreList& scores, std::optional<std::size_t> k) {
  std::map<std::uint64_t, float> best;
  for (const auto& [doc_id, score] : scores) {
    auto [it, inserted] = best.try_emplace(doc_id, score);
    if (!inserted && (std::isnan(it->second) || score > it->second)) it->second = score;
  }
  std::vector<vector_index::ScoredDoc> kept(best.begin(), best.end());
  if (k && kept.size() > *k) vector_index::select_top_k_scored(kept, *k);
  return vector_index::scored_posting_list(std::move(kept));
}

}  // namespace search

namespace state {

StorageResult<zoq_core::posting_list::PostingList> IVFIndex::search_top_k(std::span<const float> query,
                                                                          std::size_t k) const {
  const Vector unit_query = math::normalized(query);
  if (training_state() == IVFTrainingState::Stale) {
    if (auto trained = train(); !trained) return std::unexpected(std::move(trained.error()));
  }
  const IVFTrainingState state = training_state();

  search::ScoreList scores;
  {
    std::lock_guard vectors_lock(vectors_mu_);
    bool probed = false;
    if (state != IVFTrainingState::Untrained) {
      std::unique_lock centroids_lock(centroids_mu_);
      if (!centroids_.empty()) {
        probed = true;
        std::vector<std::pair<std::size_t, float>> ranked;
        ranked.reserve(centroids_.size());
        for (std::size_t c = 0; c < centroids_.size(); ++c) ranked.emplace_back(c, math::dot(unit_query, centroids_[c]));
        centroids_lock.unlock();
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
          return vector_index::total_order_less(b.second, a.second);
        });
        std::uint64_t nprobe = 0;
        {
          std::lock_guard lock(nprobe_mu_);
          nprobe = nprobe_;
        }
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(nprobe, ranked.size()));
        std::vector<std::size_t> probe;
        probe.reserve(take);
        for (std::size_t i = 0; i < take; ++i) probe.push_back(ranked[i].first);
        std::sort(probe.begin(), probe.end());

        std::lock_guard lists_lock(inverted_lists_mu_);
        for (std::size_t c : probe) {
          if (c >= inverted_lists_.size()) continue;
          for (const VectorKey& key : inverted_lists_[c]) {
            auto it = vectors_.find(key);
            // A key whose vector was removed a moment ago is skipped.
            if (it == vectors_.end()) continue;
            scores.emplace_back(it->second.doc_id, vector_index::cosine_score(query, it->second.vector));
          }
        }
      }
    }
    if (!probed) {
      scores.reserve(vectors_.size());
      for (const auto& entry : vectors_) {
        scores.emplace_back(entry.second.doc_id, vector_index::cosine_score(query, entry.second.vector));
      }
    }
  }
  return search::posting_list_from_scores(scores, k);
}

zoq_core::posting_list::PostingList IVFIndex::search_above_threshold(std::span<const float> query,
                                                                    float threshold) const {
  search::ScoreList scores;
  {
    std::lock_guard vectors_lock(vectors_mu_);
    for (const auto& entry : vectors_) {
      const float score = vector_index::cosine_score(query, entry.second.vector);
      if (score >= threshold) scores.emplace_back(entry.second.doc_id, score);
    }
  }
  return search::posting_list_from_scores(scores, std::nullopt);
}

}  // namespace state

}  // namespace zoq_storage::ivf_index
