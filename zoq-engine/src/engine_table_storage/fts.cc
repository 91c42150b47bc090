// Full-text fields of a table: making a field full-text (optionally with a named analyzer for
// indexing and search) and dropping it, with the table re-indexed and its schema saved.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {

MessageResult<std::pair<std::string, TableRef>> resolve(Engine& e, std::string_view table, bool by_qualified_name) {
  auto q = e.try_resolve_table_name(table);
  if (!q) return std::unexpected(fmt::format("resolve table `{}`: {}", table, q.error().display()));
  if (!*q) return std::unexpected(fmt::format("unknown table `{}`", table));
  const std::string named = by_qualified_name ? **q : std::string(table);
  auto t = e.try_table(named);
  if (!t) return std::unexpected(fmt::format("resolve table `{}`: {}", named, t.error().display()));
  if (!*t) return std::unexpected(fmt::format("unknown table `{}`", named));
  return std::pair(std::move(**q), std::move(*t));
}

MessageResult<void> resolve_analyzer(Engine& e, std::string_view name) {
  if (e.hooks.resolve_analyzer) return e.hooks.resolve_analyzer(e, name);
  std::string trimmed(name);
  trimmed.erase(0, trimmed.find_first_not_of(" \t\n\r"));
  trimmed.erase(trimmed.find_last_not_of(" \t\n\r") + 1);
  if (e.durable_catalog.analyzers.read([&](const auto& m) { return m.contains(trimmed); })) return {};
  return std::unexpected(fmt::format("analyzer `{}` is not registered", name));
}

MessageResult<void> rebuild(Engine& e, const std::string& q, TableState& t) {
  if (!e.hooks.rebuild_fts_index) return {};
  return e.hooks.rebuild_fts_index(e, q, t);
}

}  // namespace

MessageResult<void> Engine::add_fts_field_with_analyzer(std::string_view table, std::string field,
                                                        std::optional<std::string> analyzer) {
  return with_implicit_mapped_transaction(
      [&](Engine& e) -> MessageResult<void> {
        auto found = resolve(e, table, false);
        if (!found) return std::unexpected(std::move(found.error()));
        auto& [q, t] = *found;
        if (analyzer) {
          if (auto r = resolve_analyzer(e, *analyzer); !r) return r;
          e.durable_catalog.table_field_analyzers.write([&](auto& m) { m[{q, field}] = {*analyzer, "both"}; });
          if (auto r = e.storage.catalog->replace_table_field_analyzer(q, field, "both", *analyzer); !r) {
            return std::unexpected(fmt::format("persist FTS analyzer: {}", r.error().display()));
          }
        }
        t->fts_fields.write([&](auto& fields) {
          if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
        });
        if (auto r = rebuild(e, q, *t); !r) return r;
        if (auto r = e.try_save_table_schema(q, *t); !r) {
          return std::unexpected(fmt::format("persist FTS schema `{}`: {}", q, r.error().display()));
        }
        return {};
      },
      [](std::string m) { return m; });
}

MessageResult<void> Engine::drop_fts_field(std::string_view table, std::string_view field) {
  return with_implicit_mapped_transaction(
      [&](Engine& e) -> MessageResult<void> {
        auto found = resolve(e, table, true);
        if (!found) return std::unexpected(std::move(found.error()));
        auto& [q, t] = *found;
        const std::string f(field);
        const bool present = t->fts_fields.read([&](const auto& fields) {
          return std::find(fields.begin(), fields.end(), f) != fields.end();
        });
        if (!present) return std::unexpected(fmt::format("field `{}`.`{}` is not registered in the physical FTS index", q, f));
        t->fts_fields.write([&](auto& fields) { std::erase(fields, f); });
        if (auto r = rebuild(e, q, *t); !r) return std::unexpected(fmt::format("rebuild FTS index for `{}`: {}", q, r.error()));
        if (auto r = e.storage.catalog->drop_table_field_analyzer_field(q, f); !r) {
          return std::unexpected(fmt::format("drop persisted FTS analyzer `{}`.`{}`: {}", q, f, r.error().display()));
        }
        e.durable_catalog.table_field_analyzers.write([&](auto& m) { m.erase({q, f}); });
        if (auto r = e.try_save_table_schema(q, *t); !r) {
          return std::unexpected(fmt::format("persist FTS schema `{}`: {}", q, r.error().display()));
        }
        e.note_catalog_registry_changed();
        return {};
      },
      [](std::string m) { return m; });
}

}  // namespace zoq_engine
