#include "zoq-storage/sqlite/vector_index/ivf/writing.h"

#include "ivf_sql.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"

namespace zoq_storage::sqlite::vector_index::ivf::writing {

using connection::BlobArg;

namespace {

SQLiteResult<void> discard(SQLiteResult<std::int64_t> changed) {
  if (!changed) return std::unexpected(std::move(changed.error()));
  return {};
}

}  // namespace

SQLiteResult<void> write_meta_values(Connection& conn, const SQLiteIVFIndex& index, std::int64_t nlist,
                                     std::int64_t nprobe, std::int64_t train_threshold,
                                     metadata::IVFTrainingState state, std::int64_t trained_size,
                                     std::int64_t deletes_since_train, std::int64_t vector_count) {
  const std::int64_t dimensions = index.dimensions();
  return discard(conn.execute(sql::kUpsertMeta, index.table_name(), index.field_name(), dimensions, nlist, nprobe,
                              train_threshold, ivf_index::state::training_state_text(state), trained_size,
                              deletes_since_train, vector_count));
}

SQLiteResult<void> write_metadata(Connection& conn, const SQLiteIVFIndex& index,
                                  const metadata::EncodedIVFMetadata& encoded) {
  const auto& table = index.table_name();
  const auto& field = index.field_name();
  if (auto r = write_meta_values(conn, index, encoded.nlist, encoded.nprobe, encoded.train_threshold, encoded.state,
                                 encoded.trained_size, encoded.deletes_since_train, encoded.vector_count);
      !r) {
    return r;
  }
  if (auto r = discard(conn.execute(sql::kDeleteCentroids, table, field)); !r) return r;
  if (auto r = discard(conn.execute(sql::kDeleteAssignments, table, field)); !r) return r;
  {
    auto insert = conn.prepare(sql::kInsertCentroid);
    if (!insert) return std::unexpected(std::move(insert.error()));
    for (const auto& c : encoded.centroids) {
      insert->reset();
      if (auto b = insert->bind_all(table, field, c.centroid_id, BlobArg{c.blob}); !b) return b;
      if (auto r = discard(insert->execute()); !r) return r;
    }
  }
  auto insert = conn.prepare(sql::kInsertAssignment);
  if (!insert) return std::unexpected(std::move(insert.error()));
  for (const auto& a : encoded.assignments) {
    insert->reset();
    if (auto b = insert->bind_all(table, field, a.doc_id, a.vector_ordinal, a.centroid_id); !b) return b;
    if (auto r = discard(insert->execute()); !r) return r;
  }
  return {};
}

SQLiteResult<void> write_untrained_meta(Connection& conn, const SQLiteIVFIndex& index,
                                        const zoq_storage::vector_index::config::ivf::IVFIndexParams& params,
                                        std::uint64_t vector_count) {
  auto nlist = metadata::usize_to_i64("nlist", params.nlist);
  if (!nlist) return std::unexpected(std::move(nlist.error()));
  auto nprobe = metadata::usize_to_i64("nprobe", params.nprobe);
  if (!nprobe) return std::unexpected(std::move(nprobe.error()));
  auto threshold = metadata::usize_to_i64("train_threshold", params.train_threshold);
  if (!threshold) return std::unexpected(std::move(threshold.error()));
  auto count = metadata::usize_to_i64("vector_count", vector_count);
  if (!count) return std::unexpected(std::move(count.error()));
  return write_meta_values(conn, index, *nlist, *nprobe, *threshold, metadata::IVFTrainingState::Untrained, 0, 0,
                           *count);
}

SQLiteResult<void> drop_metadata(const connection::ManagedConnection& session, std::string_view table_name,
                                 std::string_view field) {
  return session.with_mut([&](Connection& conn) -> SQLiteResult<void> {
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<void> {
      for (std::string_view statement : {sql::kDeleteAssignments, sql::kDeleteCentroids, sql::kDeleteIndexes}) {
        if (auto r = discard(conn.execute(statement, table_name, field)); !r) return r;
      }
      return {};
    });
  });
}

}  // namespace zoq_storage::sqlite::vector_index::ivf::writing
