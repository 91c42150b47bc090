// The in-memory IVF vector index of one vector field: every stored vector, grouped by
// spherical k-means into at most `nlist` clusters so that a nearest-neighbour search only
// scores the vectors of the `nprobe` clusters nearest to the query. Below `train_threshold`
// vectors the index keeps no clusters and searches exactly.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-storage/ivf_index/math.h"
#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::ivf_index::state {

using backend::StorageResult;
using math::Vector;

enum class IVFTrainingState : std::uint8_t {
  Untrained = 0,  // no clusters; searches are exact
  Trained = 1,    // clusters valid; searches probe them
  Stale = 2,      // too many deletions since training; the next nearest-neighbour search retrains
};

// "untrained", "trained" or "stale": the persisted form of the state.
std::string_view training_state_text(IVFTrainingState state);

// A stored vector's key: document id, then its position in the document's vector list.
struct VectorKey {
  std::uint64_t doc_id = 0;
  std::uint32_t vector_ordinal = 0;
  auto operator<=>(const VectorKey&) const = default;
};

struct StoredVector {
  std::uint64_t doc_id = 0;
  std::uint32_t vector_ordinal = 0;
  Vector vector;      // as supplied; reported scores come from it
  Vector normalized;  // unit-length copy; training and cluster assignment use it
  std::optional<std::uint64_t> assignment;
};

struct IVFAssignment {
  std::uint64_t doc_id = 0;
  std::uint32_t vector_ordinal = 0;
  std::uint64_t centroid = 0;
  bool operator==(const IVFAssignment&) const = default;
};

// The result of a training as one consistent copy, as the persisted IVF index stores it.
struct IVFMetadataSnapshot {
  std::vector<Vector> centroids;
  std::vector<IVFAssignment> assignments;  // ascending by document id, then ordinal
  std::uint64_t trained_size = 0;
  std::uint64_t deletes_since_train = 0;
  std::uint64_t vector_count = 0;
  IVFTrainingState state = IVFTrainingState::Untrained;
};

class IVFIndex final : public vector_index::VectorIndex {
 public:
  // Parameters below 1 are raised to 1.
  IVFIndex(std::uint32_t dimensions, std::uint64_t nlist, std::uint64_t nprobe, std::uint64_t train_threshold);
  static std::unique_ptr<IVFIndex> with_params(std::uint32_t dimensions, std::uint64_t nlist, std::uint64_t nprobe,
                                               std::uint64_t train_threshold);

  // Recomputes every cluster from the stored vectors, or drops them all when fewer than
  // `train_threshold` vectors are stored. k-means runs without holding any lock. Callable on
  // a shared index, since a search retrains a stale one.
  StorageResult<void> train() const;
  IVFMetadataSnapshot metadata_snapshot() const;
  // A fully independent copy.
  std::unique_ptr<IVFIndex> detached_clone() const;

  // The document's vectors become exactly `vectors` (ordinals from 0); trains an untrained
  // index once it holds `train_threshold` vectors.
  StorageResult<void> replace_document_vectors(std::uint64_t doc_id, std::vector<Vector> vectors);
  StorageResult<void> delete_document(std::uint64_t doc_id);
  // k >= 1; the query is already validated. Retrains a stale index first.
  StorageResult<zoq_core::posting_list::PostingList> search_top_k(std::span<const float> query,
                                                                  std::size_t k) const;
  zoq_core::posting_list::PostingList search_above_threshold(std::span<const float> query, float threshold) const;

  std::uint64_t nlist() const { return nlist_; }
  std::uint64_t train_threshold() const { return train_threshold_; }
  std::uint64_t nprobe() const;
  IVFTrainingState training_state() const;
  // Copies of the inverted lists, by centroid index.
  std::vector<std::vector<VectorKey>> inverted_lists() const;

  // VectorIndex (index.cc)
  std::uint32_t dimensions() const override { return dimensions_; }
  std::string_view index_kind() const override { return "ivf"; }
  StorageResult<void> add(std::uint64_t doc_id, Vector vector) override;
  StorageResult<void> add_many(std::uint64_t doc_id, std::vector<Vector> vectors) override;
  StorageResult<void> delete_doc(std::uint64_t doc_id) override;
  StorageResult<void> clear() override;
  StorageResult<zoq_core::posting_list::PostingList> search_knn(std::span<const float> query,
                                                                std::size_t k) const override;
  StorageResult<zoq_core::posting_list::PostingList> search_threshold(std::span<const float> query,
                                                                      float threshold) const override;
  StorageResult<std::size_t> count() const override;
  // Retrains (or resets below `train_threshold`) whatever the state.
  StorageResult<void> initialize() override;
  StorageResult<std::shared_ptr<const vector_index::VectorIndex>> snapshot() const override;
  StorageResult<std::unique_ptr<vector_index::VectorIndex>> writable_snapshot() const override;

 private:
  using VectorMap = std::map<VectorKey, StoredVector>;
  struct RemovedKey {
    VectorKey key;
    std::optional<std::uint64_t> assignment;
  };

  StorageResult<void> check_vector(std::span<const float> v) const;
  // Removes every vector of the document from the map; the caller holds the vectors lock.
  std::vector<RemovedKey> take_document_locked(std::uint64_t doc_id) const;
  // Takes removed keys out of the inverted lists they were assigned to.
  void unlist(const std::vector<RemovedKey>& removed) const;
  void clear_all();

  // Drops every cluster; the caller holds the vectors lock.
  void reset_untrained_locked() const;

  const std::uint64_t nlist_;
  const std::uint64_t train_threshold_;
  const std::uint32_t dimensions_;

  // Each member below sits behind its own lock and is mutable: a nearest-neighbour search,
  // a read, retrains a stale index. Lock order when several are held: vectors, centroids,
  // nprobe, inverted_lists, trained_size, deletes_since_train, state.
  mutable std::mutex vectors_mu_;
  mutable VectorMap vectors_;
  mutable std::mutex centroids_mu_;
  mutable std::vector<Vector> centroids_;
  mutable std::mutex nprobe_mu_;
  std::uint64_t nprobe_;
  mutable std::mutex inverted_lists_mu_;
  mutable std::vector<std::vector<VectorKey>> inverted_lists_;
  mutable std::mutex trained_size_mu_;
  mutable std::uint64_t trained_size_ = 0;
  mutable std::mutex deletes_mu_;
  mutable std::uint64_t deletes_since_train_ = 0;
  mutable std::mutex state_mu_;
  mutable IVFTrainingState state_ = IVFTrainingState::Untrained;
};

}  // namespace zoq_storage::ivf_index::state
