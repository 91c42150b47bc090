// The write order of one graph change: the revision guard first, so a change based on an
// outdated graph writes nothing; then the metadata row, then the node and edge rows.
#include "sqlite/vector_index/hnsw/hnsw_sql.h"
#include "try.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"
#include "zoq-storage/sqlite/vector_index/hnsw/writing.h"

namespace zoq_storage::sqlite::vector_index::hnsw {

using connection::Connection;
using connection::SQLiteResult;

SQLiteResult<void> SQLiteHNSWIndex::persist_delta(Connection& conn,
                                                  const hnsw_index::persistence::HNSWPersistenceDelta& delta,
                                                  std::optional<std::uint64_t> expected_revision,
                                                  std::uint64_t new_revision) const {
  const auto& table = vectors_.table_name();
  const auto& field = vectors_.field_name();
  ZOQ_TRY(writing::assert_revision(conn, table, field, expected_revision));
  ZOQ_TRY(writing::write_meta(conn, writing::GraphKey{table, field, dimensions(), params_}, delta.meta, new_revision));
  if (delta.full_rewrite) {
    ZOQ_TRY(conn.execute(sql::kDeleteAllEdges, table, field));
    ZOQ_TRY(conn.execute(sql::kDeleteAllNodes, table, field));
  }
  for (const auto& node : delta.nodes) ZOQ_TRY(writing::write_node(conn, table, field, node));
  return {};
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw
