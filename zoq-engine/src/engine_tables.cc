// Table creation, the whole-row schema save that ends every change of a table's shape, table
// listing and DROP TABLE with its foreign-key check.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_storage::catalog::VectorFieldSchema;

namespace {

StorageBackendError json_error(const zoq_core::json::JsonError& e) {
  return StorageBackendError::serialization(e.display(), e.cause);
}

// Whether a stored relation reference denotes the identity: a qualified reference by schema
// and name, an unqualified one by name whatever the schema; an unreadable one always.
bool stored_relation_reference_matches(std::string_view reference, const RelationIdentity& id) {
  auto parsed = RelationIdentity::parse_reference(reference);
  if (!parsed) return true;
  if (parsed->schema) return *parsed->schema == id.schema && parsed->name == id.name;
  return parsed->name == id.name;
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

StorageResult<bool> Engine::try_persist_table_schema(std::string_view name) {
  auto q = try_resolve_table_name(name);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return std::unexpected(StorageBackendError::other(fmt::format("table `{}` does not exist", name)));
  auto table = try_table(**q);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!*table) return std::unexpected(StorageBackendError::other(fmt::format("table `{}` does not exist", **q)));
  if (auto r = try_save_table_schema(**q, **table); !r) return std::unexpected(std::move(r.error()));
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

StorageResult<std::vector<std::string>> Engine::table_names() {
  if (auto r = synchronize_table_catalog(); !r) return std::unexpected(std::move(r.error()));
  return storage.tables.read([](const auto& m) {
    std::vector<std::string> out;
    for (const auto& [id, t] : m) out.push_back(id.qualified_name());
    return out;
  });
}

StorageResult<bool> Engine::drop_table(std::string_view name) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    auto kind = e.try_resolve_relation_kind(name);
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (!*kind) return false;
    const auto& [q, k] = **kind;
    if (k != kKindTable) {
      return std::unexpected(
          StorageBackendError::other(fmt::format("DROP TABLE: relation `{}` is a {}, not a table", q, k)));
    }
    auto identity = RelationIdentity::from_legacy_name(q);
    if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));

    // A table that other tables' foreign keys still reference is not dropped.
    auto tables = e.storage.tables.copy();
    std::vector<std::string> referrers;
    for (const auto& [other_id, other] : tables) {
      if (other_id == *identity) continue;
      bool refers = other->foreign_keys.read([&](const auto& fks) {
        return std::any_of(fks.begin(), fks.end(),
                           [&](const auto& fk) { return stored_relation_reference_matches(fk.ref_table, *identity); });
      });
      refers = refers || other->columns.read([&](const auto& cols) {
        return std::any_of(cols.begin(), cols.end(), [&](const auto& c) {
          return c.references && stored_relation_reference_matches(c.references->table, *identity);
        });
      });
      if (refers) referrers.push_back(other_id.qualified_name());
    }
    if (!referrers.empty()) {
      std::string listed;
      for (const auto& r : referrers) listed += (listed.empty() ? "" : "`, `") + r;
      return std::unexpected(StorageBackendError::other(
          fmt::format("DROP TABLE rejected: still referenced by foreign key(s) on `{}`; use CASCADE", listed)));
    }

    if (auto r = e.storage.catalog->drop_table_and_data(q); !r) return std::unexpected(std::move(r.error()));
    e.note_table_catalog_changed();
    e.storage.tables.write([&](auto& m) { m.erase(*identity); });
    e.durable_catalog.table_field_analyzers.write([&](auto& m) {
      std::erase_if(m, [&](const auto& kv) { return kv.first.first == q; });
    });
    e.durable_catalog.catalog_indexes.write([&](auto& m) {
      std::erase_if(m, [&](const auto& kv) { return kv.second.table_name == q; });
    });
    return true;
  });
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
