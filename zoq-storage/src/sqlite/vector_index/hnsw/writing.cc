// Writing the rows of one stored graph. Callers run these inside their own savepoint; only
// drop_metadata opens one itself, since it is a complete operation of its own.
#include "zoq-storage/sqlite/vector_index/hnsw/writing.h"

#include <fmt/format.h>

#include "sqlite/vector_index/hnsw/hnsw_sql.h"
#include "try.h"
#include "zoq-storage/sqlite/vector_index/codec.h"
#include "zoq-storage/sqlite/vector_index/hnsw/encoding.h"

namespace zoq_storage::sqlite::vector_index::hnsw::writing {

using connection::BlobArg;
using connection::SQLiteError;

namespace {

std::string revision_text(std::optional<std::uint64_t> revision) {
  return revision ? fmt::format("Some({})", *revision) : std::string("None");
}

}  // namespace

SQLiteResult<void> write_meta(Connection& conn, const GraphKey& key, const hnsw_index::persistence::HNSWGraphMeta& meta,
                              std::uint64_t revision) {
  ZOQ_TRY_ASSIGN(m, encoding::checked_i64("m", key.params.m));
  ZOQ_TRY_ASSIGN(ef_construction, encoding::checked_i64("ef_construction", key.params.ef_construction));
  ZOQ_TRY_ASSIGN(ef_search, encoding::checked_i64("ef_search", key.params.ef_search));
  ZOQ_TRY_ASSIGN(rebuild_threshold, encoding::checked_i64("rebuild_threshold", key.params.rebuild_threshold));
  const std::string seed = fmt::format("{}", key.params.seed);
  std::optional<std::int64_t> entry;
  if (meta.entry_node_id) {
    ZOQ_TRY_ASSIGN(converted, encoding::checked_i64_u64("entry_node_id", *meta.entry_node_id));
    entry = converted;
  }
  ZOQ_TRY_ASSIGN(max_level, encoding::checked_i64_u64("max_level", meta.max_level));
  ZOQ_TRY_ASSIGN(next_node_id, encoding::checked_i64_u64("next_node_id", meta.next_node_id));
  ZOQ_TRY_ASSIGN(live_count, encoding::checked_i64_u64("live_count", meta.live_count));
  ZOQ_TRY_ASSIGN(deleted_count, encoding::checked_i64_u64("deleted_count", meta.deleted_count));
  ZOQ_TRY_ASSIGN(stored_revision, encoding::checked_i64_u64("revision", revision));

  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql::kWriteMeta));
  ZOQ_TRY(stmt.bind_all(key.table_name, key.field, static_cast<std::int64_t>(key.dimensions), m, ef_construction,
                        ef_search, rebuild_threshold, seed));
  if (entry) {
    ZOQ_TRY(stmt.bind(9, *entry));
  } else {
    ZOQ_TRY(stmt.bind(9, nullptr));
  }
  ZOQ_TRY(stmt.bind(10, max_level));
  ZOQ_TRY(stmt.bind(11, next_node_id));
  ZOQ_TRY(stmt.bind(12, live_count));
  ZOQ_TRY(stmt.bind(13, deleted_count));
  ZOQ_TRY(stmt.bind(14, stored_revision));
  ZOQ_TRY(stmt.bind(15, encoding::kFormatVersion));
  ZOQ_TRY(stmt.execute());
  return {};
}

SQLiteResult<void> write_node(Connection& conn, std::string_view table_name, std::string_view field,
                              const hnsw_index::persistence::HNSWNodeSnapshot& node) {
  ZOQ_TRY_ASSIGN(node_id, encoding::checked_i64_u64("node_id", node.node_id));
  ZOQ_TRY_ASSIGN(doc_id, encoding::checked_i64_u64("doc_id", node.doc_id));
  ZOQ_TRY_ASSIGN(level, encoding::checked_i64_u64("level", node.level));
  const std::int64_t deleted = node.deleted ? 1 : 0;
  const std::string blob = codec::vector_to_blob(node.vector);

  ZOQ_TRY(conn.execute(sql::kWriteNode, table_name, field, node_id, doc_id,
                       static_cast<std::int64_t>(node.vector_ordinal), level, deleted, BlobArg{blob}));
  ZOQ_TRY(conn.execute(sql::kDeleteNodeEdges, table_name, field, node_id));

  ZOQ_TRY_ASSIGN(insert, conn.prepare(sql::kInsertEdge));
  for (std::size_t layer = 0; layer < node.neighbors.size(); ++layer) {
    for (std::uint64_t target : node.neighbors[layer]) {
      ZOQ_TRY_ASSIGN(stored_layer, encoding::checked_i64("layer", layer));
      ZOQ_TRY_ASSIGN(stored_target, encoding::checked_i64_u64("target_node_id", target));
      insert.reset();
      ZOQ_TRY(insert.bind_all(table_name, field, node_id, stored_layer, stored_target));
      ZOQ_TRY(insert.execute());
    }
  }
  return {};
}

SQLiteResult<void> assert_revision(Connection& conn, std::string_view table_name, std::string_view field,
                                   std::optional<std::uint64_t> expected) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql::kSelectRevision));
  ZOQ_TRY(stmt.bind_all(table_name, field));
  ZOQ_TRY_ASSIGN(more, stmt.step());
  std::optional<std::uint64_t> found;
  if (more) {
    ZOQ_TRY_ASSIGN(raw, stmt.read_int64(0));
    ZOQ_TRY_ASSIGN(revision, encoding::checked_u64("revision", raw));
    found = revision;
  }
  if (found == expected) return {};
  return std::unexpected(SQLiteError::storage_backend(
      fmt::format("concurrent HNSW metadata change for {}.{}: expected revision {}, found {}", table_name, field,
                  revision_text(expected), revision_text(found))));
}

backend::StorageResult<void> drop_metadata(const connection::ManagedConnection& conn, std::string_view table_name,
                                           std::string_view field) {
  auto removed = conn.with_mut([&](Connection& c) -> SQLiteResult<void> {
    return sql::in_savepoint(c, [&]() -> SQLiteResult<void> {
      for (std::string_view table : {"_hnsw_edges", "_hnsw_nodes", "_hnsw_indexes"}) {
        ZOQ_TRY(c.execute(fmt::format("DELETE FROM {} WHERE table_name = ?1 AND field = ?2", table), table_name,
                          field));
      }
      return {};
    });
  });
  // A graph built here later starts again at revision 1; caches of this session must not
  // take it for the graph they hold. Moved even after a failure: a reload costs little.
  conn.note_index_metadata_removed();
  if (!removed) return std::unexpected(backend::StorageBackendError(std::move(removed.error())));
  return {};
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw::writing
