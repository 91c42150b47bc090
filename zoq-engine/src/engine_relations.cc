// Relation name resolution: the identities a name may denote along the search path, the
// first that exists in the right registry, the kind of relation a name denotes, and the
// schema a new relation is created in.
#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {

bool skipped_schema(const std::string& s) { return s == "pg_catalog" || s == "information_schema"; }

bool storage_transaction_open(const Engine& e) {
  return e.storage.connection && e.storage.connection->in_transaction();
}

}  // namespace

StorageResult<std::vector<RelationIdentity>> Engine::relation_lookup_candidates(std::string_view name) const {
  auto parsed = RelationIdentity::parse_reference(name);
  if (!parsed) return std::unexpected(StorageBackendError::other(parsed.error()));
  if (parsed->schema) return std::vector<RelationIdentity>{RelationIdentity{*parsed->schema, parsed->name}};
  return session.state.read([&](const SessionStateSnapshot& s) {
    std::vector<RelationIdentity> out;
    for (const auto& entry : s.search_path) {
      if (!skipped_schema(entry)) out.push_back(RelationIdentity{entry, parsed->name});
    }
    return out;
  });
}

StorageResult<std::optional<std::string>> Engine::try_resolve_table_name(std::string_view name) {
  if (auto r = synchronize_table_catalog(); !r) return std::unexpected(std::move(r.error()));
  if (!storage_transaction_open(*this)) {
    if (auto r = synchronize_external_commits(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = refresh_table_data_cache(false); !r) return std::unexpected(std::move(r.error()));
  }
  return storage.tables.read([&](const auto& tables) -> StorageResult<std::optional<std::string>> {
    auto candidates = relation_lookup_candidates(name);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    for (const auto& c : *candidates) {
      if (tables.contains(c)) return std::optional<std::string>(c.qualified_name());
    }
    return std::optional<std::string>{};
  });
}

StorageResult<TableRef> Engine::try_table(std::string_view name) {
  auto q = try_resolve_table_name(name);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return TableRef{};
  auto identity = RelationIdentity::from_legacy_name(**q);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  return storage.tables.read([&](const auto& tables) -> TableRef {
    auto it = tables.find(*identity);
    return it == tables.end() ? nullptr : it->second;
  });
}

SQLResult<TableRef> Engine::require_table(std::string_view name) {
  auto t = try_table(name);
  if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", name, t.error().display())));
  if (!*t) return std::unexpected(SQLError::unknown_table(std::string(name)));
  return std::move(*t);
}

namespace {

std::optional<std::string_view> kind_at(const Engine& e, const RelationIdentity& id) {
  if (e.storage.tables.read([&](const auto& m) { return m.contains(id); })) return kKindTable;
  if (e.durable_catalog.views.read([&](const auto& m) { return m.contains(id); })) return kKindView;
  if (e.durable_catalog.sequences.read([&](const auto& m) { return m.contains(id); })) return kKindSequence;
  if (e.durable_catalog.foreign_tables.read([&](const auto& m) { return m.contains(id); })) return kKindForeignTable;
  return std::nullopt;
}

}  // namespace

StorageResult<std::optional<std::pair<std::string, std::string_view>>> Engine::try_resolve_relation_kind(
    std::string_view name) {
  if (auto r = synchronize_table_catalog(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = refresh_sequences_from_catalog(); !r) return std::unexpected(std::move(r.error()));
  auto candidates = relation_lookup_candidates(name);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  for (const auto& c : *candidates) {
    if (auto kind = kind_at(*this, c)) {
      return std::optional<std::pair<std::string, std::string_view>>(std::pair(c.qualified_name(), *kind));
    }
  }
  return std::optional<std::pair<std::string, std::string_view>>{};
}

StorageResult<std::optional<std::string_view>> Engine::relation_kind_at(std::string_view name) {
  if (auto r = synchronize_table_catalog(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = refresh_sequences_from_catalog(); !r) return std::unexpected(std::move(r.error()));
  auto identity = RelationIdentity::from_legacy_name(name);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  return kind_at(*this, *identity);
}

StorageResult<std::optional<std::string>> Engine::try_resolve_sequence_name(std::string_view name) {
  if (auto r = refresh_sequences_from_catalog(); !r) return std::unexpected(std::move(r.error()));
  return durable_catalog.sequences.read([&](const auto& seqs) -> StorageResult<std::optional<std::string>> {
    auto candidates = relation_lookup_candidates(name);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    for (const auto& c : *candidates) {
      if (seqs.contains(c)) return std::optional<std::string>(c.qualified_name());
    }
    return std::optional<std::string>{};
  });
}

StorageResult<std::optional<std::string>> Engine::resolve_foreign_table_name(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) return std::unexpected(std::move(r.error()));
  return durable_catalog.foreign_tables.read([&](const auto& tables) -> StorageResult<std::optional<std::string>> {
    auto candidates = relation_lookup_candidates(name);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    for (const auto& c : *candidates) {
      if (tables.contains(c)) return std::optional<std::string>(c.qualified_name());
    }
    return std::optional<std::string>{};
  });
}

MessageResult<std::string> Engine::try_relation_name_for_create(std::string_view name) {
  if (auto r = synchronize_catalog_registries(); !r) {
    return std::unexpected(fmt::format("refresh schema catalog: {}", r.error().display()));
  }
  auto parsed = RelationIdentity::parse_reference(name);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->schema) {
    const bool exists = durable_catalog.schemas.read([&](const auto& s) { return s.contains(*parsed->schema); });
    if (!exists) return std::unexpected(fmt::format("schema `{}` does not exist", *parsed->schema));
    return RelationIdentity{*parsed->schema, parsed->name}.qualified_name();
  }
  return session.state.read([&](const SessionStateSnapshot& s) -> MessageResult<std::string> {
    return durable_catalog.schemas.read([&](const auto& schemas) -> MessageResult<std::string> {
      for (const auto& entry : s.search_path) {
        if (skipped_schema(entry)) continue;
        if (schemas.contains(entry)) return RelationIdentity{entry, parsed->name}.qualified_name();
      }
      return std::unexpected(std::string("no schema has been selected to create in"));
    });
  });
}

}  // namespace zoq_engine
