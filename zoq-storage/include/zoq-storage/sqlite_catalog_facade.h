// The catalog facade over the SQLite catalog: each operation runs the catalog operation of
// the same name and hands its SQLite error up wrapped, unchanged in text and cause.
#pragma once

#include <memory>

#include "zoq-storage/catalog.h"
#include "zoq-storage/catalog_facade.h"

namespace zoq_storage::sqlite::catalog {

using backend::StorageResult;

class SQLiteCatalogFacade final : public zoq_storage::catalog::CatalogFacade {
 public:
  // Opens the catalog (running its migrations) over the engine's connection.
  static StorageResult<std::shared_ptr<SQLiteCatalogFacade>> open(ManagedConnection connection);
  explicit SQLiteCatalogFacade(Catalog catalog) : catalog_(std::move(catalog)) {}

  const Catalog& catalog() const { return catalog_; }

  StorageResult<void> set_metadata(std::string_view key, std::string_view value) const override;
  StorageResult<std::optional<std::string>> get_metadata(std::string_view key) const override;
  bool fts_storage_was_reset() const override;
  StorageResult<void> migrate_relation_namespace() const override;
  StorageResult<void> save_schema(std::string_view name) const override;
  StorageResult<void> drop_schema(std::string_view name) const override;
  StorageResult<std::vector<std::string>> load_schemas() const override;
  StorageResult<void> save_table(const TableSchema& schema) const override;
  StorageResult<std::vector<TableSchema>> load_tables() const override;
  StorageResult<void> drop_table(std::string_view name) const override;
  StorageResult<void> drop_table_and_data(std::string_view name) const override;
  StorageResult<void> purge_table_data(std::string_view name) const override;
  StorageResult<void> rename_table_data(std::string_view old_name, std::string_view new_name) const override;
  StorageResult<void> drop_column_data(std::string_view table_name, std::string_view column) const override;
  StorageResult<void> rename_column_data(std::string_view table_name, std::string_view old_column,
                                         std::string_view new_column) const override;
  StorageResult<void> save_model(std::string_view name, std::string_view body) const override;
  StorageResult<std::vector<NamedText>> load_models() const override;
  StorageResult<std::optional<std::string>> load_model(std::string_view name) const override;
  StorageResult<void> drop_model(std::string_view name) const override;
  StorageResult<void> save_scoring_params(std::string_view name, std::string_view params) const override;
  StorageResult<std::optional<std::string>> load_scoring_params(std::string_view name) const override;
  StorageResult<std::vector<NamedText>> load_all_scoring_params() const override;
  StorageResult<void> drop_scoring_params(std::string_view name) const override;
  StorageResult<bool> create_sequence_row(const SequenceRow& row) const override;
  StorageResult<bool> replace_sequence_row(const SequenceRow& row) const override;
  StorageResult<bool> drop_sequence_row(std::string_view name) const override;
  StorageResult<std::vector<SequenceRow>> load_sequence_rows() const override;
  StorageResult<std::optional<std::int64_t>> next_sequence_value(std::string_view name) const override;
  StorageResult<std::optional<std::int64_t>> set_sequence_value(std::string_view name, std::int64_t value) const override;
  StorageResult<void> save_view(const ViewRow& row) const override;
  StorageResult<bool> drop_view(const RelationIdentity& identity) const override;
  StorageResult<std::vector<ViewRow>> load_views() const override;
  StorageResult<void> save_named_graph(std::string_view name) const override;
  StorageResult<void> drop_named_graph(std::string_view name) const override;
  StorageResult<std::vector<std::string>> load_named_graphs() const override;
  StorageResult<void> save_vertex(std::uint64_t id, std::string_view label, std::string_view properties_json) const override;
  StorageResult<void> delete_vertex(std::uint64_t id) const override;
  StorageResult<std::vector<VertexRow>> load_vertices() const override;
  StorageResult<void> save_edge(const EdgeRow& edge) const override;
  StorageResult<void> delete_edge(std::uint64_t id) const override;
  StorageResult<std::vector<EdgeRow>> load_edges() const override;
  StorageResult<void> save_graph_membership(std::string_view entity_type, std::uint64_t entity_id, std::string_view graph_name) const override;
  StorageResult<void> delete_graph_membership(std::string_view entity_type, std::uint64_t entity_id, std::string_view graph_name) const override;
  StorageResult<void> delete_graph_membership_for_graph(std::string_view graph_name) const override;
  StorageResult<std::vector<GraphMembershipRow>> load_graph_memberships() const override;
  StorageResult<void> purge_orphan_graph_entities() const override;
  StorageResult<void> replace_named_graph(std::string_view name, const GraphSnapshot& snapshot) const override;
  StorageResult<void> drop_named_graph_data(std::string_view name) const override;
  StorageResult<void> save_analyzer(std::string_view name, std::string_view config_json) const override;
  StorageResult<void> drop_analyzer(std::string_view name) const override;
  StorageResult<std::vector<AnalyzerRow>> load_analyzers() const override;
  StorageResult<void> save_table_field_analyzer(std::string_view table_name, std::string_view field, std::string_view phase, std::string_view analyzer_name) const override;
  StorageResult<void> replace_table_field_analyzer(std::string_view table_name, std::string_view field, std::string_view phase, std::string_view analyzer_name) const override;
  StorageResult<void> drop_table_field_analyzer_field(std::string_view table_name, std::string_view field) const override;
  StorageResult<void> drop_table_field_analyzers(std::string_view table_name) const override;
  StorageResult<std::vector<FieldAnalyzerRow>> load_table_field_analyzers() const override;
  StorageResult<void> save_foreign_server(std::string_view name, std::string_view fdw_type, std::string_view options) const override;
  StorageResult<void> drop_foreign_server(std::string_view name) const override;
  StorageResult<std::vector<ForeignServerRow>> load_foreign_servers() const override;
  StorageResult<void> save_foreign_table(const RelationIdentity& identity, std::string_view server_name, std::string_view columns_json, std::string_view options) const override;
  StorageResult<void> drop_foreign_table(const RelationIdentity& identity) const override;
  StorageResult<std::vector<ForeignTableRow>> load_foreign_tables() const override;
  StorageResult<void> save_catalog_index(std::string_view name, std::string_view index_type, std::string_view table_name, std::string_view columns, std::string_view parameters) const override;
  StorageResult<void> drop_catalog_index(std::string_view name) const override;
  StorageResult<void> drop_catalog_indexes_for_table(std::string_view table_name) const override;
  StorageResult<std::vector<CatalogIndexRow>> load_catalog_indexes() const override;
  StorageResult<void> save_path_index(std::string_view key, std::string_view label_sequences) const override;
  StorageResult<void> drop_path_index(std::string_view key) const override;
  StorageResult<std::vector<PathIndexRow>> load_path_indexes() const override;
  StorageResult<void> save_column_stats(const ColumnStatsInput& row) const override;
  StorageResult<void> replace_column_stats(std::string_view table_name, const std::vector<ColumnStatsInput>& rows) const override;
  StorageResult<std::vector<ColumnStatsRow>> load_column_stats(std::string_view table_name) const override;
  StorageResult<void> delete_column_stats(std::string_view table_name) const override;

 private:
  Catalog catalog_;
};

}  // namespace zoq_storage::sqlite::catalog
