// Reading the stored graph of the index's field: the metadata row alone (mode decisions and
// the reopen check), or the whole graph checked against the field's canonical vectors.
#include <fmt/format.h>

#include "sqlite/vector_index/hnsw/hnsw_sql.h"
#include "try.h"
#include "zoq-storage/sqlite/vector_index/hnsw/consistency.h"
#include "zoq-storage/sqlite/vector_index/hnsw/loading.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"

namespace zoq_storage::sqlite::vector_index::hnsw {

using backend::StorageBackendError;
using backend::StorageResult;
using connection::Connection;
using connection::SQLiteError;
using connection::SQLiteResult;

StorageBackendError SQLiteHNSWIndex::missing_metadata() const {
  return StorageBackendError::other(
      fmt::format("missing persisted HNSW metadata for {}.{}", vectors_.table_name(), vectors_.field_name()));
}

StorageResult<std::optional<encoding::DecodedMeta>> SQLiteHNSWIndex::load_meta() const {
  return vectors_.connection().with([&](Connection& conn) {
    return loading::load_meta_from(conn, vectors_.table_name(), vectors_.field_name());
  });
}

StorageResult<LoadedGraph> SQLiteHNSWIndex::load_graph() const {
  const auto& table = vectors_.table_name();
  const auto& field = vectors_.field_name();
  return vectors_.connection().with_mut([&](Connection& conn) -> SQLiteResult<LoadedGraph> {
    // One savepoint, so that the four reads see one state of the database.
    return sql::in_savepoint(conn, [&]() -> SQLiteResult<LoadedGraph> {
      ZOQ_TRY_ASSIGN(meta, loading::load_meta_from(conn, table, field));
      if (!meta) {
        return std::unexpected(
            SQLiteError::storage_backend(fmt::format("missing persisted HNSW metadata for {}.{}", table, field)));
      }
      ZOQ_TRY_ASSIGN(nodes, loading::load_nodes_from(conn, table, field));
      ZOQ_TRY(loading::load_edges_into(conn, table, field, nodes));
      ZOQ_TRY_ASSIGN(canonical, vectors_.load_all_with_ordinals_from(conn));
      ZOQ_TRY(consistency::validate_canonical_vectors(canonical, nodes));
      return LoadedGraph{meta->dimensions, meta->params, meta->meta, meta->revision, std::move(nodes)};
    });
  });
}

StorageResult<void> SQLiteHNSWIndex::validate_existing() const {
  ZOQ_TRY_ASSIGN(meta, load_meta());
  if (!meta) return std::unexpected(missing_metadata());
  if (meta->dimensions != dimensions()) {
    return std::unexpected(StorageBackendError::other(fmt::format("persisted HNSW dimensions {} do not match {} for {}.{}",
                                                                  meta->dimensions, dimensions(), vectors_.table_name(),
                                                                  vectors_.field_name())));
  }
  if (!(meta->params == params_)) {
    return std::unexpected(StorageBackendError::other(fmt::format(
        "persisted HNSW parameters do not match the catalog for {}.{}", vectors_.table_name(), vectors_.field_name())));
  }
  return {};
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw
