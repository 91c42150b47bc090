// Views: stored, already bound query plans keyed by relation identity; created, dropped after
// a dependency check, listed, looked up along the search path, and restored from the catalog.
// The plan model binds and serialises plans through the view-plan seam.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

SQLResult<void> Engine::register_view_plan(std::string_view name, std::shared_ptr<const PlanHandle> lowered) {
  return with_implicit_transaction([&](Engine& e) -> SQLResult<void> {
    const auto& vp = e.hooks.view_plans;
    if (auto r = e.synchronize_catalog_registries(); !r) {
      return std::unexpected(SQLError::internal(fmt::format("refresh view catalog: {}", r.error().display())));
    }
    auto q = e.try_relation_name_for_create(name);
    if (!q) return std::unexpected(SQLError::unsupported(q.error()));
    auto identity = RelationIdentity::from_legacy_name(*q);
    if (!identity) return std::unexpected(SQLError::internal(fmt::format("invalid canonical view name: {}", identity.error())));
    auto kind = e.relation_kind_at(*q);
    if (!kind) return std::unexpected(SQLError::internal(fmt::format("resolve relation `{}`: {}", *q, kind.error().display())));
    if (*kind && **kind != kKindView) {
      return std::unexpected(SQLError::unsupported(fmt::format("relation `{}` already exists as {}", *q, **kind)));
    }
    if (!vp.bind_for_create || !vp.to_json || !lowered) {
      return std::unexpected(SQLError::unsupported("CREATE VIEW requires the query planner"));
    }
    auto bound = vp.bind_for_create(e, *lowered);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto stored = e.durable_catalog.views.write([&](auto& views) -> SQLResult<void> {
      auto json = vp.to_json(**bound);
      if (!json) return std::unexpected(SQLError::internal(fmt::format("serialize view `{}`: {}", *q, json.error().to_string())));
      if (auto r = e.storage.catalog->save_view(zoq_storage::catalog::ViewRow{*identity, *json}); !r) {
        return std::unexpected(SQLError::internal(fmt::format("persist view `{}`: {}", *q, r.error().display())));
      }
      views[*identity] = ViewDefinition{std::move(*json), std::move(*bound)};
      return {};
    });
    if (!stored) return stored;
    e.note_catalog_registry_changed();
    return {};
  });
}

SQLResult<void> Engine::drop_views(const std::vector<std::string>& names) {
  return with_implicit_transaction([&](Engine& e) -> SQLResult<void> {
    const std::set<std::string> dropping(names.begin(), names.end());
    for (const auto& name : names) {
      auto dependents = e.views_depending_on_relation(name);
      if (!dependents) {
        return std::unexpected(SQLError::internal(fmt::format("inspect view dependencies: {}", dependents.error().display())));
      }
      std::string remaining;
      for (const auto& d : *dependents) {
        if (!dropping.contains(d)) remaining += (remaining.empty() ? "" : "`, `") + d;
      }
      if (!remaining.empty()) {
        return std::unexpected(
            SQLError::unsupported(fmt::format("DROP VIEW `{}` rejected: dependent view(s) `{}` still reference it", name, remaining)));
      }
    }
    for (const auto& name : names) {
      auto identity = RelationIdentity::from_legacy_name(name);
      if (!identity) return std::unexpected(SQLError::internal(fmt::format("invalid canonical view name: {}", identity.error())));
      auto removed = e.durable_catalog.views.write([&](auto& views) -> SQLResult<void> {
        auto dropped = e.storage.catalog->drop_view(*identity);
        if (!dropped) return std::unexpected(SQLError::internal(fmt::format("drop view `{}`: {}", name, dropped.error().display())));
        if (!*dropped) return std::unexpected(SQLError::internal(fmt::format("view `{}` disappeared after dependency preflight", name)));
        views.erase(*identity);
        return {};
      });
      if (!removed) return removed;
      e.note_catalog_registry_changed();
    }
    return {};
  });
}

SQLResult<std::vector<std::string>> Engine::list_views() {
  if (auto r = synchronize_catalog_registries(); !r) {
    return std::unexpected(SQLError::internal(fmt::format("refresh view catalog: {}", r.error().display())));
  }
  auto names = durable_catalog.views.read([](const auto& views) {
    std::vector<std::string> out;
    for (const auto& [id, v] : views) out.push_back(id.qualified_name());
    return out;
  });
  std::sort(names.begin(), names.end());
  return names;
}

SQLResult<std::optional<std::shared_ptr<const PlanHandle>>> Engine::view(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) {
    return std::unexpected(SQLError::internal(fmt::format("refresh view catalog: {}", r.error().display())));
  }
  auto winner = durable_catalog.views.read([&](const auto& views) -> StorageResult<std::optional<std::string>> {
    auto candidates = relation_lookup_candidates(name);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    for (const auto& c : *candidates) {
      if (views.contains(c)) return std::optional<std::string>(c.qualified_name());
    }
    return std::optional<std::string>{};
  });
  if (!winner) return std::unexpected(SQLError::internal(fmt::format("refresh view catalog: {}", winner.error().display())));
  if (!*winner) return std::optional<std::shared_ptr<const PlanHandle>>{};
  auto identity = RelationIdentity::from_legacy_name(**winner);
  if (!identity) return std::unexpected(SQLError::internal(fmt::format("resolve view `{}`: {}", **winner, identity.error())));
  return durable_catalog.views.read([&](const auto& views) -> std::optional<std::shared_ptr<const PlanHandle>> {
    auto it = views.find(*identity);
    if (it == views.end()) return std::nullopt;
    return it->second.plan;
  });
}

StorageResult<std::vector<std::string>> Engine::views_depending_on_relation(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  auto target = RelationIdentity::from_legacy_name(name);
  if (!target) return std::unexpected(StorageBackendError::other(target.error()));
  const auto& refers = hooks.view_plans.references_relation;
  auto names = durable_catalog.views.read([&](const auto& views) {
    std::vector<std::string> out;
    for (const auto& [id, v] : views) {
      if (id == *target) continue;
      // A view whose plan was not bound (no plan model) may depend on anything.
      const bool depends = !v.plan || !refers || refers(*v.plan, *target);
      if (depends) out.push_back(id.qualified_name());
    }
    return out;
  });
  std::sort(names.begin(), names.end());
  return names;
}

StorageResult<void> Engine::restore_views_from_catalog(const zoq_storage::catalog::CatalogFacade& catalog) {
  auto rows = catalog.load_views();
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::set<RelationIdentity> known;
  storage.tables.read([&](const auto& m) {
    for (const auto& [id, t] : m) known.insert(id);
  });
  durable_catalog.foreign_tables.read([&](const auto& m) {
    for (const auto& [id, t] : m) known.insert(id);
  });
  for (const auto& row : *rows) known.insert(row.identity);
  std::map<RelationIdentity, ViewDefinition> fresh;
  for (auto& row : *rows) {
    std::shared_ptr<const PlanHandle> plan;
    if (hooks.view_plans.bind_stored) {
      auto bound = hooks.view_plans.bind_stored(*this, row.definition_json, known);
      if (!bound) {
        return std::unexpected(StorageBackendError::other(
            fmt::format("restore view `{}`: {}", row.identity.qualified_name(), bound.error().display())));
      }
      plan = std::move(*bound);
    }
    fresh[row.identity] = ViewDefinition{std::move(row.definition_json), std::move(plan)};
  }
  durable_catalog.views.replace(std::move(fresh));
  return {};
}

}  // namespace zoq_engine
