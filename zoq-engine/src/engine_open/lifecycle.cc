// Opening an engine: over a file (plain or encrypted), over an opened connection, or over a
// pair of storage backends; the last builds the records and loads the catalog's mirror.
#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-engine/engine.h"
#include "zoq-storage/sqlite_catalog_facade.h"

namespace zoq_engine {

using zoq_storage::backend::StorageBackendErrorKind;
using zoq_storage::catalog::CatalogFacade;
using zoq_storage::catalog::SequenceRow;

namespace {

// Through the connection-level operations a storage error reads as the connection's error.
SQLiteError to_sqlite_error(StorageBackendError e) {
  switch (e.kind) {
    case StorageBackendErrorKind::SQLite:
      if (e.sqlite_error) return std::move(*e.sqlite_error);
      return SQLiteError::storage_backend(e.display());
    case StorageBackendErrorKind::Analysis:
      return SQLiteError::analysis(std::move(e.message), std::move(e.inner_cause));
    case StorageBackendErrorKind::Serialization:
      return SQLiteError::serialization(std::move(e.message), std::move(e.inner_cause));
    case StorageBackendErrorKind::Other:
      break;
  }
  return SQLiteError::storage_backend(std::move(e.message));
}

StorageBackendError json_error(const zoq_core::json::JsonError& e) {
  return StorageBackendError::serialization(e.display(), e.cause);
}

// The legacy JSON form of a sequence: an object with start, increment, current and an
// optional called (true when absent), or an array of three or four elements in that order.
std::expected<SequenceState, zoq_core::json::JsonError> legacy_sequence_state(const zoq_core::json::Content& c) {
  using zoq_core::json::Content;
  using zoq_core::json::JsonError;
  using zoq_core::json::JsonErrorKind;
  SequenceState st;
  st.called = true;
  auto as_i64 = [](const Content& v) { return zoq_core::json::from_content<std::int64_t>(v); };
  if (c.kind() == Content::Kind::Array) {
    const auto& items = c.as_array();
    if (items.size() < 3 || items.size() > 4) {
      return std::unexpected(JsonError(JsonErrorKind::Data,
                                       fmt::format("invalid length {}, expected struct SequenceState with 4 elements",
                                                   items.size())));
    }
    std::int64_t* slots[3] = {&st.start, &st.increment, &st.current};
    for (int i = 0; i < 3; ++i) {
      auto v = as_i64(items[static_cast<std::size_t>(i)]);
      if (!v) return std::unexpected(v.error());
      *slots[i] = *v;
    }
    if (items.size() == 4) {
      auto b = zoq_core::json::from_content<bool>(items[3]);
      if (!b) return std::unexpected(b.error());
      st.called = *b;
    }
    return st;
  }
  if (c.kind() != Content::Kind::Object) {
    return std::unexpected(JsonError(JsonErrorKind::Data, "invalid type: expected struct SequenceState"));
  }
  bool seen[4] = {false, false, false, false};
  const char* names[4] = {"start", "increment", "current", "called"};
  for (const auto& [key, value] : c.as_object()) {
    int slot = -1;
    for (int i = 0; i < 4; ++i) {
      if (key == names[i]) slot = i;
    }
    if (slot < 0) continue;
    if (seen[slot]) return std::unexpected(JsonError(JsonErrorKind::Data, fmt::format("duplicate field `{}`", names[slot])));
    seen[slot] = true;
    if (slot == 3) {
      auto b = zoq_core::json::from_content<bool>(value);
      if (!b) return std::unexpected(b.error());
      st.called = *b;
      continue;
    }
    auto v = as_i64(value);
    if (!v) return std::unexpected(v.error());
    (slot == 0 ? st.start : slot == 1 ? st.increment : st.current) = *v;
  }
  for (int i = 0; i < 3; ++i) {
    if (!seen[i]) return std::unexpected(JsonError(JsonErrorKind::Data, fmt::format("missing field `{}`", names[i])));
  }
  return st;
}

StorageResult<void> migrate_legacy_sequences(const CatalogFacade& catalog) {
  auto legacy = catalog.get_metadata("sql_sequences_json");
  if (!legacy) return std::unexpected(std::move(legacy.error()));
  if (!*legacy) return {};
  auto content = zoq_core::json::parse(**legacy);
  if (!content) return std::unexpected(json_error(content.error()));
  if (content->kind() != zoq_core::json::Content::Kind::Object) {
    return std::unexpected(StorageBackendError::serialization("invalid type: expected a map of sequence states"));
  }
  std::map<std::string, SequenceState> states;
  for (const auto& [key, value] : content->as_object()) {
    auto st = legacy_sequence_state(value);
    if (!st) return std::unexpected(json_error(st.error()));
    states[key] = *st;
  }
  if (states.empty()) return {};
  for (const auto& [name, st] : states) {
    auto identity = RelationIdentity::from_legacy_name(name);
    if (!identity) return std::unexpected(StorageBackendError::other(identity.error()));
    SequenceRow row{*identity, st.start, st.increment, st.current, st.called};
    if (auto r = catalog.create_sequence_row(row); !r) return std::unexpected(std::move(r.error()));
  }
  return catalog.set_metadata("sql_sequences_json", "{}");
}

StorageResult<void> check_stored_schema_names(const CatalogFacade& catalog) {
  auto names = catalog.load_schemas();
  if (!names) return std::unexpected(std::move(names.error()));
  bool has_public = false;
  for (const auto& name : *names) {
    if (name == "pg_catalog" || name == "information_schema") {
      return std::unexpected(StorageBackendError::other(fmt::format("schema name `{}` is reserved", name)));
    }
    if (name.empty()) return std::unexpected(StorageBackendError::other(fmt::format("invalid schema name `{}`", name)));
    if (name == "public") has_public = true;
  }
  if (!has_public) return catalog.save_schema("public");
  return {};
}

}  // namespace

SQLiteResult<std::shared_ptr<Engine>> Engine::open(const std::filesystem::path& path) {
  auto conn = ManagedConnection::open(path);
  if (!conn) return std::unexpected(std::move(conn.error()));
  return open_with_connection(std::move(*conn));
}

SQLiteResult<std::shared_ptr<Engine>> Engine::open_encrypted(const std::filesystem::path& path, std::string_view key) {
  auto conn = ManagedConnection::open_encrypted(path, key);
  if (!conn) return std::unexpected(std::move(conn.error()));
  return open_with_connection(std::move(*conn));
}

SQLiteResult<std::shared_ptr<Engine>> Engine::open_with_connection(ManagedConnection connection) {
  auto catalog = zoq_storage::sqlite::catalog::Catalog::open(connection);
  if (!catalog) return std::unexpected(std::move(catalog.error()));
  auto facade = std::make_shared<zoq_storage::sqlite::catalog::SQLiteCatalogFacade>(std::move(*catalog));
  auto backend = std::make_shared<zoq_storage::backend::SQLiteStorageBackend>(connection);
  auto engine = from_persistent_backends(std::move(facade), std::move(backend));
  if (!engine) return std::unexpected(to_sqlite_error(std::move(engine.error())));
  auto version = connection.data_version();
  if (!version) return std::unexpected(std::move(version.error()));
  (*engine)->storage.connection = std::move(connection);
  (*engine)->epochs.observed_data_version.store(version->value_or(0), std::memory_order_release);
  return std::move(*engine);
}

StorageResult<std::shared_ptr<Engine>> Engine::from_persistent_backends(
    std::shared_ptr<zoq_storage::catalog::CatalogFacade> catalog,
    std::shared_ptr<zoq_storage::backend::PersistentStorageBackend> backend) {
  std::shared_ptr<Engine> engine(new Engine(std::move(catalog), std::move(backend), take_open_seed()));
  const CatalogFacade& cat = *engine->storage.catalog;

  if (auto r = cat.migrate_relation_namespace(); !r) return std::unexpected(std::move(r.error()));
  if (auto r = check_stored_schema_names(cat); !r) return std::unexpected(std::move(r.error()));
  if (auto r = migrate_legacy_sequences(cat); !r) return std::unexpected(std::move(r.error()));
  if (auto r = engine->restore_schemas_from_catalog(); !r) return std::unexpected(std::move(r.error()));

  auto tables = cat.load_tables();
  if (!tables) return std::unexpected(std::move(tables.error()));
  for (auto& schema : *tables) {
    RelationIdentity identity = schema.identity;
    auto state = load_session_table(cat, *engine->storage.backend, std::move(schema));
    if (!state) return std::unexpected(std::move(state.error()));
    engine->storage.tables.write([&](auto& map) { map[identity] = std::move(*state); });
  }
  if (auto r = engine->restore_engine_registries_from_catalog(); !r) return std::unexpected(std::move(r.error()));

  // The full-text index store joins here with its module: the GIN tables to rebuild after a
  // full-text storage reset are those of the catalog indexes.
  if (auto r = engine->repair_persistent_value_indexes(); !r) return std::unexpected(std::move(r.error()));

  auto models = cat.load_models();
  if (!models) return std::unexpected(std::move(models.error()));
  for (auto& m : *models) {
    if (auto parsed = zoq_core::json::parse(m.text); !parsed) return std::unexpected(json_error(parsed.error()));
    engine->durable_catalog.models.write([&](auto& map) { map[m.name] = m.text; });
  }
  auto params = cat.load_all_scoring_params();
  if (!params) return std::unexpected(std::move(params.error()));
  for (auto& p : *params) {
    engine->durable_catalog.scoring_params.write([&](auto& map) { map[p.name] = p.text; });
  }
  return engine;
}

}  // namespace zoq_engine
