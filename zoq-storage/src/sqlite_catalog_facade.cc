#include "zoq-storage/sqlite_catalog_facade.h"

namespace zoq_storage::sqlite::catalog {

namespace {

template <class T>
StorageResult<T> lift(SQLiteResult<T>&& result) {
  if (!result) return std::unexpected(backend::StorageBackendError(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace

StorageResult<std::shared_ptr<SQLiteCatalogFacade>> SQLiteCatalogFacade::open(ManagedConnection connection) {
  auto catalog = Catalog::open(std::move(connection));
  if (!catalog) return std::unexpected(backend::StorageBackendError(std::move(catalog.error())));
  return std::make_shared<SQLiteCatalogFacade>(std::move(*catalog));
}

StorageResult<void> SQLiteCatalogFacade::set_metadata(std::string_view key, std::string_view value) const {
  return lift(catalog_.set_metadata(key, value));
}

StorageResult<std::optional<std::string>> SQLiteCatalogFacade::get_metadata(std::string_view key) const {
  return lift(catalog_.get_metadata(key));
}

bool SQLiteCatalogFacade::fts_storage_was_reset() const { return catalog_.fts_storage_was_reset(); }

StorageResult<void> SQLiteCatalogFacade::migrate_relation_namespace() const {
  return lift(catalog_.migrate_relation_namespace());
}

StorageResult<void> SQLiteCatalogFacade::save_schema(std::string_view name) const {
  return lift(catalog_.save_schema(name));
}

StorageResult<void> SQLiteCatalogFacade::drop_schema(std::string_view name) const {
  return lift(catalog_.drop_schema(name));
}

StorageResult<std::vector<std::string>> SQLiteCatalogFacade::load_schemas() const {
  return lift(catalog_.load_schemas());
}

StorageResult<void> SQLiteCatalogFacade::save_table(const TableSchema& schema) const {
  return lift(catalog_.save_table(schema));
}

StorageResult<std::vector<TableSchema>> SQLiteCatalogFacade::load_tables() const { return lift(catalog_.load_tables()); }

StorageResult<void> SQLiteCatalogFacade::drop_column_data(std::string_view table_name, std::string_view column) const {
  return lift(catalog_.drop_column_data(table_name, column));
}

StorageResult<void> SQLiteCatalogFacade::rename_column_data(std::string_view table_name, std::string_view old_column,
                                                            std::string_view new_column) const {
  return lift(catalog_.rename_column_data(table_name, old_column, new_column));
}

StorageResult<void> SQLiteCatalogFacade::drop_table(std::string_view name) const {
  return lift(catalog_.drop_table(name));
}

StorageResult<void> SQLiteCatalogFacade::drop_table_and_data(std::string_view name) const {
  return lift(catalog_.drop_table_and_data(name));
}

StorageResult<void> SQLiteCatalogFacade::purge_table_data(std::string_view name) const {
  return lift(catalog_.purge_table_data(name));
}

StorageResult<void> SQLiteCatalogFacade::rename_table_data(std::string_view old_name, std::string_view new_name) const {
  return lift(catalog_.rename_table_data(old_name, new_name));
}

StorageResult<void> SQLiteCatalogFacade::save_model(std::string_view name, std::string_view body) const {
  return lift(catalog_.save_model(name, body));
}

StorageResult<std::vector<NamedText>> SQLiteCatalogFacade::load_models() const {
  return lift(catalog_.load_models());
}

StorageResult<std::optional<std::string>> SQLiteCatalogFacade::load_model(std::string_view name) const {
  return lift(catalog_.load_model(name));
}

StorageResult<void> SQLiteCatalogFacade::drop_model(std::string_view name) const {
  return lift(catalog_.drop_model(name));
}

StorageResult<void> SQLiteCatalogFacade::save_scoring_params(std::string_view name, std::string_view params) const {
  return lift(catalog_.save_scoring_params(name, params));
}

StorageResult<std::optional<std::string>> SQLiteCatalogFacade::load_scoring_params(std::string_view name) const {
  return lift(catalog_.load_scoring_params(name));
}

StorageResult<std::vector<NamedText>> SQLiteCatalogFacade::load_all_scoring_params() const {
  return lift(catalog_.load_all_scoring_params());
}

StorageResult<void> SQLiteCatalogFacade::drop_scoring_params(std::string_view name) const {
  return lift(catalog_.drop_scoring_params(name));
}

StorageResult<bool> SQLiteCatalogFacade::create_sequence_row(const SequenceRow& row) const {
  return lift(catalog_.create_sequence_row(row));
}

StorageResult<bool> SQLiteCatalogFacade::replace_sequence_row(const SequenceRow& row) const {
  return lift(catalog_.replace_sequence_row(row));
}

StorageResult<bool> SQLiteCatalogFacade::drop_sequence_row(std::string_view name) const {
  return lift(catalog_.drop_sequence_row(name));
}

StorageResult<std::vector<SequenceRow>> SQLiteCatalogFacade::load_sequence_rows() const {
  return lift(catalog_.load_sequence_rows());
}

StorageResult<std::optional<std::int64_t>> SQLiteCatalogFacade::next_sequence_value(std::string_view name) const {
  return lift(catalog_.next_sequence_value(name));
}

StorageResult<std::optional<std::int64_t>> SQLiteCatalogFacade::set_sequence_value(std::string_view name, std::int64_t value) const {
  return lift(catalog_.set_sequence_value(name, value));
}

StorageResult<void> SQLiteCatalogFacade::save_view(const ViewRow& row) const {
  return lift(catalog_.save_view(row));
}

StorageResult<bool> SQLiteCatalogFacade::drop_view(const RelationIdentity& identity) const {
  return lift(catalog_.drop_view(identity));
}

StorageResult<std::vector<ViewRow>> SQLiteCatalogFacade::load_views() const {
  return lift(catalog_.load_views());
}

StorageResult<void> SQLiteCatalogFacade::save_named_graph(std::string_view name) const {
  return lift(catalog_.save_named_graph(name));
}

StorageResult<void> SQLiteCatalogFacade::drop_named_graph(std::string_view name) const {
  return lift(catalog_.drop_named_graph(name));
}

StorageResult<std::vector<std::string>> SQLiteCatalogFacade::load_named_graphs() const {
  return lift(catalog_.load_named_graphs());
}

StorageResult<void> SQLiteCatalogFacade::save_vertex(std::uint64_t id, std::string_view label, std::string_view properties_json) const {
  return lift(catalog_.save_vertex(id, label, properties_json));
}

StorageResult<void> SQLiteCatalogFacade::delete_vertex(std::uint64_t id) const {
  return lift(catalog_.delete_vertex(id));
}

StorageResult<std::vector<VertexRow>> SQLiteCatalogFacade::load_vertices() const {
  return lift(catalog_.load_vertices());
}

StorageResult<void> SQLiteCatalogFacade::save_edge(const EdgeRow& edge) const {
  return lift(catalog_.save_edge(edge));
}

StorageResult<void> SQLiteCatalogFacade::delete_edge(std::uint64_t id) const {
  return lift(catalog_.delete_edge(id));
}

StorageResult<std::vector<EdgeRow>> SQLiteCatalogFacade::load_edges() const {
  return lift(catalog_.load_edges());
}

StorageResult<void> SQLiteCatalogFacade::save_graph_membership(std::string_view entity_type, std::uint64_t entity_id, std::string_view graph_name) const {
  return lift(catalog_.save_graph_membership(entity_type, entity_id, graph_name));
}

StorageResult<void> SQLiteCatalogFacade::delete_graph_membership(std::string_view entity_type, std::uint64_t entity_id, std::string_view graph_name) const {
  return lift(catalog_.delete_graph_membership(entity_type, entity_id, graph_name));
}

StorageResult<void> SQLiteCatalogFacade::delete_graph_membership_for_graph(std::string_view graph_name) const {
  return lift(catalog_.delete_graph_membership_for_graph(graph_name));
}

StorageResult<std::vector<GraphMembershipRow>> SQLiteCatalogFacade::load_graph_memberships() const {
  return lift(catalog_.load_graph_memberships());
}

StorageResult<void> SQLiteCatalogFacade::purge_orphan_graph_entities() const {
  return lift(catalog_.purge_orphan_graph_entities());
}

StorageResult<void> SQLiteCatalogFacade::replace_named_graph(std::string_view name, const GraphSnapshot& snapshot) const {
  return lift(catalog_.replace_named_graph(name, snapshot));
}

StorageResult<void> SQLiteCatalogFacade::drop_named_graph_data(std::string_view name) const {
  return lift(catalog_.drop_named_graph_data(name));
}

StorageResult<void> SQLiteCatalogFacade::save_analyzer(std::string_view name, std::string_view config_json) const {
  return lift(catalog_.save_analyzer(name, config_json));
}

StorageResult<void> SQLiteCatalogFacade::drop_analyzer(std::string_view name) const {
  return lift(catalog_.drop_analyzer(name));
}

StorageResult<std::vector<AnalyzerRow>> SQLiteCatalogFacade::load_analyzers() const {
  return lift(catalog_.load_analyzers());
}

StorageResult<void> SQLiteCatalogFacade::save_table_field_analyzer(std::string_view table_name, std::string_view field, std::string_view phase, std::string_view analyzer_name) const {
  return lift(catalog_.save_table_field_analyzer(table_name, field, phase, analyzer_name));
}

StorageResult<void> SQLiteCatalogFacade::replace_table_field_analyzer(std::string_view table_name, std::string_view field, std::string_view phase, std::string_view analyzer_name) const {
  return lift(catalog_.replace_table_field_analyzer(table_name, field, phase, analyzer_name));
}

StorageResult<void> SQLiteCatalogFacade::drop_table_field_analyzer_field(std::string_view table_name, std::string_view field) const {
  return lift(catalog_.drop_table_field_analyzer_field(table_name, field));
}

StorageResult<void> SQLiteCatalogFacade::drop_table_field_analyzers(std::string_view table_name) const {
  return lift(catalog_.drop_table_field_analyzers(table_name));
}

StorageResult<std::vector<FieldAnalyzerRow>> SQLiteCatalogFacade::load_table_field_analyzers() const {
  return lift(catalog_.load_table_field_analyzers());
}

StorageResult<void> SQLiteCatalogFacade::save_foreign_server(std::string_view name, std::string_view fdw_type, std::string_view options) const {
  return lift(catalog_.save_foreign_server(name, fdw_type, options));
}

StorageResult<void> SQLiteCatalogFacade::drop_foreign_server(std::string_view name) const {
  return lift(catalog_.drop_foreign_server(name));
}

StorageResult<std::vector<ForeignServerRow>> SQLiteCatalogFacade::load_foreign_servers() const {
  return lift(catalog_.load_foreign_servers());
}

StorageResult<void> SQLiteCatalogFacade::save_foreign_table(const RelationIdentity& identity, std::string_view server_name, std::string_view columns_json, std::string_view options) const {
  return lift(catalog_.save_foreign_table(identity, server_name, columns_json, options));
}

StorageResult<void> SQLiteCatalogFacade::drop_foreign_table(const RelationIdentity& identity) const {
  return lift(catalog_.drop_foreign_table(identity));
}

StorageResult<std::vector<ForeignTableRow>> SQLiteCatalogFacade::load_foreign_tables() const {
  return lift(catalog_.load_foreign_tables());
}

StorageResult<void> SQLiteCatalogFacade::save_catalog_index(std::string_view name, std::string_view index_type, std::string_view table_name, std::string_view columns, std::string_view parameters) const {
  return lift(catalog_.save_catalog_index(name, index_type, table_name, columns, parameters));
}

StorageResult<void> SQLiteCatalogFacade::drop_catalog_index(std::string_view name) const {
  return lift(catalog_.drop_catalog_index(name));
}

StorageResult<void> SQLiteCatalogFacade::drop_catalog_indexes_for_table(std::string_view table_name) const {
  return lift(catalog_.drop_catalog_indexes_for_table(table_name));
}

StorageResult<std::vector<CatalogIndexRow>> SQLiteCatalogFacade::load_catalog_indexes() const {
  return lift(catalog_.load_catalog_indexes());
}

StorageResult<void> SQLiteCatalogFacade::save_path_index(std::string_view key, std::string_view label_sequences) const {
  return lift(catalog_.save_path_index(key, label_sequences));
}

StorageResult<void> SQLiteCatalogFacade::drop_path_index(std::string_view key) const {
  return lift(catalog_.drop_path_index(key));
}

StorageResult<std::vector<PathIndexRow>> SQLiteCatalogFacade::load_path_indexes() const {
  return lift(catalog_.load_path_indexes());
}

StorageResult<void> SQLiteCatalogFacade::save_column_stats(const ColumnStatsInput& row) const {
  return lift(catalog_.save_column_stats(row));
}

StorageResult<void> SQLiteCatalogFacade::replace_column_stats(std::string_view table_name, const std::vector<ColumnStatsInput>& rows) const {
  return lift(catalog_.replace_column_stats(table_name, rows));
}

StorageResult<std::vector<ColumnStatsRow>> SQLiteCatalogFacade::load_column_stats(std::string_view table_name) const {
  return lift(catalog_.load_column_stats(table_name));
}

StorageResult<void> SQLiteCatalogFacade::delete_column_stats(std::string_view table_name) const {
  return lift(catalog_.delete_column_stats(table_name));
}

}  // namespace zoq_storage::sqlite::catalog
