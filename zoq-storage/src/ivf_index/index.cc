// The vector-index interface of the in-memory IVF index.
#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/vector_index/vector_check.h"

namespace zoq_storage::ivf_index::state {

using zoq_core::posting_list::PostingList;

StorageResult<void> IVFIndex::check_vector(std::span<const float> v) const {
  return vector_index::check_vector(v, dimensions_);
}

StorageResult<void> IVFIndex::add(std::uint64_t doc_id, Vector vector) {
  std::vector<Vector> one;
  one.push_back(std::move(vector));
  return replace_document_vectors(doc_id, std::move(one));
}

StorageResult<void> IVFIndex::add_many(std::uint64_t doc_id, std::vector<Vector> vectors) {
  return replace_document_vectors(doc_id, std::move(vectors));
}

StorageResult<void> IVFIndex::delete_doc(std::uint64_t doc_id) { return delete_document(doc_id); }

StorageResult<void> IVFIndex::clear() {
  clear_all();
  return {};
}

StorageResult<PostingList> IVFIndex::search_knn(std::span<const float> query, std::size_t k) const {
  if (auto checked = check_vector(query); !checked) return std::unexpected(std::move(checked.error()));
  // k = 0 answers before a stale index would be retrained.
  if (k == 0) return PostingList();
  return search_top_k(query, k);
}

StorageResult<PostingList> IVFIndex::search_threshold(std::span<const float> query, float threshold) const {
  if (auto checked = check_vector(query); !checked) return std::unexpected(std::move(checked.error()));
  if (auto checked = vector_index::check_threshold(threshold); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return search_above_threshold(query, threshold);
}

StorageResult<std::size_t> IVFIndex::count() const {
  std::lock_guard lock(vectors_mu_);
  return vectors_.size();
}

StorageResult<void> IVFIndex::initialize() { return train(); }

StorageResult<std::shared_ptr<const vector_index::VectorIndex>> IVFIndex::snapshot() const {
  return std::shared_ptr<const vector_index::VectorIndex>(detached_clone());
}

StorageResult<std::unique_ptr<vector_index::VectorIndex>> IVFIndex::writable_snapshot() const {
  return std::unique_ptr<vector_index::VectorIndex>(detached_clone());
}

}  // namespace zoq_storage::ivf_index::state
