// The vector-index interface of the persisted IVF index.
#include "ivf_sql.h"
#include "zoq-storage/sqlite/vector_index/codec.h"
#include "zoq-storage/sqlite/vector_index/ivf/math.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"

namespace zoq_storage::sqlite::vector_index::ivf {

using ivf_index::state::IVFTrainingState;

StorageResult<void> SQLiteIVFIndex::add(std::uint64_t doc_id, Vector vector) {
  std::vector<Vector> one;
  one.push_back(std::move(vector));
  return replace_document(doc_id, std::move(one));
}

StorageResult<void> SQLiteIVFIndex::add_many(std::uint64_t doc_id, std::vector<Vector> vectors) {
  return replace_document(doc_id, std::move(vectors));
}

StorageResult<void> SQLiteIVFIndex::clear() { return clear_index(); }

StorageResult<std::size_t> SQLiteIVFIndex::count() const { return vectors_.count(); }

StorageResult<PostingList> SQLiteIVFIndex::search_threshold(std::span<const float> query, float threshold) const {
  return vectors_.search_threshold(query, threshold);
}

StorageResult<void> SQLiteIVFIndex::initialize() {
  auto n = count();
  if (!n) return std::unexpected(std::move(n.error()));
  if (*n < params_.train_threshold) {
    auto again = count();
    if (!again) return std::unexpected(std::move(again.error()));
    return save_untrained_metadata(*again);
  }
  auto entries = vectors_.load_all_with_ordinals();
  if (!entries) return std::unexpected(std::move(entries.error()));
  auto snapshot = metadata_for_entries(std::move(*entries));
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  if (snapshot->state == IVFTrainingState::Untrained) return save_untrained_metadata(snapshot->vector_count);
  auto encoded = metadata::encode_metadata(params_, *snapshot);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  return save_snapshot(*encoded);
}

StorageResult<bool> SQLiteIVFIndex::usable_for_search(const IVFMetaRow& row) const {
  // A malformed row is an error, not a reason for the exact search.
  if (auto r = codec::i64_to_usize("IVF trained_size", row.trained_size); !r) return std::unexpected(r.error());
  if (auto r = codec::i64_to_usize("IVF deletes_since_train", row.deletes_since_train); !r) {
    return std::unexpected(r.error());
  }
  if (row.dimensions < 0 || row.dimensions > 4294967295LL) {
    return std::unexpected(metadata::invalid_metadata("dimensions", row.dimensions));
  }
  auto nlist = metadata::positive_i64_to_usize("nlist", row.nlist);
  if (!nlist) return std::unexpected(nlist.error());
  auto nprobe = metadata::positive_i64_to_usize("nprobe", row.nprobe);
  if (!nprobe) return std::unexpected(nprobe.error());
  auto threshold = metadata::positive_i64_to_usize("train_threshold", row.train_threshold);
  if (!threshold) return std::unexpected(threshold.error());
  auto state = metadata::parse_state(row.state);
  if (!state) return std::unexpected(state.error());
  auto vector_count = codec::i64_to_usize("IVF vector_count", row.vector_count);
  if (!vector_count) return std::unexpected(vector_count.error());

  if (*state != IVFTrainingState::Trained || row.dimensions != static_cast<std::int64_t>(dimensions()) ||
      *nlist != params_.nlist || *nprobe != params_.nprobe || *threshold != params_.train_threshold) {
    return false;
  }
  // Vectors written by another route since the training: the clusters no longer describe them.
  auto stored = count();
  if (!stored) return std::unexpected(std::move(stored.error()));
  return *stored == *vector_count;
}

StorageResult<PostingList> SQLiteIVFIndex::search_knn(std::span<const float> query, std::size_t k) const {
  if (auto checked = vectors_.validate_dimensions(query); !checked) return std::unexpected(std::move(checked.error()));
  if (k == 0) return PostingList();
  auto row = load_meta();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return vectors_.search_knn(query, k);
  auto usable = usable_for_search(**row);
  if (!usable) return std::unexpected(std::move(usable.error()));
  if (!*usable) return vectors_.search_knn(query, k);
  auto centroids = load_centroids();
  if (!centroids) return std::unexpected(std::move(centroids.error()));
  if (centroids->empty()) return vectors_.search_knn(query, k);
  const auto probe = math::nearest_centroids(query, *centroids, params_.nprobe);
  auto candidates = load_candidates(probe);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  if (candidates->empty()) return PostingList();
  return math::scored_posting_list(query, *candidates, k);
}

StorageResult<std::shared_ptr<const zoq_storage::vector_index::VectorIndex>> SQLiteIVFIndex::snapshot() const {
  return std::shared_ptr<const zoq_storage::vector_index::VectorIndex>(std::make_shared<SQLiteIVFIndex>(*this));
}

}  // namespace zoq_storage::sqlite::vector_index::ivf
