// Reading the stored IVF structure of a field back for a search.
#include <fmt/format.h>

#include "ivf_sql.h"
#include "zoq-storage/sqlite/vector_index/codec.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"

namespace zoq_storage::sqlite::vector_index::ivf {

using connection::Connection;
using connection::SQLiteError;

SQLiteResult<std::optional<IVFMetaRow>> SQLiteIVFIndex::load_meta() const {
  return connection().with([&](Connection& conn) -> SQLiteResult<std::optional<IVFMetaRow>> {
    auto stmt = conn.prepare(sql::kLoadMeta);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto b = stmt->bind_all(table_name(), field_name()); !b) return std::unexpected(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return std::optional<IVFMetaRow>();
    IVFMetaRow row;
    std::int64_t* ints[] = {&row.dimensions,   &row.nlist,           &row.nprobe,
                            &row.train_threshold, nullptr,           &row.trained_size,
                            &row.deletes_since_train, &row.vector_count};
    for (int column = 0; column < 8; ++column) {
      if (column == 4) {
        auto state = stmt->read_text(column);
        if (!state) return std::unexpected(std::move(state.error()));
        row.state = std::move(*state);
        continue;
      }
      auto value = stmt->read_int64(column);
      if (!value) return std::unexpected(std::move(value.error()));
      *ints[column] = *value;
    }
    return std::optional<IVFMetaRow>(std::move(row));
  });
}

SQLiteResult<std::vector<Vector>> SQLiteIVFIndex::load_centroids() const {
  return connection().with([&](Connection& conn) -> SQLiteResult<std::vector<Vector>> {
    auto stmt = conn.prepare(sql::kLoadCentroids);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto b = stmt->bind_all(table_name(), field_name()); !b) return std::unexpected(std::move(b.error()));
    std::vector<Vector> centroids;
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      auto blob = sql::read_blob(*stmt, 0);
      if (!blob) return std::unexpected(std::move(blob.error()));
      auto vector = codec::blob_to_vector(*blob);
      if (!vector) return std::unexpected(std::move(vector.error()));
      if (auto checked = vectors_.validate_dimensions_sqlite(*vector); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
      centroids.push_back(std::move(*vector));
    }
    return centroids;
  });
}

SQLiteResult<std::vector<std::pair<std::uint64_t, Vector>>> SQLiteIVFIndex::load_candidates(
    const std::vector<std::size_t>& positions) const {
  using Candidates = std::vector<std::pair<std::uint64_t, Vector>>;
  return connection().with([&](Connection& conn) -> SQLiteResult<Candidates> {
    // One prepared statement serves every probed centroid.
    auto stmt = conn.prepare(sql::kLoadCandidates);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    Candidates candidates;
    for (std::size_t position : positions) {
      auto centroid_id = metadata::usize_to_i64("centroid_id", position);
      if (!centroid_id) return std::unexpected(std::move(centroid_id.error()));
      stmt->reset();
      if (auto b = stmt->bind_all(table_name(), field_name(), *centroid_id); !b) {
        return std::unexpected(std::move(b.error()));
      }
      for (;;) {
        auto more = stmt->step();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto doc_id = stmt->read_int64(0);
        if (!doc_id) return std::unexpected(std::move(doc_id.error()));
        auto blob = sql::read_blob(*stmt, 1);
        if (!blob) return std::unexpected(std::move(blob.error()));
        auto vector = codec::blob_to_vector(*blob);
        if (!vector) return std::unexpected(std::move(vector.error()));
        if (auto checked = vectors_.validate_dimensions_sqlite(*vector); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        if (*doc_id < 0) {
          return std::unexpected(SQLiteError::storage_backend(
              fmt::format("invalid negative document id {} in persisted vector index", *doc_id)));
        }
        candidates.emplace_back(static_cast<std::uint64_t>(*doc_id), std::move(*vector));
      }
    }
    return candidates;
  });
}

}  // namespace zoq_storage::sqlite::vector_index::ivf
