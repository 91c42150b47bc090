// Schemas: CREATE SCHEMA, the checks before DROP SCHEMA, the removal, and the listings of
// schemas, sequences and catalog indexes.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

StorageResult<bool> Engine::register_schema(std::string_view name, bool if_not_exists) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    if (auto r = e.synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
    if (name.empty()) return std::unexpected(StorageBackendError::other(fmt::format("invalid schema name `{}`", name)));
    if (name == "pg_catalog" || name == "information_schema") {
      return std::unexpected(StorageBackendError::other(fmt::format("schema name `{}` is reserved", name)));
    }
    auto created = e.durable_catalog.schemas.write([&](auto& schemas) -> StorageResult<bool> {
      if (schemas.contains(std::string(name))) {
        if (if_not_exists) return false;
        return std::unexpected(StorageBackendError::other(fmt::format("schema `{}` already exists", name)));
      }
      if (auto r = e.storage.catalog->save_schema(name); !r) return std::unexpected(std::move(r.error()));
      schemas.insert(std::string(name));
      return true;
    });
    if (created && *created) e.note_catalog_registry_changed();
    return created;
  });
}

StorageResult<bool> Engine::preflight_drop_schema(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  if (name == "information_schema" || name == "pg_catalog" || name == "public") {
    return std::unexpected(StorageBackendError::other(fmt::format("schema `{}` cannot be dropped", name)));
  }
  const std::string schema(name);
  if (!durable_catalog.schemas.read([&](const auto& s) { return s.contains(schema); })) return false;
  auto in_schema = [&](const auto& map) {
    return std::any_of(map.begin(), map.end(), [&](const auto& kv) { return kv.first.schema == schema; });
  };
  bool busy = storage.tables.read(in_schema) || durable_catalog.views.read(in_schema) ||
              durable_catalog.sequences.read(in_schema) || durable_catalog.foreign_tables.read(in_schema);
  if (!busy) {
    busy = durable_catalog.user_functions.read([&](const auto& m) {
      return std::any_of(m.begin(), m.end(), [&](const auto& kv) {
        auto id = RelationIdentity::from_legacy_name(kv.first);
        return !id || id->schema == schema;
      });
    });
  }
  if (busy) return std::unexpected(StorageBackendError::other(fmt::format("schema `{}` is not empty", name)));
  return true;
}

StorageResult<bool> Engine::drop_schema(std::string_view name) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<bool> {
    auto ok = e.preflight_drop_schema(name);
    if (!ok || !*ok) return ok;
    auto removed = e.durable_catalog.schemas.write([&](auto& schemas) -> StorageResult<bool> {
      if (auto r = e.storage.catalog->drop_schema(name); !r) return std::unexpected(std::move(r.error()));
      return schemas.erase(std::string(name)) > 0;
    });
    if (removed && *removed) e.note_catalog_registry_changed();
    return removed;
  });
}

StorageResult<std::vector<std::string>> Engine::list_schemas() {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  auto set = durable_catalog.schemas.copy();
  return std::vector<std::string>(set.begin(), set.end());
}

StorageResult<std::vector<std::string>> Engine::list_sequences() {
  if (auto r = refresh_sequences_from_catalog(); !r) return std::unexpected(std::move(r.error()));
  auto names = durable_catalog.sequences.read([](const auto& m) {
    std::vector<std::string> out;
    for (const auto& [id, st] : m) out.push_back(id.qualified_name());
    return out;
  });
  std::sort(names.begin(), names.end());
  return names;
}

StorageResult<std::vector<CatalogIndexRow>> Engine::list_catalog_indexes() {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  auto rows = durable_catalog.catalog_indexes.read([](const auto& m) {
    std::vector<CatalogIndexRow> out;
    for (const auto& [name, row] : m) out.push_back(row);
    return out;
  });
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return rows;
}

}  // namespace zoq_engine
