// Restoring the durable catalog's registries (schemas, sequences, routines, analyzers, foreign
// servers and tables, views, catalog and path indexes) into the engine's in-memory mirror.
#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-engine/engine.h"
#include "zoq-sql/ast/routine_definitions.h"

namespace zoq_engine {

namespace {

StorageBackendError json_error(const zoq_core::json::JsonError& e) {
  return StorageBackendError::serialization(e.display(), e.cause);
}

StorageResult<std::map<std::string, std::string>> decode_options(const std::string& text) {
  if (text.empty()) return std::map<std::string, std::string>{};
  auto m = zoq_core::json::from_json<std::map<std::string, std::string>>(text);
  if (!m) return std::unexpected(json_error(m.error()));
  return std::move(*m);
}

}  // namespace

StorageResult<void> Engine::restore_schemas_from_catalog() {
  auto names = storage.catalog->load_schemas();
  if (!names) return std::unexpected(std::move(names.error()));
  bool has_public = false;
  for (const auto& name : *names) {
    if (name.empty()) return std::unexpected(StorageBackendError::other(fmt::format("invalid schema name `{}`", name)));
    if (name == "pg_catalog" || name == "information_schema") {
      return std::unexpected(StorageBackendError::other(fmt::format("schema name `{}` is reserved", name)));
    }
    if (name == "public") has_public = true;
  }
  if (!has_public) return std::unexpected(StorageBackendError::other("catalog is missing required schema `public`"));
  durable_catalog.schemas.replace(std::set<std::string>(names->begin(), names->end()));
  return {};
}

StorageResult<void> Engine::restore_engine_registries_from_catalog() {
  const auto& cat = *storage.catalog;
  // Sequences, replaced whole.
  if (auto r = refresh_sequences_from_catalog(); !r) return r;

  if (auto r = restore_sql_functions_from_metadata(cat); !r) return r;

  auto analyzers = cat.load_analyzers();
  if (!analyzers) return std::unexpected(std::move(analyzers.error()));
  for (auto& a : *analyzers) {
    durable_catalog.analyzers.write([&](auto& m) { m[a.name] = a.config_json; });
  }

  auto field_analyzers = cat.load_table_field_analyzers();
  if (!field_analyzers) return std::unexpected(std::move(field_analyzers.error()));
  for (auto& row : *field_analyzers) {
    auto table = try_table(row.table_name);
    if (!table) return std::unexpected(std::move(table.error()));
    if (!*table) {
      return std::unexpected(
          StorageBackendError::other(fmt::format("table-field analyzer references missing table `{}`", row.table_name)));
    }
    durable_catalog.table_field_analyzers.write(
        [&](auto& m) { m[{row.table_name, row.field}] = {row.analyzer_name, row.phase}; });
  }

  auto servers = cat.load_foreign_servers();
  if (!servers) return std::unexpected(std::move(servers.error()));
  for (auto& row : *servers) {
    auto options = decode_options(row.options);
    if (!options) return std::unexpected(std::move(options.error()));
    durable_catalog.foreign_servers.write(
        [&](auto& m) { m[row.name] = ForeignServer{row.name, row.fdw_type, std::move(*options)}; });
  }

  auto foreign_tables = cat.load_foreign_tables();
  if (!foreign_tables) return std::unexpected(std::move(foreign_tables.error()));
  for (auto& row : *foreign_tables) {
    RelationIdentity identity{row.schema_name, row.relation_name};
    const std::string q = identity.qualified_name();
    const bool server_known = durable_catalog.foreign_servers.read([&](const auto& m) { return m.contains(row.server_name); });
    if (!server_known) {
      return std::unexpected(StorageBackendError::other(
          fmt::format("foreign table `{}` references missing server `{}`", q, row.server_name)));
    }
    auto columns = zoq_sql::ast::read_stored_column_list(row.columns_json);
    if (!columns) return std::unexpected(json_error(columns.error()));
    auto options = decode_options(row.options);
    if (!options) return std::unexpected(std::move(options.error()));
    durable_catalog.foreign_tables.write(
        [&](auto& m) { m[identity] = ForeignTable{q, row.server_name, std::move(*columns), std::move(*options)}; });
  }

  if (auto r = restore_views_from_catalog(cat); !r) return r;

  if (auto r = restore_catalog_indexes_from_catalog(); !r) return r;
  return restore_path_indexes_from_catalog();
}

StorageResult<void> Engine::restore_catalog_indexes_from_catalog() {
  auto rows = storage.catalog->load_catalog_indexes();
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& row : *rows) {
    auto resolved = try_resolve_table_name(row.table_name);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    if (!*resolved) {
      return std::unexpected(StorageBackendError::other(
          fmt::format("catalog index `{}` references missing table `{}`", row.name, row.table_name)));
    }
    durable_catalog.catalog_indexes.write([&](auto& m) { m[row.name] = row; });
    auto columns = zoq_core::json::from_json<std::vector<std::string>>(row.columns);
    if (!columns) return std::unexpected(json_error(columns.error()));
    if (auto options = decode_options(row.parameters); !options) return std::unexpected(std::move(options.error()));
    std::string method = row.index_type;
    for (auto& ch : method) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (method == "gin") {
      auto table = try_table(row.table_name);
      if (!table) {
        return std::unexpected(
            StorageBackendError::other(fmt::format("resolve table `{}`: {}", row.table_name, table.error().display())));
      }
      if (!*table) return std::unexpected(StorageBackendError::other(fmt::format("unknown table `{}`", row.table_name)));
      for (const auto& column : *columns) {
        (*table)->fts_fields.write([&](auto& fields) {
          if (std::find(fields.begin(), fields.end(), column) == fields.end()) fields.push_back(column);
        });
      }
    }
    if (method == "hnsw" || method == "ivf") {
      // The physical index (and its parameter checks) comes with the vector index store; the
      // column must still be a vector column of an existing table.
      for (const auto& column : *columns) {
        auto ty = column_type(row.table_name, column);
        if (!ty) return std::unexpected(std::move(ty.error()));
        if (!*ty || !std::holds_alternative<zoq_sql::ast::ColumnType::Vector>((*ty)->node)) {
          return std::unexpected(StorageBackendError::other(fmt::format(
              "vector index `{}` references missing or non-vector column `{}`.`{}`", row.name, row.table_name, column)));
        }
      }
    }
  }
  return {};
}

StorageResult<void> Engine::restore_path_indexes_from_catalog() {
  auto rows = storage.catalog->load_path_indexes();
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (auto& row : *rows) {
    auto paths = zoq_core::json::from_json<std::vector<std::vector<std::string>>>(row.label_sequences);
    if (!paths) return std::unexpected(json_error(paths.error()));
    const auto sep = row.key.find("::");
    if (sep == std::string::npos || sep == 0 || sep + 2 >= row.key.size()) {
      return std::unexpected(StorageBackendError::other(fmt::format("invalid path-index key `{}`", row.key)));
    }
    const std::string graph = row.key.substr(0, sep);
    const bool known = durable_catalog.named_graphs.read([&](const auto& m) { return m.contains(graph); });
    if (!known) {
      return std::unexpected(
          StorageBackendError::other(fmt::format("path index `{}` references missing graph `{}`", row.key, graph)));
    }
    durable_catalog.path_indexes.write([&](auto& m) { m[row.key] = row.label_sequences; });
  }
  return {};
}

}  // namespace zoq_engine
