// Registration of foreign servers and foreign tables: checked, stored in the catalog and
// added to the registries.
#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {

std::map<std::string, std::string> options_map(const std::vector<std::pair<std::string, std::string>>& options) {
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : options) out[k] = v;  // a later value wins
  return out;
}

bool accepted_fdw_type(std::string_view t) { return t == "arrow_fdw" || t == "duckdb_fdw" || t == "memory_fdw"; }

}  // namespace

MessageResult<void> Engine::register_foreign_server(std::string_view name, std::string_view fdw_type,
                                                    const std::vector<std::pair<std::string, std::string>>& options,
                                                    bool if_not_exists) {
  return with_implicit_mapped_transaction(
      [&](Engine& e) -> MessageResult<void> {
        if (auto r = e.synchronize_catalog_registries(); !r) {
          return std::unexpected(fmt::format("refresh FDW catalog: {}", r.error().display()));
        }
        bool inserted = false;
        auto r = e.durable_catalog.foreign_servers.write([&](auto& servers) -> MessageResult<void> {
          if (servers.contains(std::string(name))) {
            if (if_not_exists) return {};
            return std::unexpected(fmt::format("Foreign server `{}` already exists", name));
          }
          if (!accepted_fdw_type(fdw_type)) return std::unexpected(fmt::format("Unsupported FDW type: `{}`", fdw_type));
          ForeignServer server{std::string(name), std::string(fdw_type), options_map(options)};
          const std::string json = zoq_core::json::to_json(server.options);
          if (auto r = e.storage.catalog->save_foreign_server(name, fdw_type, json); !r) {
            return std::unexpected(fmt::format("persist foreign server `{}`: {}", name, r.error().display()));
          }
          servers[server.name] = std::move(server);
          inserted = true;
          return {};
        });
        if (!r) return r;
        if (inserted) e.note_catalog_registry_changed();
        return {};
      },
      [](std::string m) { return m; });
}

MessageResult<void> Engine::register_foreign_table(std::string_view name, std::string_view server_name,
                                                   const std::vector<zoq_sql::ast::ColumnDef>& columns,
                                                   const std::vector<std::pair<std::string, std::string>>& options,
                                                   bool if_not_exists) {
  return with_implicit_mapped_transaction(
      [&](Engine& e) -> MessageResult<void> {
        if (auto r = e.synchronize_catalog_registries(); !r) {
          return std::unexpected(fmt::format("refresh FDW catalog: {}", r.error().display()));
        }
        auto q = e.try_relation_name_for_create(name);
        if (!q) return std::unexpected(std::move(q.error()));
        auto identity = RelationIdentity::from_legacy_name(*q);
        if (!identity) return std::unexpected(std::move(identity.error()));
        auto kind = e.relation_kind_at(*q);
        if (!kind) return std::unexpected(fmt::format("resolve relation `{}`: {}", *q, kind.error().display()));
        if (*kind && **kind != kKindForeignTable) return std::unexpected(fmt::format("Relation `{}` already exists as {}", *q, **kind));
        bool inserted = false;
        auto r = e.durable_catalog.foreign_tables.write([&](auto& tables) -> MessageResult<void> {
          if (tables.contains(*identity)) {
            if (if_not_exists) return {};
            return std::unexpected(fmt::format("Foreign table `{}` already exists", *q));
          }
          const bool server_known =
              e.durable_catalog.foreign_servers.read([&](const auto& s) { return s.contains(std::string(server_name)); });
          if (!server_known) return std::unexpected(fmt::format("Foreign server `{}` does not exist", server_name));
          ForeignTable table{*q, std::string(server_name), columns, options_map(options)};
          auto columns_json = zoq_sql::ast::write_stored_column_list(columns);
          if (!columns_json) {
            return std::unexpected(fmt::format("serialize foreign table `{}` columns: {}", *q, columns_json.error().display()));
          }
          const std::string options_json = zoq_core::json::to_json(table.options);
          if (auto saved = e.storage.catalog->save_foreign_table(*identity, server_name, *columns_json, options_json); !saved) {
            return std::unexpected(fmt::format("persist foreign table `{}`: {}", *q, saved.error().display()));
          }
          tables[*identity] = std::move(table);
          inserted = true;
          return {};
        });
        if (!r) return r;
        if (inserted) e.note_catalog_registry_changed();
        return {};
      },
      [](std::string m) { return m; });
}

}  // namespace zoq_engine
