#include <algorithm>

#include "zoq-storage/ivf_index/state.h"

namespace zoq_storage::ivf_index::state {

namespace {
// Training always runs this many k-means passes: no convergence test, so the result depends
// only on the stored vectors and the parameters.
constexpr std::size_t kTrainingIterations = 10;
}  // namespace

void IVFIndex::reset_untrained_locked() const {
  for (auto& entry : vectors_) entry.second.assignment.reset();
  {
    std::lock_guard lock(centroids_mu_);
    centroids_.clear();
  }
  {
    std::lock_guard lock(inverted_lists_mu_);
    inverted_lists_.clear();
  }
  {
    std::lock_guard lock(trained_size_mu_);
    trained_size_ = 0;
  }
  {
    std::lock_guard lock(deletes_mu_);
    deletes_since_train_ = 0;
  }
  std::lock_guard lock(state_mu_);
  state_ = IVFTrainingState::Untrained;
}

StorageResult<void> IVFIndex::train() const {
  std::vector<Vector> training_set;
  std::size_t n = 0;
  {
    std::lock_guard vectors_lock(vectors_mu_);
    n = vectors_.size();
    if (n < train_threshold_) {
      reset_untrained_locked();
      return {};
    }
    training_set.reserve(n);
    for (const auto& entry : vectors_) training_set.push_back(entry.second.normalized);
  }

  // The expensive part runs without any lock, so searches and writes carry on meanwhile.
  const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, nlist_));
  std::vector<Vector> centroids = math::kmeans(training_set, k, dimensions_, kTrainingIterations);
  training_set = {};

  std::lock_guard vectors_lock(vectors_mu_);
  // Assign every vector stored now, including those written while k-means ran; walking the
  // map in key order leaves every list ascending.
  std::vector<std::vector<VectorKey>> lists(centroids.size());
  for (auto& [key, stored] : vectors_) {
    const std::size_t c = math::nearest_centroid(stored.normalized, centroids);
    stored.assignment = c;
    lists[c].push_back(key);
  }
  {
    std::lock_guard lock(centroids_mu_);
    centroids_ = std::move(centroids);
  }
  {
    std::lock_guard lock(inverted_lists_mu_);
    inverted_lists_ = std::move(lists);
  }
  {
    std::lock_guard lock(trained_size_mu_);
    trained_size_ = vectors_.size();
  }
  {
    std::lock_guard lock(deletes_mu_);
    deletes_since_train_ = 0;
  }
  std::lock_guard lock(state_mu_);
  state_ = IVFTrainingState::Trained;
  return {};
}

}  // namespace zoq_storage::ivf_index::state
