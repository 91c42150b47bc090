// Catalog indexes (B-tree value indexes, GIN and vector indexes): registration and removal in
// the registry and the catalog, with the value indexes of the affected tables kept in step and
// restored when a step fails.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {

bool is_btree(const CatalogIndexRow& row) {
  std::string t = row.index_type;
  for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == "btree";
}

std::vector<std::string> affected_tables(const CatalogIndexRow& row, const std::optional<CatalogIndexRow>& previous) {
  std::vector<std::string> out;
  if (is_btree(row)) out.push_back(row.table_name);
  if (previous && is_btree(*previous)) out.push_back(previous->table_name);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

StorageBackendError combined(const StorageBackendError& first, std::string_view what, const StorageBackendError& second) {
  return StorageBackendError::other(fmt::format("{}; restoring value indexes after the {} also failed: {}", first.display(),
                                                what, second.display()));
}

}  // namespace

StorageResult<void> Engine::refresh_value_indexes_for_table(const std::string& name) {
  if (!hooks.refresh_value_indexes_for_table) return {};
  return hooks.refresh_value_indexes_for_table(*this, name);
}

void Engine::restore_catalog_index_entry(std::string_view name, const std::optional<CatalogIndexRow>& previous) {
  durable_catalog.catalog_indexes.write([&](auto& m) {
    m.erase(std::string(name));
    if (previous) m[std::string(name)] = *previous;
  });
}

StorageResult<void> Engine::restore_catalog_index_tables(const CatalogIndexRow& row,
                                                         const std::optional<CatalogIndexRow>& previous) {
  for (const auto& table : affected_tables(row, previous)) {
    auto q = try_resolve_table_name(table);
    if (!q) return std::unexpected(std::move(q.error()));
    if (!*q) continue;
    if (auto r = refresh_value_indexes_for_table(**q); !r) return r;
  }
  return {};
}

StorageResult<void> Engine::try_register_catalog_index(std::string_view name, std::string_view index_type,
                                                       std::string_view table_name,
                                                       const std::vector<std::string>& columns,
                                                       const std::vector<std::pair<std::string, std::string>>& options) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<void> {
    if (auto r = e.synchronize_catalog_registries(); !r) return r;
    auto resolved = e.try_resolve_table_name(table_name);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    std::map<std::string, std::string> params;
    for (const auto& [k, v] : options) params[k] = v;
    CatalogIndexRow row{std::string(name), std::string(index_type),
                        resolved->value_or(std::string(table_name)), zoq_core::json::to_json(columns),
                        zoq_core::json::to_json(params)};
    auto previous = e.durable_catalog.catalog_indexes.write([&](auto& m) {
      std::optional<CatalogIndexRow> prev;
      if (auto it = m.find(row.name); it != m.end()) prev = it->second;
      m[row.name] = row;
      return prev;
    });
    auto undo = [&](const StorageBackendError& failure, std::string_view what) -> StorageBackendError {
      e.restore_catalog_index_entry(row.name, previous);
      if (auto r = e.restore_catalog_index_tables(row, previous); !r) return combined(failure, what, r.error());
      return failure;
    };
    for (const auto& table : affected_tables(row, previous)) {
      if (auto r = e.refresh_value_indexes_for_table(table); !r) return std::unexpected(undo(r.error(), "index build failure"));
    }
    if (auto r = e.storage.catalog->save_catalog_index(row.name, row.index_type, row.table_name, row.columns, row.parameters);
        !r) {
      return std::unexpected(undo(r.error(), "catalog write failure"));
    }
    e.note_table_catalog_changed();
    e.note_catalog_registry_changed();
    return {};
  });
}

StorageResult<std::optional<CatalogIndexRow>> Engine::try_drop_catalog_index(std::string_view name) {
  return with_implicit_storage_transaction([&](Engine& e) -> StorageResult<std::optional<CatalogIndexRow>> {
    if (auto r = e.synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
    auto row = e.durable_catalog.catalog_indexes.read([&](const auto& m) -> std::optional<CatalogIndexRow> {
      auto it = m.find(std::string(name));
      if (it == m.end()) return std::nullopt;
      return it->second;
    });
    if (!row) return std::optional<CatalogIndexRow>{};
    e.durable_catalog.catalog_indexes.write([&](auto& m) { m.erase(row->name); });
    auto put_back = [&](const StorageBackendError& failure, std::string_view what) -> StorageBackendError {
      e.durable_catalog.catalog_indexes.write([&](auto& m) { m[row->name] = *row; });
      if (is_btree(*row)) {
        if (auto r = e.refresh_value_indexes_for_table(row->table_name); !r) return combined(failure, what, r.error());
      }
      return failure;
    };
    if (is_btree(*row)) {
      if (auto r = e.refresh_value_indexes_for_table(row->table_name); !r) {
        return std::unexpected(put_back(r.error(), "index drop failure"));
      }
    }
    if (auto r = e.storage.catalog->drop_catalog_index(row->name); !r) {
      return std::unexpected(put_back(r.error(), "catalog delete failure"));
    }
    e.note_table_catalog_changed();
    e.note_catalog_registry_changed();
    return row;
  });
}

StorageResult<std::optional<CatalogIndexRow>> Engine::catalog_index(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  return durable_catalog.catalog_indexes.read([&](const auto& m) -> std::optional<CatalogIndexRow> {
    auto it = m.find(std::string(name));
    if (it == m.end()) return std::nullopt;
    return it->second;
  });
}

StorageResult<bool> Engine::has_catalog_index(std::string_view name) {
  auto row = catalog_index(name);
  if (!row) return std::unexpected(std::move(row.error()));
  return row->has_value();
}

}  // namespace zoq_engine
