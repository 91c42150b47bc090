// Recomputing the stored IVF structure of a field: a temporary in-memory IVF index trained over
// every stored vector, and the write steps that store its result.
#include <fmt/format.h>

#include <map>

#include "ivf_sql.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"
#include "zoq-storage/sqlite/vector_index/ivf/writing.h"

namespace zoq_storage::sqlite::vector_index::ivf {

using connection::Connection;
using connection::SQLiteError;
using ivf_index::state::IVFIndex;
using ivf_index::state::IVFTrainingState;

StorageResult<IVFMetadataSnapshot> SQLiteIVFIndex::metadata_for_entries(EntryList entries) const {
  std::uint64_t expected = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    expected = (i > 0 && entries[i].doc_id == entries[i - 1].doc_id) ? expected + 1 : 0;
    if (entries[i].ordinal != expected) {
      return std::unexpected(SQLiteError::storage_backend(
          fmt::format("invalid persisted vector ordinal sequence for document {}: expected {}, found {}",
                      entries[i].doc_id, expected, entries[i].ordinal)));
    }
  }
  if (entries.size() < params_.train_threshold) {
    IVFMetadataSnapshot untrained;
    untrained.vector_count = entries.size();
    return untrained;
  }

  auto index = IVFIndex::with_params(dimensions(), params_.nlist, params_.nprobe, params_.train_threshold);
  std::map<std::uint64_t, std::vector<std::pair<std::uint32_t, Vector>>> by_document;
  for (auto& entry : entries) by_document[entry.doc_id].emplace_back(entry.ordinal, std::move(entry.vector));
  entries = {};
  for (auto& [doc_id, vectors] : by_document) {
    std::stable_sort(vectors.begin(), vectors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Vector> ordered;
    ordered.reserve(vectors.size());
    for (auto& v : vectors) ordered.push_back(std::move(v.second));
    if (auto added = index->replace_document_vectors(doc_id, std::move(ordered)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  // The loading may already have trained at the threshold; this training starts over from all
  // vectors, so the result depends only on the entries and the parameters.
  if (auto trained = index->train(); !trained) return std::unexpected(std::move(trained.error()));
  return index->metadata_snapshot();
}

StorageResult<void> SQLiteIVFIndex::save_snapshot(const metadata::EncodedIVFMetadata& encoded) {
  return sql::lift(connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&] { return writing::write_metadata(conn, *this, encoded); });
  }));
}

StorageResult<void> SQLiteIVFIndex::save_untrained_metadata(std::uint64_t vector_count) {
  return sql::lift(connection().with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<void> {
      if (auto r = conn.execute(sql::kDeleteCentroids, table_name(), field_name()); !r) {
        return std::unexpected(std::move(r.error()));
      }
      if (auto r = conn.execute(sql::kDeleteAssignments, table_name(), field_name()); !r) {
        return std::unexpected(std::move(r.error()));
      }
      return writing::write_untrained_meta(conn, *this, params_, vector_count);
    });
  }));
}

}  // namespace zoq_storage::sqlite::vector_index::ivf
