#include "zoq-storage/ivf_index/state.h"

#include <algorithm>

namespace zoq_storage::ivf_index::state {

std::string_view training_state_text(IVFTrainingState state) {
  switch (state) {
    case IVFTrainingState::Untrained:
      return "untrained";
    case IVFTrainingState::Trained:
      return "trained";
    case IVFTrainingState::Stale:
      return "stale";
  }
  return "untrained";
}

IVFIndex::IVFIndex(std::uint32_t dimensions, std::uint64_t nlist, std::uint64_t nprobe,
                   std::uint64_t train_threshold)
    : nlist_(std::max<std::uint64_t>(nlist, 1)),
      train_threshold_(std::max<std::uint64_t>(train_threshold, 1)),
      dimensions_(dimensions),
      nprobe_(std::max<std::uint64_t>(nprobe, 1)) {}

std::unique_ptr<IVFIndex> IVFIndex::with_params(std::uint32_t dimensions, std::uint64_t nlist, std::uint64_t nprobe,
                                                std::uint64_t train_threshold) {
  return std::make_unique<IVFIndex>(dimensions, nlist, nprobe, train_threshold);
}

std::uint64_t IVFIndex::nprobe() const {
  std::lock_guard lock(nprobe_mu_);
  return nprobe_;
}

IVFTrainingState IVFIndex::training_state() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

std::vector<std::vector<VectorKey>> IVFIndex::inverted_lists() const {
  std::lock_guard lock(inverted_lists_mu_);
  return inverted_lists_;
}

IVFMetadataSnapshot IVFIndex::metadata_snapshot() const {
  IVFMetadataSnapshot snap;
  std::lock_guard vectors_lock(vectors_mu_);
  // The map iterates in key order, so the assignments come out sorted.
  for (const auto& [key, stored] : vectors_) {
    if (stored.assignment) snap.assignments.push_back({key.doc_id, key.vector_ordinal, *stored.assignment});
  }
  snap.vector_count = vectors_.size();
  {
    std::lock_guard lock(centroids_mu_);
    snap.centroids = centroids_;
  }
  {
    std::lock_guard lock(trained_size_mu_);
    snap.trained_size = trained_size_;
  }
  {
    std::lock_guard lock(deletes_mu_);
    snap.deletes_since_train = deletes_since_train_;
  }
  {
    std::lock_guard lock(state_mu_);
    snap.state = state_;
  }
  return snap;
}

std::unique_ptr<IVFIndex> IVFIndex::detached_clone() const {
  auto copy = std::make_unique<IVFIndex>(dimensions_, nlist_, 1, train_threshold_);
  std::lock_guard vectors_lock(vectors_mu_);
  copy->vectors_ = vectors_;
  {
    std::lock_guard lock(centroids_mu_);
    copy->centroids_ = centroids_;
  }
  {
    std::lock_guard lock(nprobe_mu_);
    copy->nprobe_ = nprobe_;
  }
  {
    std::lock_guard lock(inverted_lists_mu_);
    copy->inverted_lists_ = inverted_lists_;
  }
  {
    std::lock_guard lock(trained_size_mu_);
    copy->trained_size_ = trained_size_;
  }
  {
    std::lock_guard lock(deletes_mu_);
    copy->deletes_since_train_ = deletes_since_train_;
  }
  {
    std::lock_guard lock(state_mu_);
    copy->state_ = state_;
  }
  return copy;
}

}  // namespace zoq_storage::ivf_index::state
