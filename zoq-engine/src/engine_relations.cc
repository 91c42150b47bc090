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

// A point query resolves its table several times (planning, statistics, the scan); the
// search along the path is done once per version of the registry and search path.
StorageResult<TableNameCache::Entry> Engine::resolve_table_entry(std::string_view name) {
  if (auto r = synchronize_table_catalog(); !r) return std::unexpected(std::move(r.error()));
  if (!storage_transaction_open(*this)) {
    if (auto r = synchronize_external_commits(); !r) return std::unexpected(std::move(r.error()));
    if (auto r = refresh_table_data_cache(false); !r) return std::unexpected(std::move(r.error()));
  }
  const auto version = storage.tables.version();
  auto hit = storage.table_names.read([&](const TableNameCache& cache) -> std::optional<TableNameCache::Entry> {
    if (cache.tables_version != version) return std::nullopt;
    auto it = cache.entries.find(name);
    if (it == cache.entries.end()) return std::nullopt;
    if (!session.state.read([&](const SessionStateSnapshot& s) { return s.search_path == cache.search_path; })) {
      return std::nullopt;
    }
    return it->second;
  });
  if (hit) return std::move(*hit);

  auto path = session.state.read([](const SessionStateSnapshot& s) { return s.search_path; });
  auto candidates = relation_lookup_candidates(name);
  if (!candidates) return std::unexpected(std::move(candidates.error()));
  auto [entry, seen] = storage.tables.read_versioned([&](const auto& tables, std::uint64_t v) {
    TableNameCache::Entry out;
    for (const auto& c : *candidates) {
      if (auto it = tables.find(c); it != tables.end()) {
        out.qualified = c.qualified_name();
        out.table = it->second;
        break;
      }
    }
    return std::pair(std::move(out), v);
  });
  storage.table_names.write([&](TableNameCache& cache) {
    if (cache.tables_version != seen || cache.search_path != path || cache.entries.size() >= TableNameCache::kCapacity) {
      cache.entries.clear();
      cache.tables_version = seen;
      cache.search_path = std::move(path);
    }
    cache.entries.insert_or_assign(std::string(name), entry);
  });
  return entry;
}

StorageResult<std::optional<std::string>> Engine::try_resolve_table_name(std::string_view name) {
  auto entry = resolve_table_entry(name);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return std::move(entry->qualified);
}

StorageResult<TableRef> Engine::try_table(std::string_view name) {
  auto entry = resolve_table_entry(name);
  if (!entry) return std::unexpected(std::move(entry.error()));
  return std::move(entry->table);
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
