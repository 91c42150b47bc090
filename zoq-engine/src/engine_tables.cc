// Table creation, the whole-row schema save that ends every change of a table's shape, and
// the cached document count.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_storage::catalog::VectorFieldSchema;

namespace {

StorageBackendError json_error(const zoq_core::json::JsonError& e) {
  return StorageBackendError::serialization(e.display(), e.cause);
}

}  // namespace

StorageResult<void> Engine::create_table(std::string_view name, std::string analyzer_json,
                                         std::vector<std::string> fts_fields) {
  return with_implicit_storage_transaction(
      [&](Engine& e) { return e.create_table_inner(name, std::move(analyzer_json), std::move(fts_fields)); });
}

StorageResult<void> Engine::create_table_inner(std::string_view name, std::string analyzer_json,
                                               std::vector<std::string> fts_fields) {
  auto q = try_relation_name_for_create(name);
  if (!q) return std::unexpected(StorageBackendError::other(std::move(q.error())));
  auto identity = RelationIdentity::from_legacy_name(*q);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  auto kind = relation_kind_at(*q);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind) return std::unexpected(StorageBackendError::other(fmt::format("relation `{}` already exists as {}", *q, **kind)));
  auto table = std::make_shared<TableState>();
  table->document_store.replace(storage.backend->document_store(*q));
  table->fts_fields.replace(std::move(fts_fields));
  table->analyzer.replace(std::move(analyzer_json));
  if (auto r = try_save_table_schema(*q, *table); !r) return r;
  storage.tables.write([&](auto& m) { m[*identity] = std::move(table); });
  return {};
}

StorageResult<std::pair<std::string, TableRef>> Engine::try_existing_table(std::string_view name,
                                                                           std::string_view missing_format) {
  auto q = try_resolve_table_name(name);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return std::unexpected(StorageBackendError::other(fmt::format(fmt::runtime(missing_format), name)));
  auto table = try_table(**q);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!*table) return std::unexpected(StorageBackendError::other(fmt::format(fmt::runtime(missing_format), **q)));
  return std::pair(std::move(**q), std::move(*table));
}

StorageResult<bool> Engine::try_persist_table_schema(std::string_view name) {
  auto found = try_existing_table(name);
  if (!found) return std::unexpected(std::move(found.error()));
  if (auto r = try_save_table_schema(found->first, *found->second); !r) return std::unexpected(std::move(r.error()));
  return true;
}

StorageResult<void> Engine::try_save_table_schema(const std::string& qualified_name, const TableState& table) {
  return try_save_table_schema_with_columns(qualified_name, table, table.columns.copy());
}

StorageResult<void> Engine::try_save_table_schema_with_columns(const std::string& qualified_name,
                                                               const TableState& table,
                                                               const std::vector<zoq_sql::ast::ColumnDef>& columns) {
  zoq_sql::ast::TableConstraintSet set;
  {
    std::shared_lock checks(table.checks.mutex());
    std::shared_lock fks(table.foreign_keys.mutex());
    std::shared_lock keys(table.key_constraints.mutex());
    set.checks = table.checks.unsafe_value();
    set.foreign_keys = table.foreign_keys.unsafe_value();
    set.key_constraints = table.key_constraints.unsafe_value();
  }
  return try_save_table_schema_with_components(qualified_name, table, columns, set);
}

StorageResult<void> Engine::try_save_table_schema_with_components(const std::string& qualified_name,
                                                                  const TableState& table,
                                                                  const std::vector<zoq_sql::ast::ColumnDef>& columns,
                                                                  const zoq_sql::ast::TableConstraintSet& constraints) {
  TableSchema schema;
  schema.analyzer = table.analyzer.copy();
  schema.vector_fields = table.vector_indexes.read([](const auto& m) {
    std::vector<VectorFieldSchema> out;
    for (const auto& [field, slot] : m) out.push_back(VectorFieldSchema{field, slot.dimensions});
    return out;
  });
  auto columns_json = zoq_sql::ast::write_stored_column_list(columns);
  if (!columns_json) return std::unexpected(json_error(columns_json.error()));
  auto constraints_json = zoq_sql::ast::write_stored_constraint_set(constraints);
  if (!constraints_json) return std::unexpected(json_error(constraints_json.error()));
  auto identity = RelationIdentity::from_legacy_name(qualified_name);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  schema.identity = std::move(*identity);
  schema.fts_fields = table.fts_fields_copy();
  schema.columns = std::move(*columns_json);
  schema.constraints = std::move(*constraints_json);
  if (auto r = storage.catalog->save_table(schema); !r) return r;
  note_table_catalog_changed();
  return {};
}

SQLResult<std::uint64_t> Engine::table_doc_count(std::string_view name) {
  auto table = require_table(name);
  if (!table) return std::unexpected(std::move(table.error()));
  auto& t = **table;
  if (!t.doc_count_dirty.load(std::memory_order_acquire)) return t.doc_count.load(std::memory_order_acquire);
  auto n = t.document_store.read([](const auto& store) { return store->len(); });
  if (!n) return std::unexpected(SQLError::internal(fmt::format("read document count: {}", n.error().display())));
  t.doc_count.store(*n, std::memory_order_release);
  t.doc_count_dirty.store(false, std::memory_order_release);
  return static_cast<std::uint64_t>(*n);
}

}  // namespace zoq_engine
