// Loading the rows of one stored graph. Rows come in key order, so neighbour lists are filled
// by appending and come back sorted without a sort.
#include "zoq-storage/sqlite/vector_index/hnsw/loading.h"

#include <limits>
#include <map>

#include <fmt/format.h>

#include "sqlite/vector_index/hnsw/hnsw_sql.h"
#include "try.h"
#include "zoq-storage/sqlite/vector_index/codec.h"

namespace zoq_storage::sqlite::vector_index::hnsw::loading {

using connection::SQLiteError;
using connection::Statement;

namespace {

SQLiteResult<encoding::RawMetaRow> read_meta_row(const Statement& stmt) {
  encoding::RawMetaRow row;
  std::int64_t* integers[] = {&row.dimensions, &row.m, &row.ef_construction, &row.ef_search, &row.rebuild_threshold};
  for (int column = 0; column < 5; ++column) {
    ZOQ_TRY_ASSIGN(value, stmt.read_int64(column));
    *integers[column] = value;
  }
  ZOQ_TRY_ASSIGN(seed, stmt.read_text(5));
  row.seed = std::move(seed);
  if (!stmt.column_is_null(6)) {
    ZOQ_TRY_ASSIGN(entry, stmt.read_int64(6));
    row.entry_node_id = entry;
  }
  std::int64_t* rest[] = {&row.max_level,     &row.next_node_id, &row.live_count,
                          &row.deleted_count, &row.revision,     &row.format_version};
  for (int i = 0; i < 6; ++i) {
    ZOQ_TRY_ASSIGN(value, stmt.read_int64(7 + i));
    *rest[i] = value;
  }
  return row;
}

SQLiteResult<HNSWNodeSnapshot> read_node_row(const Statement& stmt) {
  ZOQ_TRY_ASSIGN(node_id, stmt.read_int64(0));
  ZOQ_TRY_ASSIGN(doc_id, stmt.read_int64(1));
  ZOQ_TRY_ASSIGN(ordinal, stmt.read_int64(2));
  ZOQ_TRY_ASSIGN(level, stmt.read_int64(3));
  ZOQ_TRY_ASSIGN(deleted, stmt.read_int64(4));
  ZOQ_TRY_ASSIGN(blob, sql::read_blob_column(stmt, 5));

  HNSWNodeSnapshot node;
  ZOQ_TRY_ASSIGN(checked_level, encoding::checked_hnsw_level("level", level));
  ZOQ_TRY_ASSIGN(checked_id, encoding::checked_u64("node_id", node_id));
  if (doc_id < 0) {
    return std::unexpected(
        SQLiteError::storage_backend(fmt::format("invalid negative document id {} in persisted vector index", doc_id)));
  }
  if (ordinal < 0 || ordinal > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(encoding::invalid_metadata("vector_ordinal", fmt::format("{}", ordinal)));
  }
  ZOQ_TRY_ASSIGN(vector, codec::blob_to_vector(blob));
  if (deleted != 0 && deleted != 1) {
    return std::unexpected(encoding::invalid_metadata("deleted", fmt::format("{}", deleted)));
  }
  node.vector = std::move(vector);
  node.neighbors.assign(checked_level + 1, {});
  node.node_id = checked_id;
  node.doc_id = static_cast<std::uint64_t>(doc_id);
  node.level = checked_level;
  node.vector_ordinal = static_cast<std::uint32_t>(ordinal);
  node.deleted = deleted == 1;
  return node;
}

}  // namespace

SQLiteResult<std::optional<encoding::DecodedMeta>> load_meta_from(Connection& conn, std::string_view table_name,
                                                                 std::string_view field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql::kSelectMeta));
  ZOQ_TRY(stmt.bind_all(table_name, field));
  ZOQ_TRY_ASSIGN(more, stmt.step());
  if (!more) return std::optional<encoding::DecodedMeta>();
  ZOQ_TRY_ASSIGN(raw, read_meta_row(stmt));
  ZOQ_TRY_ASSIGN(decoded, encoding::decode_meta(raw));
  return std::optional<encoding::DecodedMeta>(std::move(decoded));
}

SQLiteResult<std::vector<HNSWNodeSnapshot>> load_nodes_from(Connection& conn, std::string_view table_name,
                                                            std::string_view field) {
  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql::kSelectNodes));
  ZOQ_TRY(stmt.bind_all(table_name, field));
  std::vector<HNSWNodeSnapshot> nodes;
  for (;;) {
    ZOQ_TRY_ASSIGN(more, stmt.step());
    if (!more) break;
    ZOQ_TRY_ASSIGN(node, read_node_row(stmt));
    nodes.push_back(std::move(node));
  }
  return nodes;
}

SQLiteResult<void> load_edges_into(Connection& conn, std::string_view table_name, std::string_view field,
                                   std::vector<HNSWNodeSnapshot>& nodes) {
  std::map<std::uint64_t, std::size_t> position;
  for (std::size_t i = 0; i < nodes.size(); ++i) position.emplace(nodes[i].node_id, i);

  ZOQ_TRY_ASSIGN(stmt, conn.prepare(sql::kSelectEdges));
  ZOQ_TRY(stmt.bind_all(table_name, field));
  for (;;) {
    ZOQ_TRY_ASSIGN(more, stmt.step());
    if (!more) break;
    ZOQ_TRY_ASSIGN(raw_source, stmt.read_int64(0));
    ZOQ_TRY_ASSIGN(raw_layer, stmt.read_int64(1));
    ZOQ_TRY_ASSIGN(raw_target, stmt.read_int64(2));

    ZOQ_TRY_ASSIGN(source, encoding::checked_u64("source_node_id", raw_source));
    auto at = position.find(source);
    if (at == position.end()) {
      return std::unexpected(
          SQLiteError::storage_backend(fmt::format("corrupt HNSW graph: edge source {} is missing", source)));
    }
    HNSWNodeSnapshot& node = nodes[at->second];
    ZOQ_TRY_ASSIGN(layer, encoding::checked_hnsw_level("layer", raw_layer));
    if (layer > node.level) {
      return std::unexpected(SQLiteError::storage_backend(fmt::format(
          "corrupt HNSW graph: node {} has an edge at layer {} above level {}", source, layer, node.level)));
    }
    ZOQ_TRY_ASSIGN(target, encoding::checked_u64("target_node_id", raw_target));
    node.neighbors[layer].push_back(target);
  }
  return {};
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw::loading
