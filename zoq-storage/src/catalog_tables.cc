// Catalog operations on tables and on the data stored under a table's name.
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "catalog_savepoint.h"
#include "try.h"
#include "zoq-core/json/json.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/catalog_lifecycle.h"

namespace zoq_storage::sqlite::catalog {

namespace lifecycle = catalog_lifecycle;
using connection::quote_identifier;

namespace {

// The tables keyed by a table's storage name, in the order its data is removed or moved.
constexpr std::array<std::string_view, 13> kTableNameGroup = {
    "_documents",   "_document_blobs", "_postings",        "_doc_lengths",   "_field_stats",
    "_vectors",     "_ivf_indexes",    "_ivf_centroids",   "_ivf_assignments", "_hnsw_indexes",
    "_hnsw_nodes",  "_hnsw_edges",     "_column_stats"};

// The tables whose rows of one field are keyed by a column named `field`, in removal order.
constexpr std::array<std::string_view, 12> kFieldTables = {
    "_postings",       "_doc_lengths",   "_field_stats",  "_vectors",
    "_ivf_indexes",    "_ivf_centroids", "_ivf_assignments", "_hnsw_indexes",
    "_hnsw_nodes",     "_hnsw_edges",    "_btree_index_entries", "_btree_indexes"};

SQLiteResult<RelationIdentity> identity_of(std::string_view name) {
  auto identity = RelationIdentity::from_legacy_name(name);
  if (!identity) return std::unexpected(SQLiteError::storage_backend(identity.error()));
  return std::move(*identity);
}

// Deletes everything stored under one storage name: data rows, index entries and markers
// (entries first), and the per-field full-text tables.
SQLiteResult<void> purge_storage_name(Connection& conn, const std::string& storage_name) {
  for (auto table : kTableNameGroup) ZOQ_TRY(lifecycle::delete_table_rows_if_exists(conn, table, storage_name));
  ZOQ_TRY(lifecycle::delete_table_rows_if_exists(conn, "_btree_index_entries", storage_name));
  ZOQ_TRY(lifecycle::delete_table_rows_if_exists(conn, "_btree_indexes", storage_name));
  return {};
}

SQLiteError serialization_failure(const zoq_core::json::JsonError& e) {
  return SQLiteError::serialization(e.display(), e.cause);
}

}  // namespace

SQLiteResult<void> Catalog::save_table(const TableSchema& schema) const {
  const std::string fts = zoq_core::json::to_json(schema.fts_fields);
  const std::string vectors = zoq_core::json::to_json(schema.vector_fields);
  return save_table_row(schema.identity, schema.analyzer, fts, vectors, schema.columns, schema.constraints);
}

SQLiteResult<std::vector<TableSchema>> Catalog::load_tables() const {
  ZOQ_TRY_ASSIGN(stored, load_table_rows());
  std::vector<TableSchema> tables;
  tables.reserve(stored.size());
  for (auto& row : stored) {
    auto fts = zoq_core::json::from_json<std::vector<std::string>>(row.fts_fields_json);
    if (!fts) return std::unexpected(serialization_failure(fts.error()));
    auto vectors = zoq_core::json::from_json<std::vector<VectorFieldSchema>>(row.vector_fields_json);
    if (!vectors) return std::unexpected(serialization_failure(vectors.error()));
    tables.push_back(TableSchema{std::move(row.identity), std::move(row.analyzer), std::move(*fts),
                                 std::move(*vectors), std::move(row.columns), std::move(row.constraints)});
  }
  return tables;
}

SQLiteResult<void> Catalog::drop_column_data(std::string_view table_name, std::string_view column) const {
  ZOQ_TRY_ASSIGN(indexes, load_catalog_indexes());
  std::vector<std::string> affected;
  for (const auto& index : indexes) {
    if (index.table_name != table_name) continue;
    ZOQ_TRY_ASSIGN(named, lifecycle::columns_json_references(index.columns, column));
    if (named) affected.push_back(index.name);
  }
  return drop_column_data_with_indexes(table_name, column, affected);
}

SQLiteResult<void> Catalog::rename_column_data(std::string_view table_name, std::string_view old_column,
                                               std::string_view new_column) const {
  ZOQ_TRY_ASSIGN(indexes, load_catalog_indexes());
  std::vector<std::pair<std::string, std::string>> rewritten;
  for (const auto& index : indexes) {
    if (index.table_name != table_name) continue;
    ZOQ_TRY_ASSIGN(columns, lifecycle::renamed_columns_json(index.columns, old_column, new_column));
    if (columns) rewritten.emplace_back(index.name, std::move(*columns));
  }
  return rename_column_data_with_indexes(table_name, old_column, new_column, rewritten);
}

SQLiteResult<void> Catalog::save_table_row(const RelationIdentity& identity, std::string_view analyzer,
                                           std::string_view fts_fields_json, std::string_view vector_fields_json,
                                           std::string_view columns, std::string_view constraints) const {
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(claim_relation(conn, identity, RelationKind::Table));
      ZOQ_TRY(conn.execute(
          "INSERT OR REPLACE INTO _tables (schema_name, relation_name, kind, analyzer, fts_fields, vector_fields, "
          "columns, constraints) VALUES (?1, ?2, 'table', ?3, ?4, ?5, ?6, ?7)",
          identity.schema, identity.name, analyzer, fts_fields_json, vector_fields_json, columns, constraints));
      return {};
    });
  });
}

SQLiteResult<std::vector<StoredTableRow>> Catalog::load_table_rows() const {
  return connection_.with([](Connection& conn) -> SQLiteResult<std::vector<StoredTableRow>> {
    ZOQ_TRY_ASSIGN(stmt, conn.prepare("SELECT schema_name, relation_name, analyzer, fts_fields, vector_fields, "
                                      "columns, constraints FROM _tables ORDER BY schema_name, relation_name"));
    std::vector<StoredTableRow> rows;
    for (;;) {
      ZOQ_TRY_ASSIGN(more, stmt.step());
      if (!more) break;
      StoredTableRow row;
      ZOQ_TRY_ASSIGN(schema, stmt.read_text(0));
      ZOQ_TRY_ASSIGN(relation, stmt.read_text(1));
      ZOQ_TRY_ASSIGN(analyzer, stmt.read_text(2));
      ZOQ_TRY_ASSIGN(fts, stmt.read_text(3));
      ZOQ_TRY_ASSIGN(vectors, stmt.read_text(4));
      ZOQ_TRY_ASSIGN(columns, stmt.read_optional_text(5));
      ZOQ_TRY_ASSIGN(constraints, stmt.read_text(6));
      rows.push_back(StoredTableRow{RelationIdentity{std::move(schema), std::move(relation)}, std::move(analyzer),
                                    std::move(fts), std::move(vectors), columns.value_or(std::string()),
                                    std::move(constraints)});
    }
    return rows;
  });
}

SQLiteResult<void> Catalog::drop_table(std::string_view name) const {
  ZOQ_TRY_ASSIGN(identity, identity_of(name));
  return connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(conn.execute("DELETE FROM _tables WHERE schema_name = ?1 AND relation_name = ?2", identity.schema,
                           identity.name));
      return release_relation(conn, identity, RelationKind::Table);
    });
  });
}

SQLiteResult<void> Catalog::purge_table_data(std::string_view name) const {
  ZOQ_TRY_ASSIGN(identity, identity_of(name));
  const auto storage_names = identity.canonical_and_legacy_public_names();
  auto result = connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      for (const auto& storage_name : storage_names) {
        ZOQ_TRY(purge_storage_name(conn, storage_name));
        ZOQ_TRY(lifecycle::drop_fts_aux_tables_for_table(conn, storage_name));
      }
      return {};
    });
  });
  // Vector index rows may have moved or gone: cached graphs of this session must not be
  // trusted on their revision alone.
  connection_.note_index_metadata_removed();
  return result;
}

SQLiteResult<void> Catalog::drop_table_and_data(std::string_view name) const {
  ZOQ_TRY_ASSIGN(identity, identity_of(name));
  const auto storage_names = identity.canonical_and_legacy_public_names();
  auto result = connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(conn.execute("DELETE FROM _tables WHERE schema_name = ?1 AND relation_name = ?2", identity.schema,
                           identity.name));
      for (const auto& storage_name : storage_names) {
        ZOQ_TRY(purge_storage_name(conn, storage_name));
        ZOQ_TRY(conn.execute("DELETE FROM _table_field_analyzers WHERE table_name = ?1", storage_name));
        ZOQ_TRY(conn.execute("DELETE FROM _catalog_indexes WHERE table_name = ?1", storage_name));
        ZOQ_TRY(lifecycle::drop_fts_aux_tables_for_table(conn, storage_name));
      }
      return release_relation(conn, identity, RelationKind::Table);
    });
  });
  // Vector index rows may have moved or gone: cached graphs of this session must not be
  // trusted on their revision alone.
  connection_.note_index_metadata_removed();
  return result;
}

SQLiteResult<void> Catalog::rename_table_data(std::string_view old_name, std::string_view new_name) const {
  ZOQ_TRY_ASSIGN(old_identity, identity_of(old_name));
  ZOQ_TRY_ASSIGN(new_identity, identity_of(new_name));
  if (old_identity == new_identity) return {};
  auto result = connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(claim_relation(conn, new_identity, RelationKind::Table));
      ZOQ_TRY_ASSIGN(moved, conn.execute("UPDATE _tables SET schema_name = ?3, relation_name = ?4 "
                                         "WHERE schema_name = ?1 AND relation_name = ?2",
                                         old_identity.schema, old_identity.name, new_identity.schema,
                                         new_identity.name));
      if (moved == 0) {
        return std::unexpected(SQLiteError::storage_backend(fmt::format("table `{}` does not exist", old_name)));
      }
      for (auto table : kTableNameGroup) {
        ZOQ_TRY(lifecycle::update_table_name_rows_if_exists(conn, table, old_name, new_name));
      }
      ZOQ_TRY(lifecycle::update_table_name_rows_if_exists(conn, "_table_field_analyzers", old_name, new_name));
      ZOQ_TRY(lifecycle::update_table_name_rows_if_exists(conn, "_catalog_indexes", old_name, new_name));
      ZOQ_TRY(lifecycle::update_btree_table_name_rows_if_exists(conn, old_name, new_name));
      ZOQ_TRY(lifecycle::drop_fts_aux_tables_for_table(conn, old_name));
      return release_relation(conn, old_identity, RelationKind::Table);
    });
  });
  // Vector index rows may have moved or gone: cached graphs of this session must not be
  // trusted on their revision alone.
  connection_.note_index_metadata_removed();
  return result;
}

SQLiteResult<void> Catalog::drop_column_data_with_indexes(std::string_view table_name, std::string_view column,
                                                          const std::vector<std::string>& index_names) const {
  auto result = connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY_ASSIGN(has_blobs, lifecycle::table_exists(conn, "_document_blobs"));
      if (has_blobs) {
        ZOQ_TRY(conn.execute("DELETE FROM _document_blobs WHERE table_name = ?1 AND field_name = ?2", table_name,
                             column));
      }
      for (auto table : kFieldTables) {
        ZOQ_TRY(conn.execute(fmt::format("DELETE FROM {} WHERE table_name = ?1 AND field = ?2",
                                         quote_identifier(table)),
                             table_name, column));
      }
      ZOQ_TRY(conn.execute("DELETE FROM _column_stats WHERE table_name = ?1 AND column_name = ?2", table_name,
                           column));
      ZOQ_TRY(conn.execute("DELETE FROM _table_field_analyzers WHERE table_name = ?1 AND field = ?2", table_name,
                           column));
      for (const auto& index : index_names) {
        ZOQ_TRY(conn.execute("DELETE FROM _catalog_indexes WHERE name = ?1", index));
      }
      return lifecycle::drop_fts_aux_tables_for_field(conn, table_name, column);
    });
  });
  // Vector index rows may have moved or gone: cached graphs of this session must not be
  // trusted on their revision alone.
  connection_.note_index_metadata_removed();
  return result;
}

SQLiteResult<void> Catalog::rename_column_data_with_indexes(
    std::string_view table_name, std::string_view old_column, std::string_view new_column,
    const std::vector<std::pair<std::string, std::string>>& index_columns) const {
  auto result = connection_.with_mut([&](Connection& conn) {
    return in_catalog_savepoint(conn, [&]() -> SQLiteResult<void> {
      ZOQ_TRY(lifecycle::rename_field_rows_or_keep_existing(conn, "_document_blobs", "field_name", table_name,
                                                            old_column, new_column));
      for (auto table : kFieldTables) {
        // The B-tree pair is renamed below, markers before entries.
        if (table == "_btree_index_entries" || table == "_btree_indexes") continue;
        ZOQ_TRY(lifecycle::rename_field_rows_or_keep_existing(conn, table, "field", table_name, old_column,
                                                              new_column));
      }
      ZOQ_TRY(lifecycle::rename_btree_field_rows_or_keep_existing(conn, table_name, old_column, new_column));
      ZOQ_TRY(lifecycle::rename_field_rows_or_keep_existing(conn, "_column_stats", "column_name", table_name,
                                                            old_column, new_column));
      ZOQ_TRY(lifecycle::rename_field_rows_or_keep_existing(conn, "_table_field_analyzers", "field", table_name,
                                                            old_column, new_column));
      for (const auto& [index, columns] : index_columns) {
        ZOQ_TRY(conn.execute("UPDATE _catalog_indexes SET columns = ?2 WHERE name = ?1", index, columns));
      }
      return lifecycle::rename_fts_aux_tables_for_field(conn, table_name, old_column, new_column);
    });
  });
  // Vector index rows may have moved or gone: cached graphs of this session must not be
  // trusted on their revision alone.
  connection_.note_index_metadata_removed();
  return result;
}

}  // namespace zoq_storage::sqlite::catalog
