// Building the in-memory state of one stored table, and reading its stored statistics.
#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-core/types/value_json.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {
StorageBackendError json_error(const zoq_core::json::JsonError& e) {
  return StorageBackendError::serialization(e.display(), e.cause);
}
}  // namespace

StorageResult<std::optional<Value>> Engine::decode_column_stat_value(const std::optional<std::string>& text) {
  if (!text) return std::optional<Value>{};
  auto v = zoq_core::types::value::value_from_json(*text);
  if (!v) return std::unexpected(json_error(v.error()));
  if (v->is_null()) return std::optional<Value>{};
  return std::optional<Value>(std::move(*v));
}

StorageResult<std::map<std::string, ColumnStats>> Engine::load_column_stats_from_catalog(
    const zoq_storage::catalog::CatalogFacade& catalog, const std::string& qualified_name) {
  auto rows = catalog.load_column_stats(qualified_name);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::map<std::string, ColumnStats> out;
  for (auto& row : *rows) {
    if (row.distinct_count < 0) {
      return std::unexpected(StorageBackendError::other(fmt::format("negative distinct_count for column `{}`", row.column_name)));
    }
    if (row.null_count < 0) {
      return std::unexpected(StorageBackendError::other(fmt::format("negative null_count for column `{}`", row.column_name)));
    }
    auto min = decode_column_stat_value(row.min_value);
    if (!min) return std::unexpected(std::move(min.error()));
    auto max = decode_column_stat_value(row.max_value);
    if (!max) return std::unexpected(std::move(max.error()));
    if (row.row_count < 0) {
      return std::unexpected(StorageBackendError::other(fmt::format("negative row_count for column `{}`", row.column_name)));
    }
    auto histogram = zoq_core::types::value::values_from_json(row.histogram);
    if (!histogram) return std::unexpected(json_error(histogram.error()));
    auto mcv = zoq_core::types::value::values_from_json(row.mcv_values);
    if (!mcv) return std::unexpected(json_error(mcv.error()));
    auto freqs = zoq_core::json::from_json<std::vector<double>>(row.mcv_frequencies);
    if (!freqs) return std::unexpected(json_error(freqs.error()));
    ColumnStats stats;
    stats.distinct_count = static_cast<std::uint64_t>(row.distinct_count);
    stats.null_count = static_cast<std::uint64_t>(row.null_count);
    stats.min_value = std::move(*min);
    stats.max_value = std::move(*max);
    stats.row_count = static_cast<std::uint64_t>(row.row_count);
    stats.histogram = std::move(*histogram);
    stats.mcv_values = std::move(*mcv);
    stats.mcv_frequencies = std::move(*freqs);
    out[row.column_name] = std::move(stats);
  }
  return out;
}

StorageResult<TableRef> Engine::load_session_table(const zoq_storage::catalog::CatalogFacade& catalog,
                                                   const zoq_storage::backend::PersistentStorageBackend& backend,
                                                   TableSchema schema) {
  const std::string q = schema.identity.qualified_name();
  if (!schema.analyzer.empty()) {
    if (auto a = zoq_core::json::parse(schema.analyzer); !a) return std::unexpected(json_error(a.error()));
  }
  auto store = backend.document_store(q);
  auto columns = zoq_sql::ast::read_stored_column_list(schema.columns);
  if (!columns) return std::unexpected(json_error(columns.error()));
  auto constraints = zoq_sql::ast::read_stored_constraint_set(schema.constraints);
  if (!constraints) return std::unexpected(json_error(constraints.error()));
  auto stats = load_column_stats_from_catalog(catalog, q);
  if (!stats) return std::unexpected(std::move(stats.error()));
  auto max_id = store->max_doc_id();
  if (!max_id) return std::unexpected(std::move(max_id.error()));

  auto table = std::make_shared<TableState>();
  table->document_store.replace(std::move(store));
  std::map<std::string, VectorFieldSlot> vectors;
  for (const auto& v : schema.vector_fields) vectors[v.field] = VectorFieldSlot{v.dimensions};
  table->vector_indexes.replace(std::move(vectors));
  table->fts_fields.replace(std::move(schema.fts_fields));
  const bool has_columns = !columns->empty();
  table->columns.replace(std::move(*columns));
  table->key_constraints.replace(std::move(constraints->key_constraints));
  table->foreign_keys.replace(std::move(constraints->foreign_keys));
  table->checks.replace(std::move(constraints->checks));
  table->analyzer.replace(std::move(schema.analyzer));
  const bool no_stats = stats->empty();
  table->column_stats.replace(std::move(*stats));
  table->next_doc_id = static_cast<DocIdCounter>(*max_id) + 1;
  table->doc_count.store(0);
  table->doc_count_dirty.store(true);
  table->column_stats_dirty.store(no_stats && has_columns);
  return table;
}

}  // namespace zoq_engine
