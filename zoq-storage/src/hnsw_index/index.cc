// The vector-index operations of the in-memory graph: document writes, the graph search
// behind nearest-neighbour queries and the exact scan behind threshold queries.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "zoq-storage/vector_index/vector_check.h"
#include "zoq-storage/vector_index/vector_scoring.h"
#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

using backend::StorageBackendError;
using zoq_core::posting_list::PostingEntry;
using zoq_core::posting_list::PostingList;

namespace {

PostingList to_posting_list(const std::map<std::uint64_t, float>& scores) {
  std::vector<PostingEntry> entries;
  entries.reserve(scores.size());
  for (const auto& [doc_id, score] : scores) {
    PostingEntry entry;
    entry.doc_id = doc_id;
    entry.payload.score = static_cast<double>(score);
    entries.push_back(std::move(entry));
  }
  return PostingList(std::move(entries));
}

}  // namespace

StorageResult<void> HNSWIndex::add(std::uint64_t doc_id, std::vector<float> vector) {
  std::vector<std::vector<float>> one;
  one.push_back(std::move(vector));
  return add_many(doc_id, std::move(one));
}

StorageResult<void> HNSWIndex::add_many(std::uint64_t doc_id, std::vector<std::vector<float>> vectors) {
  if (!vectors.empty()) {
    for (const auto& v : vectors) {
      if (auto bad = vector_index::check_vector(v, dimensions_); !bad) return bad;
    }
    constexpr std::uint64_t kOrdinalSpace = std::uint64_t{1} << 32;
    if (static_cast<std::uint64_t>(vectors.size()) > kOrdinalSpace) {
      return std::unexpected(StorageBackendError::other("HNSW vector ordinal exceeds the u32 index format"));
    }
    if (std::numeric_limits<std::uint64_t>::max() - next_node_id_ < vectors.size()) {
      return std::unexpected(StorageBackendError::other("HNSW node id space exhausted"));
    }
  }
  if (auto deleted = mark_document_deleted(doc_id); !deleted) return deleted;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    auto inserted = insert_vector(doc_id, static_cast<std::uint32_t>(i), std::move(vectors[i]));
    if (!inserted) return inserted;
  }
  return maybe_rebuild();
}

StorageResult<PostingList> HNSWIndex::search_knn(std::span<const float> query, std::size_t k) const {
  if (auto bad = vector_index::check_vector(query, dimensions_); !bad) return std::unexpected(std::move(bad.error()));
  if (k == 0 || active_.empty()) return PostingList();

  const std::vector<float> q = normalize(query);
  const std::size_t total = nodes_.size();
  std::size_t ef = std::min(total, std::max(params_.ef_search, k));
  std::map<std::uint64_t, float> scores;
  for (;;) {
    scores.clear();
    if (entry_node_id_) {
      std::uint64_t ep = *entry_node_id_;
      for (std::uint64_t layer = max_level_; layer >= 1; --layer) ep = greedy_search_layer(q, ep, layer);
      for (const Candidate& c : search_layer(q, ep, ef, 0)) {
        auto it = nodes_.find(c.id);
        if (it == nodes_.end() || it->second.deleted) continue;
        const float s = vector_index::cosine_score(query, it->second.vector);
        auto [slot, fresh] = scores.try_emplace(it->second.doc_id, s);
        if (!fresh && s > slot->second) slot->second = s;
      }
    }
    if (ef >= total || scores.size() >= k) break;
    // A wider beam from scratch: too few live documents were among the candidates.
    ef = ef > total / 2 ? total : ef * 2;
  }

  if (scores.size() > k) {
    std::vector<vector_index::ScoredDoc> pairs(scores.begin(), scores.end());
    vector_index::select_top_k_scored(pairs, k);
    return vector_index::scored_posting_list(std::move(pairs));
  }
  return to_posting_list(scores);
}

StorageResult<PostingList> HNSWIndex::search_threshold(std::span<const float> query, float threshold) const {
  if (auto bad = vector_index::check_vector(query, dimensions_); !bad) return std::unexpected(std::move(bad.error()));
  if (auto bad = vector_index::check_threshold(threshold); !bad) return std::unexpected(std::move(bad.error()));
  std::map<std::uint64_t, float> scores;
  for (const auto& [key, id] : active_) {
    auto it = nodes_.find(id);
    if (it == nodes_.end()) {
      return std::unexpected(StorageBackendError::other(fmt::format("HNSW active map references missing node {}", id)));
    }
    const float s = vector_index::cosine_score(query, it->second.vector);
    if (!(s >= threshold)) continue;
    auto [slot, fresh] = scores.try_emplace(key.first, s);
    if (!fresh && s > slot->second) slot->second = s;
  }
  return to_posting_list(scores);
}

StorageResult<std::size_t> HNSWIndex::count() const { return active_.size(); }

StorageResult<std::shared_ptr<const vector_index::VectorIndex>> HNSWIndex::snapshot() const {
  return std::make_shared<const HNSWIndex>(*this);
}

StorageResult<std::unique_ptr<vector_index::VectorIndex>> HNSWIndex::writable_snapshot() const {
  return std::make_unique<HNSWIndex>(*this);
}

}  // namespace zoq_storage::hnsw_index::types
