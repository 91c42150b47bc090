// The backend-neutral interface through which the engine core reads and writes its catalog,
// in the interface's fixed order of operations. Every failure is a StorageBackendError; the
// errors of the SQLite catalog arrive as its SQLite variant, unchanged in text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-storage/catalog_rows.h"
#include "zoq-storage/relation_identity.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::catalog {

using backend::StorageResult;

class CatalogFacade {
 public:
  virtual ~CatalogFacade() = default;

  virtual StorageResult<void> set_metadata(std::string_view key, std::string_view value) const = 0;
  virtual StorageResult<std::optional<std::string>> get_metadata(std::string_view key) const = 0;
  virtual bool fts_storage_was_reset() const = 0;
  virtual StorageResult<void> migrate_relation_namespace() const = 0;
  virtual StorageResult<void> save_schema(std::string_view name) const = 0;
  virtual StorageResult<void> drop_schema(std::string_view name) const = 0;
  virtual StorageResult<std::vector<std::string>> load_schemas() const = 0;
  virtual StorageResult<void> save_table(const TableSchema& schema) const = 0;
  virtual StorageResult<std::vector<TableSchema>> load_tables() const = 0;
  virtual StorageResult<void> drop_table(std::string_view name) const = 0;
  virtual StorageResult<void> drop_table_and_data(std::string_view name) const = 0;
  virtual StorageResult<void> purge_table_data(std::string_view name) const = 0;
  virtual StorageResult<void> rename_table_data(std::string_view old_name, std::string_view new_name) const = 0;
  virtual StorageResult<void> drop_column_data(std::string_view table_name, std::string_view column) const = 0;
  virtual StorageResult<void> rename_column_data(std::string_view table_name, std::string_view old_column,
                                                 std::string_view new_column) const = 0;
  virtual StorageResult<void> save_model(std::string_view name, std::string_view body) const = 0;
  virtual StorageResult<std::vector<NamedText>> load_models() const = 0;
  virtual StorageResult<std::optional<std::string>> load_model(std::string_view name) const = 0;
  virtual StorageResult<void> drop_model(std::string_view name) const = 0;
  virtual StorageResult<void> save_scoring_params(std::string_view name, std::string_view params) const = 0;
  virtual StorageResult<std::optional<std::string>> load_scoring_params(std::string_view name) const = 0;
  virtual StorageResult<std::vector<NamedText>> load_all_scoring_params() const = 0;
  virtual StorageResult<void> drop_scoring_params(std::string_view name) const = 0;
  virtual StorageResult<bool> create_sequence_row(const SequenceRow& row) const = 0;
  virtual StorageResult<bool> replace_sequence_row(const SequenceRow& row) const = 0;
  virtual StorageResult<bool> drop_sequence_row(std::string_view name) const = 0;
  virtual StorageResult<std::vector<SequenceRow>> load_sequence_rows() const = 0;
  virtual StorageResult<std::optional<std::int64_t>> next_sequence_value(std::string_view name) const = 0;
  virtual StorageResult<std::optional<std::int64_t>> set_sequence_value(std::string_view name, std::int64_t value) const = 0;
  virtual StorageResult<void> save_view(const ViewRow& row) const = 0;
  virtual StorageResult<bool> drop_view(const RelationIdentity& identity) const = 0;
  virtual StorageResult<std::vector<ViewRow>> load_views() const = 0;
  virtual StorageResult<void> save_named_graph(std::string_view name) const = 0;
  virtual StorageResult<void> drop_named_graph(std::string_view name) const = 0;
  virtual StorageResult<std::vector<std::string>> load_named_graphs() const = 0;
  virtual StorageResult<void> save_vertex(std::uint64_t id, std::string_view label, std::string_view properties_json) const = 0;
  virtual StorageResult<void> delete_vertex(std::uint64_t id) const = 0;
  virtual StorageResult<std::vector<VertexRow>> load_vertices() const = 0;
  virtual StorageResult<void> save_edge(const EdgeRow& edge) const = 0;
  virtual StorageResult<void> delete_edge(std::uint64_t id) const = 0;
  virtual StorageResult<std::vector<EdgeRow>> load_edges() const = 0;
  virtual StorageResult<void> save_graph_membership(std::string_view entity_type, std::uint64_t entity_id, std::string_view graph_name) const = 0;
  virtual StorageResult<void> delete_graph_membership(std::string_view entity_type, std::uint64_t entity_id, std::string_view graph_name) const = 0;
  virtual StorageResult<void> delete_graph_membership_for_graph(std::string_view graph_name) const = 0;
  virtual StorageResult<std::vector<GraphMembershipRow>> load_graph_memberships() const = 0;
  virtual StorageResult<void> purge_orphan_graph_entities() const = 0;
  virtual StorageResult<void> replace_named_graph(std::string_view name, const GraphSnapshot& snapshot) const = 0;
  virtual StorageResult<void> drop_named_graph_data(std::string_view name) const = 0;
  virtual StorageResult<void> save_analyzer(std::string_view name, std::string_view config_json) const = 0;
  virtual StorageResult<void> drop_analyzer(std::string_view name) const = 0;
  virtual StorageResult<std::vector<AnalyzerRow>> load_analyzers() const = 0;
  virtual StorageResult<void> save_table_field_analyzer(std::string_view table_name, std::string_view field, std::string_view phase, std::string_view analyzer_name) const = 0;
  virtual StorageResult<void> replace_table_field_analyzer(std::string_view table_name, std::string_view field, std::string_view phase, std::string_view analyzer_name) const = 0;
  virtual StorageResult<void> drop_table_field_analyzer_field(std::string_view table_name, std::string_view field) const = 0;
  virtual StorageResult<void> drop_table_field_analyzers(std::string_view table_name) const = 0;
  virtual StorageResult<std::vector<FieldAnalyzerRow>> load_table_field_analyzers() const = 0;
  virtual StorageResult<void> save_foreign_server(std::string_view name, std::string_view fdw_type, std::string_view options) const = 0;
  virtual StorageResult<void> drop_foreign_server(std::string_view name) const = 0;
  virtual StorageResult<std::vector<ForeignServerRow>> load_foreign_servers() const = 0;
  virtual StorageResult<void> save_foreign_table(const RelationIdentity& identity, std::string_view server_name, std::string_view columns_json, std::string_view options) const = 0;
  virtual StorageResult<void> drop_foreign_table(const RelationIdentity& identity) const = 0;
  virtual StorageResult<std::vector<ForeignTableRow>> load_foreign_tables() const = 0;
  virtual StorageResult<void> save_catalog_index(std::string_view name, std::string_view index_type, std::string_view table_name, std::string_view columns, std::string_view parameters) const = 0;
  virtual StorageResult<void> drop_catalog_index(std::string_view name) const = 0;
  virtual StorageResult<void> drop_catalog_indexes_for_table(std::string_view table_name) const = 0;
  virtual StorageResult<std::vector<CatalogIndexRow>> load_catalog_indexes() const = 0;
  virtual StorageResult<void> save_path_index(std::string_view key, std::string_view label_sequences) const = 0;
  virtual StorageResult<void> drop_path_index(std::string_view key) const = 0;
  virtual StorageResult<std::vector<PathIndexRow>> load_path_indexes() const = 0;
  virtual StorageResult<void> save_column_stats(const ColumnStatsInput& row) const = 0;
  virtual StorageResult<void> replace_column_stats(std::string_view table_name, const std::vector<ColumnStatsInput>& rows) const = 0;
  virtual StorageResult<std::vector<ColumnStatsRow>> load_column_stats(std::string_view table_name) const = 0;
  virtual StorageResult<void> delete_column_stats(std::string_view table_name) const = 0;
};

}  // namespace zoq_storage::catalog
