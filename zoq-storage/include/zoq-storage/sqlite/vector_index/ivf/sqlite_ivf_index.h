// The IVF vector index of a field kept in the engine's SQLite file. Vectors live in `_vectors`
// like those of the exact index; beside them the result of a fresh k-means training over all of
// the field's vectors, rewritten by every write. Nothing is cached: a search reads the stored
// clusters back and falls back to the exact search whenever they do not describe the field's
// current vectors under this index's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/sqlite/vector_index/ivf/metadata.h"
#include "zoq-storage/vector_index/config/ivf.h"

namespace zoq_storage::sqlite::vector_index::ivf {

using backend::StorageResult;
using brute_force::SQLiteVectorIndex;
using connection::SQLiteResult;
using ivf_index::state::IVFMetadataSnapshot;
using zoq_core::posting_list::PostingList;
using zoq_storage::vector_index::Vector;
using zoq_storage::vector_index::config::ivf::IVFIndexParams;

// The stored metadata row as read, before any check.
struct IVFMetaRow {
  std::int64_t dimensions = 0;
  std::int64_t nlist = 0;
  std::int64_t nprobe = 0;
  std::int64_t train_threshold = 0;
  std::string state;
  std::int64_t trained_size = 0;
  std::int64_t deletes_since_train = 0;
  std::int64_t vector_count = 0;
};

// One stored vector of the field with its place, as the writes rebuild the training from.
using EntryList = std::vector<brute_force::StoredVector>;

class SQLiteIVFIndex final : public zoq_storage::vector_index::VectorIndex {
 public:
  // `params` are all positive: the storage backend refuses zeros before it builds the index.
  SQLiteIVFIndex(SQLiteVectorIndex vectors, IVFIndexParams params)
      : vectors_(std::move(vectors)), params_(params) {}

  const std::string& table_name() const { return vectors_.table_name(); }
  const std::string& field_name() const { return vectors_.field_name(); }
  const connection::ManagedConnection& connection() const { return vectors_.connection(); }
  const IVFIndexParams& params() const { return params_; }

  // Reading the stored IVF structure (loading.cc); each is one read on the connection.
  SQLiteResult<std::optional<IVFMetaRow>> load_meta() const;
  // Centroids in ascending centroid id, each checked like a stored vector.
  SQLiteResult<std::vector<Vector>> load_centroids() const;
  // The vectors assigned to the given centroids, centroid by centroid in the given order and
  // by (document id, ordinal) within one.
  SQLiteResult<std::vector<std::pair<std::uint64_t, Vector>>> load_candidates(
      const std::vector<std::size_t>& positions) const;

  // The training a fresh in-memory IVF index gives over these entries (training.cc).
  StorageResult<IVFMetadataSnapshot> metadata_for_entries(EntryList entries) const;

  // The write steps (mutation.cc, training.cc): each one savepoint in one `with_mut` call.
  StorageResult<void> replace_document(std::uint64_t doc_id, std::vector<Vector> vectors);
  StorageResult<void> clear_index();
  StorageResult<void> apply_delete(std::int64_t doc_id, const metadata::EncodedIVFMetadata& encoded);
  StorageResult<void> apply_replacement(const brute_force::StagedDocVectors& staged,
                                        const metadata::EncodedIVFMetadata& encoded);
  StorageResult<void> save_snapshot(const metadata::EncodedIVFMetadata& encoded);
  StorageResult<void> save_untrained_metadata(std::uint64_t vector_count);

  // VectorIndex (lifecycle.cc)
  std::uint32_t dimensions() const override { return vectors_.dimensions(); }
  std::string_view index_kind() const override { return "sqlite-ivf"; }
  StorageResult<void> add(std::uint64_t doc_id, Vector vector) override;
  StorageResult<void> add_many(std::uint64_t doc_id, std::vector<Vector> vectors) override;
  StorageResult<void> delete_doc(std::uint64_t doc_id) override;
  StorageResult<void> clear() override;
  StorageResult<PostingList> search_knn(std::span<const float> query, std::size_t k) const override;
  StorageResult<PostingList> search_threshold(std::span<const float> query, float threshold) const override;
  StorageResult<std::size_t> count() const override;
  StorageResult<void> initialize() override;
  // A second handle on the same tables: it sees every later write.
  StorageResult<std::shared_ptr<const zoq_storage::vector_index::VectorIndex>> snapshot() const override;

 private:
  // Whether the stored row may steer a search; errors for a malformed row.
  StorageResult<bool> usable_for_search(const IVFMetaRow& row) const;

  SQLiteVectorIndex vectors_;
  IVFIndexParams params_;
};

}  // namespace zoq_storage::sqlite::vector_index::ivf
