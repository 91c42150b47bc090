#include "zoq-storage/sqlite/vector_index/ivf/metadata.h"

#include <fmt/format.h>

#include "zoq-storage/sqlite/vector_index/codec.h"

namespace zoq_storage::sqlite::vector_index::ivf::metadata {

namespace {
constexpr std::uint64_t kMaxSqliteInteger = 9223372036854775807ULL;
}  // namespace

SQLiteResult<IVFTrainingState> parse_state(std::string_view text) {
  if (text == "untrained") return IVFTrainingState::Untrained;
  if (text == "trained") return IVFTrainingState::Trained;
  if (text == "stale") return IVFTrainingState::Stale;
  return std::unexpected(SQLiteError::storage_backend(fmt::format("invalid IVF metadata state: {}", text)));
}

SQLiteResult<std::int64_t> usize_to_i64(std::string_view label, std::uint64_t value) {
  if (value > kMaxSqliteInteger) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("IVF metadata {} does not fit in SQLite INTEGER", label)));
  }
  return static_cast<std::int64_t>(value);
}

SQLiteError invalid_metadata(std::string_view label, std::int64_t value) {
  return SQLiteError::storage_backend(fmt::format("invalid IVF metadata {}: {}", label, value));
}

SQLiteResult<std::uint64_t> positive_i64_to_usize(std::string_view label, std::int64_t value) {
  if (value < 0) return std::unexpected(invalid_metadata(label, value));
  if (value == 0) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("invalid IVF metadata {}: expected a positive value", label)));
  }
  return static_cast<std::uint64_t>(value);
}

SQLiteResult<EncodedIVFMetadata> encode_metadata(const zoq_storage::vector_index::config::ivf::IVFIndexParams& params,
                                                 const IVFMetadataSnapshot& snapshot) {
  EncodedIVFMetadata out;
  out.centroids.reserve(snapshot.centroids.size());
  for (std::size_t i = 0; i < snapshot.centroids.size(); ++i) {
    auto id = usize_to_i64("centroid_id", i);
    if (!id) return std::unexpected(std::move(id.error()));
    out.centroids.push_back({*id, codec::vector_to_blob(snapshot.centroids[i])});
  }
  out.assignments.reserve(snapshot.assignments.size());
  for (const auto& a : snapshot.assignments) {
    if (a.doc_id > kMaxSqliteInteger) {
      return std::unexpected(
          SQLiteError::storage_backend(fmt::format("document id {} does not fit in SQLite INTEGER", a.doc_id)));
    }
    auto centroid = usize_to_i64("centroid_id", a.centroid);
    if (!centroid) return std::unexpected(std::move(centroid.error()));
    out.assignments.push_back({static_cast<std::int64_t>(a.doc_id), std::int64_t{a.vector_ordinal}, *centroid});
  }
  struct Field {
    std::string_view label;
    std::uint64_t value;
    std::int64_t* into;
  } fields[] = {
      {"nlist", params.nlist, &out.nlist},
      {"nprobe", params.nprobe, &out.nprobe},
      {"train_threshold", params.train_threshold, &out.train_threshold},
      {"trained_size", snapshot.trained_size, &out.trained_size},
      {"deletes_since_train", snapshot.deletes_since_train, &out.deletes_since_train},
      {"vector_count", snapshot.vector_count, &out.vector_count},
  };
  for (const auto& f : fields) {
    auto v = usize_to_i64(f.label, f.value);
    if (!v) return std::unexpected(std::move(v.error()));
    *f.into = *v;
  }
  out.state = snapshot.state;
  return out;
}

}  // namespace zoq_storage::sqlite::vector_index::ivf::metadata
