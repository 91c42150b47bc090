#include "zoq-storage/vector_index/vector_scoring.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace zoq_storage::vector_index {

namespace {

// Maps a float onto a signed integer whose natural order is the IEEE 754 total order: the
// magnitude bits of negative values are flipped so that larger magnitudes sort lower.
std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Ranking order: higher score first, then smaller document id.
bool ranks_before(const ScoredDoc& a, const ScoredDoc& b) {
  const auto ka = total_order_key(a.second);
  const auto kb = total_order_key(b.second);
  if (ka != kb) return ka > kb;
  return a.first < b.first;
}

}  // namespace

bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

float cosine_score(std::span<const float> query, std::span<const float> stored) {
  if (query.empty() || query.size() != stored.size()) return 0.0f;
  float dot = 0.0f;
  float query_norm = 0.0f;
  float stored_norm = 0.0f;
  for (std::size_t i = 0; i < query.size(); ++i) {
    dot += query[i] * stored[i];
    query_norm += query[i] * query[i];
    stored_norm += stored[i] * stored[i];
  }
  if (query_norm == 0.0f || stored_norm == 0.0f) return 0.0f;
  return dot / (std::sqrt(query_norm) * std::sqrt(stored_norm));
}

std::optional<float> best_vector_score(std::span<const float> query,
                                       const std::vector<std::vector<float>>& vectors) {
  std::optional<float> best;
  for (const auto& v : vectors) {
    const float score = cosine_score(query, v);
    if (!best || total_order_less(*best, score)) best = score;
  }
  return best;
}

void select_top_k_scored(std::vector<ScoredDoc>& scored, std::size_t k) {
  if (k >= scored.size()) return;
  // nth_element is introselect: linear on average with a guaranteed fallback.
  std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(k), scored.end(), ranks_before);
  scored.resize(k);
}

zoq_core::posting_list::PostingList scored_posting_list(std::vector<ScoredDoc> scored) {
  std::stable_sort(scored.begin(), scored.end(), [](const ScoredDoc& a, const ScoredDoc& b) { return a.first < b.first; });
  std::vector<zoq_core::posting_list::PostingEntry> entries;
  entries.reserve(scored.size());
  for (const auto& [doc_id, score] : scored) {
    zoq_core::posting_list::PostingEntry entry;
    entry.doc_id = doc_id;
    entry.payload.score = static_cast<double>(score);
    entries.push_back(std::move(entry));
  }
  return zoq_core::posting_list::PostingList(std::move(entries));
}

backend::StorageResult<std::size_t> VectorCounter::result() const {
  if (overflowed_) return std::unexpected(backend::StorageBackendError::other("vector count overflow"));
  return total_;
}

backend::StorageResult<std::size_t> checked_vector_count(std::span<const std::size_t> per_document) {
  VectorCounter counter;
  for (auto n : per_document) {
    if (!counter.add(n)) break;
  }
  return counter.result();
}

}  // namespace zoq_storage::vector_index
