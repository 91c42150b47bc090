#include <algorithm>
#include <limits>

#include "zoq-storage/ivf_index/state.h"

namespace zoq_storage::ivf_index::state {

namespace {

using backend::StorageBackendError;

void erase_sorted(std::vector<VectorKey>& list, const VectorKey& key) {
  auto it = std::lower_bound(list.begin(), list.end(), key);
  if (it != list.end() && *it == key) list.erase(it);
}

void insert_sorted(std::vector<VectorKey>& list, const VectorKey& key) {
  auto it = std::lower_bound(list.begin(), list.end(), key);
  if (it == list.end() || *it != key) list.insert(it, key);
}

}  // namespace

std::vector<IVFIndex::RemovedKey> IVFIndex::take_document_locked(std::uint64_t doc_id) const {
  std::vector<RemovedKey> removed;
  auto it = vectors_.lower_bound(VectorKey{doc_id, 0});
  while (it != vectors_.end() && it->first.doc_id == doc_id) {
    removed.push_back({it->first, it->second.assignment});
    it = vectors_.erase(it);
  }
  return removed;
}

void IVFIndex::unlist(const std::vector<RemovedKey>& removed) const {
  for (const auto& r : removed) {
    if (!r.assignment) continue;
    std::lock_guard lock(inverted_lists_mu_);
    if (*r.assignment < inverted_lists_.size()) erase_sorted(inverted_lists_[*r.assignment], r.key);
  }
}

StorageResult<void> IVFIndex::replace_document_vectors(std::uint64_t doc_id, std::vector<Vector> vectors) {
  for (const auto& v : vectors) {
    if (auto checked = check_vector(v); !checked) return checked;
  }
  if (vectors.size() > std::uint64_t{1} << 32) {
    return std::unexpected(StorageBackendError::other("IVF vector ordinal exceeds the u32 index format"));
  }

  std::vector<Vector> centroids;
  {
    std::lock_guard lock(centroids_mu_);
    centroids = centroids_;
  }
  // Cluster assignment runs on the copy, outside the vectors lock.
  std::vector<StoredVector> fresh;
  fresh.reserve(vectors.size());
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    StoredVector sv;
    sv.doc_id = doc_id;
    sv.vector_ordinal = static_cast<std::uint32_t>(i);
    sv.normalized = math::normalized(vectors[i]);
    sv.vector = std::move(vectors[i]);
    if (!centroids.empty()) sv.assignment = math::nearest_centroid(sv.normalized, centroids);
    fresh.push_back(std::move(sv));
  }

  std::vector<RemovedKey> removed;
  std::vector<std::pair<VectorKey, std::uint64_t>> added;
  std::size_t stored_now = 0;
  {
    std::lock_guard vectors_lock(vectors_mu_);
    removed = take_document_locked(doc_id);
    for (auto& sv : fresh) {
      const VectorKey key{sv.doc_id, sv.vector_ordinal};
      if (sv.assignment) added.emplace_back(key, *sv.assignment);
      vectors_.insert_or_assign(key, std::move(sv));
    }
    stored_now = vectors_.size();
  }
  unlist(removed);
  for (const auto& [key, c] : added) {
    std::lock_guard lock(inverted_lists_mu_);
    if (c < inverted_lists_.size()) insert_sorted(inverted_lists_[c], key);
  }

  if (training_state() == IVFTrainingState::Untrained && stored_now >= train_threshold_) return train();
  return {};
}

StorageResult<void> IVFIndex::delete_document(std::uint64_t doc_id) {
  std::vector<RemovedKey> removed;
  {
    std::lock_guard vectors_lock(vectors_mu_);
    std::size_t found = 0;
    for (auto it = vectors_.lower_bound(VectorKey{doc_id, 0}); it != vectors_.end() && it->first.doc_id == doc_id;
         ++it) {
      ++found;
    }
    if (found == 0) return {};
    {
      std::lock_guard lock(deletes_mu_);
      if (deletes_since_train_ > std::numeric_limits<std::uint64_t>::max() - found) {
        return std::unexpected(StorageBackendError::other("IVF deletes-since-train counter overflow"));
      }
      deletes_since_train_ += found;
    }
    removed = take_document_locked(doc_id);
  }
  unlist(removed);

  std::uint64_t trained_size = 0;
  {
    std::lock_guard lock(trained_size_mu_);
    trained_size = trained_size_;
  }
  std::uint64_t deletes = 0;
  {
    std::lock_guard lock(deletes_mu_);
    deletes = deletes_since_train_;
  }
  if (trained_size != 0 && deletes > trained_size / 5) {
    std::lock_guard lock(state_mu_);
    state_ = IVFTrainingState::Stale;
  }
  return {};
}

void IVFIndex::clear_all() {
  {
    std::lock_guard lock(vectors_mu_);
    vectors_.clear();
  }
  {
    std::lock_guard lock(centroids_mu_);
    centroids_.clear();
  }
  {
    std::lock_guard lock(inverted_lists_mu_);
    inverted_lists_.clear();
  }
  {
    std::lock_guard lock(state_mu_);
    state_ = IVFTrainingState::Untrained;
  }
  {
    std::lock_guard lock(trained_size_mu_);
    trained_size_ = 0;
  }
  std::lock_guard lock(deletes_mu_);
  deletes_since_train_ = 0;
}

}  // namespace zoq_storage::ivf_index::state
