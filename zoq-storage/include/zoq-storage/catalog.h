// The engine's catalog over the underscore tables of its database: opening it brings the
// tables to the current catalog schema version step by step, and its operations read and
// write the catalog rows on the connection the session hands them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-storage/catalog_rows.h"
#include "zoq-storage/connection.h"
#include "zoq-storage/managed_connection.h"
#include "zoq-storage/relation_identity.h"

namespace zoq_storage::sqlite::catalog {

using connection::Connection;
using connection::ManagedConnection;
using connection::SQLiteError;
using connection::SQLiteResult;
using zoq_storage::catalog::RelationIdentity;
using zoq_storage::catalog::RelationKind;
using zoq_storage::catalog::AnalyzerRow;
using zoq_storage::catalog::CatalogIndexRow;
using zoq_storage::catalog::ColumnStatsInput;
using zoq_storage::catalog::ColumnStatsRow;
using zoq_storage::catalog::EdgeRow;
using zoq_storage::catalog::FieldAnalyzerRow;
using zoq_storage::catalog::ForeignServerRow;
using zoq_storage::catalog::ForeignTableRow;
using zoq_storage::catalog::GraphMembershipRow;
using zoq_storage::catalog::GraphSnapshot;
using zoq_storage::catalog::GraphVertexRow;
using zoq_storage::catalog::NamedText;
using zoq_storage::catalog::PathIndexRow;
using zoq_storage::catalog::SequenceRow;
using zoq_storage::catalog::StoredTableRow;
using zoq_storage::catalog::TableSchema;
using zoq_storage::catalog::VectorFieldSchema;
using zoq_storage::catalog::VertexRow;
using zoq_storage::catalog::ViewRow;

inline constexpr std::uint32_t kCatalogSchemaVersion = 21;

// Column name to declared type (empty for a column declared without one).
using ColumnMap = std::map<std::string, std::string>;

class Catalog {
 public:
  // Runs the migrations on a pooled connection and keeps whether the full-text storage had
  // to be reset.
  static SQLiteResult<Catalog> open(ManagedConnection connection);

  // Brings the catalog to version 21 on `conn`; true when the full-text tables were
  // recreated empty because their shape was too old.
  static SQLiteResult<bool> run_migrations(Connection& conn);
  // Reads a stored "schema_version" text: digits with an optional leading '+', at most
  // 4294967295; anything else is invalid.
  static std::optional<std::uint32_t> parse_schema_version(std::string_view text);

  // Shape inspection and repairs run at the end of every open.
  static SQLiteResult<std::optional<ColumnMap>> table_columns(Connection& conn, std::string_view table);
  static SQLiteResult<bool> ensure_fts_storage_shape(Connection& conn);
  static SQLiteResult<void> ensure_column_stats_shape(Connection& conn);

  // Code steps of versions 17 and 20, run inside the runner's step transaction.
  static SQLiteResult<void> migrate_relation_namespace_v17(Connection& conn);
  static SQLiteResult<void> migrate_legacy_hnsw_aliases_v20(Connection& conn);

  // The relation registry: one name per schema across tables, views, sequences and
  // foreign tables.
  static SQLiteResult<void> claim_relation(Connection& conn, const RelationIdentity& relation, RelationKind kind);
  static SQLiteResult<void> release_relation(Connection& conn, const RelationIdentity& relation, RelationKind kind);

  // Verifies the registry and its kind tables (foreign keys, no registration without its
  // row); writes nothing.
  SQLiteResult<void> migrate_relation_namespace() const;

  SQLiteResult<void> set_metadata(std::string_view key, std::string_view value) const;
  SQLiteResult<std::optional<std::string>> get_metadata(std::string_view key) const;
  SQLiteResult<void> save_schema(std::string_view name) const;
  SQLiteResult<void> drop_schema(std::string_view name) const;
  SQLiteResult<std::vector<std::string>> load_schemas() const;

  // ---- tables and the data stored under their names ----
  // Writes the field lists as compact JSON and saves the row (see save_table_row).
  SQLiteResult<void> save_table(const TableSchema& schema) const;
  // Every table by schema and relation; a field list that does not read fails the load.
  SQLiteResult<std::vector<TableSchema>> load_tables() const;
  // drop_column_data_with_indexes / rename_column_data_with_indexes for the catalog indexes
  // of `table_name` whose column lists name the column (ASCII case aside).
  SQLiteResult<void> drop_column_data(std::string_view table_name, std::string_view column) const;
  SQLiteResult<void> rename_column_data(std::string_view table_name, std::string_view old_column,
                                        std::string_view new_column) const;
  // The table's row with its field lists already in their stored JSON form; claims the
  // relation as a table. Saving again replaces the row.
  SQLiteResult<void> save_table_row(const RelationIdentity& identity, std::string_view analyzer,
                                    std::string_view fts_fields_json, std::string_view vector_fields_json,
                                    std::string_view columns, std::string_view constraints) const;
  // Every `_tables` row by schema and relation, field lists as stored; NULL columns read as "".
  SQLiteResult<std::vector<StoredTableRow>> load_table_rows() const;
  // Removes the catalog row and releases the name; the table's data stays.
  SQLiteResult<void> drop_table(std::string_view name) const;
  SQLiteResult<void> drop_table_and_data(std::string_view name) const;
  // Deletes the table's stored data under every storage name; the table stays defined.
  SQLiteResult<void> purge_table_data(std::string_view name) const;
  SQLiteResult<void> rename_table_data(std::string_view old_name, std::string_view new_name) const;
  // Removes one column's stored data, statistics, analyzer rows, full-text tables and the
  // named catalog indexes (those whose column list names the column).
  SQLiteResult<void> drop_column_data_with_indexes(std::string_view table_name, std::string_view column,
                                                   const std::vector<std::string>& index_names) const;
  // Renames one column's stored data (rows already under the new name win) and writes the
  // given new column lists into their catalog indexes.
  SQLiteResult<void> rename_column_data_with_indexes(
      std::string_view table_name, std::string_view old_column, std::string_view new_column,
      const std::vector<std::pair<std::string, std::string>>& index_columns) const;

  // ---- sequences and views ----
  SQLiteResult<bool> create_sequence_row(const SequenceRow& row) const;
  SQLiteResult<bool> replace_sequence_row(const SequenceRow& row) const;
  SQLiteResult<bool> drop_sequence_row(std::string_view name) const;
  SQLiteResult<std::vector<SequenceRow>> load_sequence_rows() const;
  // The value handed out, or none when there is no such sequence; a step that would leave
  // the signed 64-bit range fails and changes nothing.
  SQLiteResult<std::optional<std::int64_t>> next_sequence_value(std::string_view name) const;
  SQLiteResult<std::optional<std::int64_t>> set_sequence_value(std::string_view name, std::int64_t value) const;
  SQLiteResult<void> save_view(const ViewRow& row) const;
  SQLiteResult<bool> drop_view(const RelationIdentity& identity) const;
  SQLiteResult<std::vector<ViewRow>> load_views() const;

  // ---- foreign servers and foreign tables ----
  SQLiteResult<void> save_foreign_server(std::string_view name, std::string_view fdw_type,
                                         std::string_view options) const;
  SQLiteResult<std::vector<ForeignServerRow>> load_foreign_servers() const;
  SQLiteResult<void> drop_foreign_server(std::string_view name) const;
  SQLiteResult<void> save_foreign_table(const RelationIdentity& identity, std::string_view server_name,
                                        std::string_view columns_json, std::string_view options) const;
  SQLiteResult<std::vector<ForeignTableRow>> load_foreign_tables() const;
  SQLiteResult<void> drop_foreign_table(const RelationIdentity& identity) const;

  // ---- catalog indexes and path indexes ----
  SQLiteResult<void> save_catalog_index(std::string_view name, std::string_view index_type,
                                        std::string_view table_name, std::string_view columns,
                                        std::string_view parameters) const;
  SQLiteResult<std::vector<CatalogIndexRow>> load_catalog_indexes() const;
  SQLiteResult<void> drop_catalog_index(std::string_view name) const;
  SQLiteResult<void> drop_catalog_indexes_for_table(std::string_view table_name) const;
  SQLiteResult<void> save_path_index(std::string_view key, std::string_view label_sequences) const;
  SQLiteResult<std::vector<PathIndexRow>> load_path_indexes() const;
  SQLiteResult<void> drop_path_index(std::string_view key) const;

  // ---- models and scoring parameters ----
  SQLiteResult<void> save_model(std::string_view name, std::string_view body) const;
  SQLiteResult<std::optional<std::string>> load_model(std::string_view name) const;
  SQLiteResult<std::vector<NamedText>> load_models() const;
  SQLiteResult<void> drop_model(std::string_view name) const;
  SQLiteResult<void> save_scoring_params(std::string_view name, std::string_view params) const;
  SQLiteResult<std::optional<std::string>> load_scoring_params(std::string_view name) const;
  SQLiteResult<std::vector<NamedText>> load_all_scoring_params() const;
  SQLiteResult<void> drop_scoring_params(std::string_view name) const;

  // ---- analyzers ----
  SQLiteResult<void> save_analyzer(std::string_view name, std::string_view config_json) const;
  SQLiteResult<void> drop_analyzer(std::string_view name) const;
  SQLiteResult<std::vector<AnalyzerRow>> load_analyzers() const;
  // Upserts the binding of one phase; other phases of the field stay.
  SQLiteResult<void> save_table_field_analyzer(std::string_view table_name, std::string_view field,
                                               std::string_view phase, std::string_view analyzer_name) const;
  // Leaves the field with exactly this one binding.
  SQLiteResult<void> replace_table_field_analyzer(std::string_view table_name, std::string_view field,
                                                  std::string_view phase, std::string_view analyzer_name) const;
  SQLiteResult<void> drop_table_field_analyzer_field(std::string_view table_name, std::string_view field) const;
  SQLiteResult<void> drop_table_field_analyzers(std::string_view table_name) const;
  SQLiteResult<std::vector<FieldAnalyzerRow>> load_table_field_analyzers() const;

  // ---- named graphs, vertices, edges and memberships ----
  // Ids above 2^63 - 1 are refused before any statement runs.
  SQLiteResult<void> save_named_graph(std::string_view name) const;
  SQLiteResult<void> drop_named_graph(std::string_view name) const;
  SQLiteResult<std::vector<std::string>> load_named_graphs() const;
  SQLiteResult<void> save_vertex(std::uint64_t id, std::string_view label, std::string_view properties_json) const;
  SQLiteResult<void> delete_vertex(std::uint64_t id) const;
  SQLiteResult<std::vector<VertexRow>> load_vertices() const;
  SQLiteResult<void> save_edge(const EdgeRow& edge) const;
  SQLiteResult<void> delete_edge(std::uint64_t id) const;
  SQLiteResult<std::vector<EdgeRow>> load_edges() const;
  SQLiteResult<void> save_graph_membership(std::string_view entity_type, std::uint64_t entity_id,
                                           std::string_view graph_name) const;
  SQLiteResult<void> delete_graph_membership(std::string_view entity_type, std::uint64_t entity_id,
                                             std::string_view graph_name) const;
  SQLiteResult<void> delete_graph_membership_for_graph(std::string_view graph_name) const;
  SQLiteResult<std::vector<GraphMembershipRow>> load_graph_memberships() const;
  SQLiteResult<void> purge_orphan_graph_entities() const;
  // Makes the stored graph exactly the snapshot, as one unit.
  SQLiteResult<void> replace_named_graph(std::string_view name, const GraphSnapshot& snapshot) const;
  // Removes the graph, its label registry, its path indexes and the elements only it held.
  SQLiteResult<void> drop_named_graph_data(std::string_view name) const;
  // Deletes the vertices, then the edges, that no membership names.
  static SQLiteResult<void> purge_orphan_graph_entities_on(Connection& conn);

  // ---- column statistics ----
  SQLiteResult<void> save_column_stats(const ColumnStatsInput& row) const;
  SQLiteResult<std::vector<ColumnStatsRow>> load_column_stats(std::string_view table_name) const;
  SQLiteResult<void> delete_column_stats(std::string_view table_name) const;
  // Every row must belong to `table_name`; the table's statistics become exactly `rows`.
  SQLiteResult<void> replace_column_stats(std::string_view table_name,
                                          const std::vector<ColumnStatsInput>& rows) const;

  bool fts_storage_was_reset() const { return fts_storage_was_reset_; }
  const ManagedConnection& connection() const { return connection_; }

 private:
  Catalog(ManagedConnection connection, bool fts_reset)
      : connection_(std::move(connection)), fts_storage_was_reset_(fts_reset) {}

  ManagedConnection connection_;
  bool fts_storage_was_reset_ = false;
};

}  // namespace zoq_storage::sqlite::catalog
