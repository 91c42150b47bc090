#include "zoq-storage/vector_index/memory_vector_index.h"

#include "zoq-storage/vector_index/vector_check.h"
#include "zoq-storage/vector_index/vector_scoring.h"

namespace zoq_storage::vector_index {

StorageResult<void> MemoryVectorIndex::add(std::uint64_t doc_id, Vector vector) {
  if (auto ok = check_vector(vector, dimensions_); !ok) return ok;
  std::vector<Vector> one;
  one.push_back(std::move(vector));
  vectors_.insert_or_assign(doc_id, std::move(one));
  return {};
}

StorageResult<void> MemoryVectorIndex::add_many(std::uint64_t doc_id, std::vector<Vector> vectors) {
  if (vectors.empty()) {
    vectors_.erase(doc_id);
    return {};
  }
  for (const auto& v : vectors) {
    if (auto ok = check_vector(v, dimensions_); !ok) return ok;
  }
  vectors_.insert_or_assign(doc_id, std::move(vectors));
  return {};
}

StorageResult<void> MemoryVectorIndex::delete_doc(std::uint64_t doc_id) {
  vectors_.erase(doc_id);
  return {};
}

StorageResult<void> MemoryVectorIndex::clear() {
  vectors_.clear();
  return {};
}

StorageResult<PostingList> MemoryVectorIndex::search_knn(std::span<const float> query, std::size_t k) const {
  if (auto ok = check_vector(query, dimensions_); !ok) return std::unexpected(std::move(ok.error()));
  if (k == 0 || vectors_.empty()) return PostingList();
  std::vector<ScoredDoc> scored;
  scored.reserve(vectors_.size());
  for (const auto& [doc_id, vectors] : vectors_) {
    if (auto score = best_vector_score(query, vectors)) scored.emplace_back(doc_id, *score);
  }
  select_top_k_scored(scored, k);
  return scored_posting_list(std::move(scored));
}

StorageResult<PostingList> MemoryVectorIndex::search_threshold(std::span<const float> query, float threshold) const {
  if (auto ok = check_vector(query, dimensions_); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_threshold(threshold); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<ScoredDoc> qualifying;
  for (const auto& [doc_id, vectors] : vectors_) {
    auto score = best_vector_score(query, vectors);
    if (score && *score >= threshold) qualifying.emplace_back(doc_id, *score);
  }
  return scored_posting_list(std::move(qualifying));
}

StorageResult<std::size_t> MemoryVectorIndex::count() const {
  VectorCounter counter;
  for (const auto& [doc_id, vectors] : vectors_) {
    if (!counter.add(vectors.size())) break;
  }
  return counter.result();
}

StorageResult<std::shared_ptr<const VectorIndex>> MemoryVectorIndex::snapshot() const {
  return std::shared_ptr<const VectorIndex>(std::make_shared<MemoryVectorIndex>(*this));
}

StorageResult<std::unique_ptr<VectorIndex>> MemoryVectorIndex::writable_snapshot() const {
  return std::unique_ptr<VectorIndex>(std::make_unique<MemoryVectorIndex>(*this));
}

}  // namespace zoq_storage::vector_index
