// Keeping the in-memory mirror in step with the file: noticing other connections' commits
// through the data version, and the three change channels through which local changes are
// published and reloaded.
#include <fmt/format.h>

#include <utility>

#include "data_version_scope.h"
#include "zoq-engine/engine.h"

namespace zoq_engine {

namespace {
bool storage_transaction_open(const Engine& e) {
  return e.storage.connection && e.storage.connection->in_transaction();
}

// The scope open on this thread: its engine, and whether that engine's version was looked at.
thread_local const Engine* t_scope_engine = nullptr;
thread_local bool t_scope_looked = false;
thread_local std::optional<std::uint64_t> t_scope_version;
}  // namespace

DataVersionScope::DataVersionScope(const Engine& engine)
    : previous_engine_(t_scope_engine), previous_looked_(t_scope_looked), previous_version_(t_scope_version) {
  t_scope_engine = &engine;
  t_scope_looked = false;
  t_scope_version.reset();
}

DataVersionScope::~DataVersionScope() {
  t_scope_engine = previous_engine_;
  t_scope_looked = previous_looked_;
  t_scope_version = previous_version_;
}

bool DataVersionScope::looked(const Engine& engine) { return t_scope_engine == &engine && t_scope_looked; }

std::optional<std::uint64_t> DataVersionScope::take_looked_version(const Engine& engine) {
  if (t_scope_engine != &engine || !t_scope_looked) return std::nullopt;
  return std::exchange(t_scope_version, std::nullopt);
}

void DataVersionScope::note_look(const Engine& engine, std::optional<std::uint64_t> version) {
  if (t_scope_engine != &engine) return;
  t_scope_looked = true;
  t_scope_version = version;
}

void Engine::clear_sql_statement_cache() {
  session.state.write([](SessionStateSnapshot& s) { s.statement_cache.clear(); });
}

StorageResult<void> Engine::rebind_prepared_plans_after(std::string_view refresh) {
  if (auto r = rebind_prepared_plans(); !r) {
    return std::unexpected(StorageBackendError::other(
        fmt::format("re-optimize prepared plans after {}: {}", refresh, r.error().to_string())));
  }
  return {};
}

StorageResult<void> Engine::synchronize_external_commits() {
  if (storage_transaction_open(*this) || !storage.connection) return {};
  if (DataVersionScope::looked(*this)) return {};
  auto version = storage.connection->data_version();
  if (!version) return std::unexpected(StorageBackendError(std::move(version.error())));
  if (!*version || **version == epochs.observed_data_version.load(std::memory_order_acquire)) {
    DataVersionScope::note_look(*this, *version);
    return {};
  }

  ExecutionGuard guard(query_runtime.execution_lock);
  std::lock_guard sync(epochs.sync_lock);
  if (storage_transaction_open(*this)) return {};
  auto again = storage.connection->data_version();
  if (!again) return std::unexpected(StorageBackendError(std::move(again.error())));
  if (!*again || **again == epochs.observed_data_version.load(std::memory_order_acquire)) return {};
  const std::uint64_t old = epochs.observed_data_version.exchange(**again, std::memory_order_acq_rel);

  auto rebuild = [&]() -> StorageResult<void> {
    clear_persistent_table_bindings_for_catalog_reload();
    if (auto r = reload_table_catalog(epochs.table_catalog.shared_epoch->load(std::memory_order_acquire)); !r) return r;
    if (auto r = refresh_table_data_cache(true); !r) return r;
    return reload_catalog_registries(epochs.catalog_registries.shared_epoch->load(std::memory_order_acquire));
  };
  auto result = rebuild();
  if (!result) {
    epochs.observed_data_version.store(old, std::memory_order_release);
  } else {
    DataVersionScope::note_look(*this, **again);
  }
  return result;
}

StorageResult<void> Engine::synchronize_table_catalog() {
  if (storage_transaction_open(*this)) return {};
  if (auto r = synchronize_external_commits(); !r) return r;
  auto& ch = epochs.table_catalog;
  if (ch.current()) return {};
  std::lock_guard lock(ch.reload_lock);
  if (ch.current()) return {};
  return reload_table_catalog(ch.shared_epoch->load(std::memory_order_acquire));
}

StorageResult<void> Engine::synchronize_catalog_registries() {
  if (storage_transaction_open(*this)) return {};
  if (auto r = synchronize_external_commits(); !r) return r;
  auto& ch = epochs.catalog_registries;
  if (ch.current()) return {};
  std::lock_guard lock(ch.reload_lock);
  if (ch.current()) return {};
  return reload_catalog_registries(ch.shared_epoch->load(std::memory_order_acquire));
}

StorageResult<void> Engine::reload_table_catalog(std::uint64_t target_epoch) {
  auto& ch = epochs.table_catalog;
  const std::uint64_t previous = ch.observed_epoch.load(std::memory_order_acquire);
  auto schemas = storage.catalog->load_tables();
  if (!schemas) return std::unexpected(std::move(schemas.error()));
  std::map<RelationIdentity, TableRef> fresh;
  for (auto& schema : *schemas) {
    RelationIdentity identity = schema.identity;
    auto table = load_session_table(*storage.catalog, *storage.backend, std::move(schema));
    if (!table) return std::unexpected(std::move(table.error()));
    fresh[identity] = std::move(*table);
  }
  storage.tables.replace(std::move(fresh));
  auto snapshot = storage.tables.copy();
  for (const auto& [identity, table] : snapshot) {
    if (auto r = rebind_persistent_table_stores(identity.qualified_name()); !r) return r;
  }
  ch.observed_epoch.store(target_epoch, std::memory_order_release);
  clear_sql_statement_cache();
  if (auto r = rebind_prepared_plans_after("table catalog refresh"); !r) {
    ch.observed_epoch.store(previous, std::memory_order_release);
    return r;
  }
  return {};
}

void Engine::clear_persistent_table_bindings_for_catalog_reload() {
  durable_catalog.table_field_analyzers.write([](auto& m) { m.clear(); });
  durable_catalog.catalog_indexes.write([](auto& m) { m.clear(); });
}

StorageResult<void> Engine::reload_catalog_registries(std::uint64_t target_epoch) {
  auto& ch = epochs.catalog_registries;
  const std::uint64_t previous = ch.observed_epoch.load(std::memory_order_acquire);
  auto& d = durable_catalog;
  d.named_graphs.write([](auto& m) { m.clear(); });
  d.views.write([](auto& m) { m.clear(); });
  d.catalog_indexes.write([](auto& m) { m.clear(); });
  d.schemas.write([](auto& m) { m.clear(); });
  d.path_indexes.write([](auto& m) { m.clear(); });
  d.analyzers.write([](auto& m) { m.clear(); });
  d.table_field_analyzers.write([](auto& m) { m.clear(); });
  d.foreign_servers.write([](auto& m) { m.clear(); });
  d.foreign_tables.write([](auto& m) { m.clear(); });
  d.user_functions.write([](auto& m) { m.clear(); });
  d.models.write([](auto& m) { m.clear(); });
  d.scoring_params.write([](auto& m) { m.clear(); });

  if (auto r = restore_schemas_from_catalog(); !r) return r;
  auto graphs = storage.catalog->load_named_graphs();
  if (!graphs) return std::unexpected(std::move(graphs.error()));
  d.named_graphs.write([&](auto& m) {
    for (auto& g : *graphs) m[g] = NamedGraphEntry{};
  });
  if (auto r = restore_engine_registries_from_catalog(); !r) return r;
  auto models = storage.catalog->load_models();
  if (!models) return std::unexpected(std::move(models.error()));
  for (auto& m : *models) d.models.write([&](auto& map) { map[m.name] = m.text; });
  auto params = storage.catalog->load_all_scoring_params();
  if (!params) return std::unexpected(std::move(params.error()));
  for (auto& p : *params) d.scoring_params.write([&](auto& map) { map[p.name] = p.text; });
  auto snapshot = storage.tables.copy();
  for (const auto& [identity, table] : snapshot) {
    if (auto r = rebind_persistent_table_stores(identity.qualified_name()); !r) return r;
  }
  ch.observed_epoch.store(target_epoch, std::memory_order_release);
  clear_sql_statement_cache();
  if (auto r = rebind_prepared_plans_after("catalog registry refresh"); !r) {
    ch.observed_epoch.store(previous, std::memory_order_release);
    return r;
  }
  return {};
}

StorageResult<void> Engine::refresh_table_data_cache(bool force) {
  auto& ch = epochs.table_data;
  if (!force && ch.current()) return {};
  std::lock_guard lock(ch.reload_lock);
  const std::uint64_t shared = ch.shared_epoch->load(std::memory_order_acquire);
  const std::uint64_t previous = ch.observed_epoch.load(std::memory_order_acquire);
  if (!force && shared == previous) return {};
  auto snapshot = storage.tables.copy();
  for (const auto& [identity, table] : snapshot) {
    const std::string q = identity.qualified_name();
    if (auto r = rebind_persistent_table_stores(q); !r) return r;
    // Another connection changed the rows: the indexes are built again from the stored form,
    // which that connection kept in step, on their next use.
    value_indexes_clear(*table);
    auto max_id = table->document_store.read([](const auto& store) { return store->max_doc_id(); });
    if (!max_id) return std::unexpected(std::move(max_id.error()));
    table->raise_next_doc_id(static_cast<DocIdCounter>(*max_id) + 1);
    table->doc_count_dirty.store(true);
    auto stats = load_column_stats_from_catalog(*storage.catalog, q);
    if (!stats) return std::unexpected(std::move(stats.error()));
    const bool has_columns = table->columns.read([](const auto& c) { return !c.empty(); });
    const bool dirty = stats->empty() && has_columns;
    table->column_stats.replace(std::move(*stats));
    table->column_stats_dirty.store(dirty);
  }
  clear_sql_statement_cache();
  ch.observed_epoch.store(shared, std::memory_order_release);
  if (auto r = rebind_prepared_plans_after("table data refresh"); !r) {
    ch.observed_epoch.store(previous, std::memory_order_release);
    return r;
  }
  return {};
}

StorageResult<void> Engine::rebind_persistent_table_stores(const std::string& qualified_name) {
  auto identity = RelationIdentity::from_legacy_name(qualified_name);
  if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
  TableRef table = storage.tables.read([&](const auto& m) -> TableRef {
    auto it = m.find(*identity);
    return it == m.end() ? nullptr : it->second;
  });
  if (!table) return {};
  // SQLite-backed stores read through the shared connection, so a fresh binding is a new
  // store handle over the same name; the cached count must be taken again.
  table->document_store.replace(storage.backend->document_store(qualified_name));
  table->doc_count_dirty.store(true);
  return {};
}

// ---- local changes ----

void Engine::publish(EpochChannel& channel) {
  const std::uint64_t before = channel.shared_epoch->fetch_add(1, std::memory_order_acq_rel);
  channel.pending.store(false, std::memory_order_release);
  // The engine's own mirror already holds the change it publishes: when it was current
  // before, it stays current, so its next statement does not rebuild from the file.
  std::uint64_t expected = before;
  channel.observed_epoch.compare_exchange_strong(expected, before + 1, std::memory_order_acq_rel);
  clear_sql_statement_cache();
}

void Engine::note_changed(EpochChannel& channel) {
  bool open;
  {
    std::lock_guard lock(session.transaction_frames_mu);
    open = !session.transaction_frames.empty();
  }
  if (open) {
    channel.pending.store(true, std::memory_order_release);
    // Cached statements were checked against the catalog as it was; inside the transaction
    // the change is already in view.
    clear_sql_statement_cache();
  } else {
    publish(channel);
  }
}

void Engine::note_table_catalog_changed() { note_changed(epochs.table_catalog); }
void Engine::note_catalog_registry_changed() { note_changed(epochs.catalog_registries); }
void Engine::note_table_data_changed() {
  clear_sql_statement_cache();
  note_changed(epochs.table_data);
}
void Engine::publish_table_catalog_changes() { publish(epochs.table_catalog); }
void Engine::publish_table_data_changes() { publish(epochs.table_data); }
void Engine::publish_catalog_registry_changes() { publish(epochs.catalog_registries); }

}  // namespace zoq_engine
