// The stored form of the value indexes: kept in step with a table's indexable fields after a
// schema change, written on every document write, reloaded after a rollback and repaired at
// open.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "zoq-engine/engine.h"
#include "value_index_support.h"

namespace zoq_engine {

using value_index::ColumnValueIndex;
using value_index::PersistentValueIndexRepairPlan;
using value_index::ValueIndexRows;

namespace value_index {

StorageResult<void> refresh_value_indexes_for_table(Engine& e, const std::string& name) {
  auto found = e.try_existing_table(name);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::string& table = found->first;
  TableState& state = *found->second;

  auto indexable = indexable_fields_of(e, table, &state);
  if (!indexable) return std::unexpected(std::move(indexable.error()));
  auto is_indexable = [&](const std::string& f) { return std::find(indexable->begin(), indexable->end(), f) != indexable->end(); };
  std::vector<std::string> drop = state.value_indexes.read([&](const auto& m) {
    std::vector<std::string> out;
    for (const auto& [field, index] : m) {
      if (!is_indexable(field)) out.push_back(field);
    }
    return out;
  });
  auto keep_indexable = [&] { state.value_indexes.write([&](auto& m) { std::erase_if(m, [&](const auto& kv) { return !is_indexable(kv.first); }); }); };

  if (!persists_btree(e)) {
    keep_indexable();
    for (const auto& field : *indexable) {
      if (auto r = ensure_index(e, table, state, field, ValueIndexBuildMode::Persist); !r) return std::unexpected(std::move(r.error()));
    }
    return {};
  }

  const auto& backend = *e.storage.backend;
  auto stored_fields = backend.btree_index_fields(table);
  if (!stored_fields) return std::unexpected(std::move(stored_fields.error()));
  std::set<std::string> stored;
  for (auto& f : *stored_fields) {
    if (is_indexable(f)) {
      stored.insert(f);
    } else if (std::find(drop.begin(), drop.end(), f) == drop.end()) {
      drop.push_back(f);
    }
  }
  for (const auto& field : drop) {
    if (auto r = backend.drop_btree_index(table, field); !r) return r;
  }
  keep_indexable();
  std::vector<std::string> missing;
  for (const auto& f : *indexable) {
    if (!stored.contains(f)) missing.push_back(f);
  }
  if (auto r = e.rebuild_persistent_value_indexes(table, state, missing, backend); !r) return r;
  for (const auto& field : *indexable) {
    if (!stored.contains(field)) continue;
    if (auto r = ensure_index(e, table, state, field, ValueIndexBuildMode::Persist); !r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

void install_value_index_hooks(EngineHooks& hooks) { hooks.refresh_value_indexes_for_table = refresh_value_indexes_for_table; }

}  // namespace value_index

StorageResult<void> Engine::rebuild_persistent_value_indexes(const std::string& table, TableState& state,
                                                             const std::vector<std::string>& fields,
                                                             const zoq_storage::backend::PersistentStorageBackend& backend) {
  if (fields.empty()) return {};
  return state.document_store.read([&](const auto& store) -> StorageResult<void> {
    auto ids = store->doc_ids();
    if (!ids) return std::unexpected(std::move(ids.error()));
    auto projected = store->get_fields_multi(*ids, fields);
    if (!projected) return std::unexpected(std::move(projected.error()));
    std::vector<std::pair<std::string, ValueIndexRows>> indexes;
    indexes.reserve(fields.size());
    for (const auto& f : fields) {
      indexes.emplace_back(f, ValueIndexRows{});
      indexes.back().second.reserve(ids->size());
    }
    for (auto id : *ids) {
      auto it = projected->find(id);
      if (it == projected->end()) {
        auto doc = store->get(id);
        if (!doc) return std::unexpected(std::move(doc.error()));
        if (!*doc) continue;
        return std::unexpected(StorageBackendError::other(
            fmt::format("value-index rebuild for `{}` lost document {} from the field projection", table, id)));
      }
      if (it->second.size() != fields.size()) {
        return std::unexpected(StorageBackendError::other(
            fmt::format("value-index rebuild for `{}` returned {} projected values for document {}; expected {}", table,
                        it->second.size(), id, fields.size())));
      }
      for (std::size_t i = 0; i < fields.size(); ++i) indexes[i].second.emplace_back(id, std::move(it->second[i]));
    }
    if (auto r = backend.replace_btree_indexes(table, indexes); !r) return r;
    std::vector<ColumnValueIndex> built;
    built.reserve(indexes.size());
    for (auto& [field, rows] : indexes) built.push_back(ColumnValueIndex::build(field, std::move(rows)));
    state.value_indexes.write([&](auto& m) {
      for (auto& index : built) {
        const std::string field = index.index().field();
        m.try_emplace(field, std::move(index));
      }
    });
    return {};
  });
}

StorageResult<void> Engine::reload_persistent_value_indexes() {
  if (!value_index::persists_btree(*this)) return {};
  // The in-memory tables, not a synchronised listing: this runs while the rolled-back storage
  // transaction is being unwound, and must not start another.
  const auto tables = table_entries();
  for (const auto& [name, table] : tables) {
    auto fields = value_indexes_built_fields(*table);
    value_indexes_clear(*table);
    if (!fields) continue;
    for (const auto& field : *fields) {
      if (auto r = value_index::ensure_index(*this, name, *table, field, ValueIndexBuildMode::Lazy); !r) {
        return std::unexpected(std::move(r.error()));
      }
    }
  }
  return {};
}

SQLResult<std::optional<ValueMap>> Engine::persistent_value_index_document_values(std::string_view table,
                                                                                  const ValueMap& document) {
  if (!value_index::persists_btree(*this)) return std::optional<ValueMap>{};
  auto q = try_resolve_table_name(table);
  if (!q) return std::unexpected(SQLError::internal(fmt::format("resolve value-index table: {}", q.error().display())));
  if (!*q) return std::unexpected(SQLError::unknown_table(std::string(table)));
  auto t = try_table(**q);
  if (!t) return std::unexpected(SQLError::internal(fmt::format("read value-index policy: {}", t.error().display())));
  auto fields = value_index::indexable_fields_of(*this, **q, t->get());
  if (!fields) return std::unexpected(SQLError::internal(fmt::format("read value-index policy: {}", fields.error().display())));
  ValueMap out;
  for (const auto& f : *fields) {
    auto it = document.find(f);
    out.emplace(f, it == document.end() ? Value() : it->second);
  }
  return std::optional<ValueMap>(std::move(out));
}

SQLResult<void> Engine::persist_value_indexes_apply_write(std::string_view table, std::uint64_t doc_id,
                                                          const std::optional<ValueMap>& values) {
  if (!value_index::persists_btree(*this)) return {};
  auto q = try_resolve_table_name(table);
  if (!q) return std::unexpected(SQLError::internal(fmt::format("resolve value-index table: {}", q.error().display())));
  if (!*q) return std::unexpected(SQLError::unknown_table(std::string(table)));
  if (auto r = storage.backend->apply_btree_index_write(**q, doc_id, values); !r) {
    return std::unexpected(SQLError::internal(fmt::format("btree index write failed: {}", r.error().display())));
  }
  return {};
}

StorageResult<PersistentValueIndexRepairPlan> Engine::persistent_value_index_repair_plan() {
  PersistentValueIndexRepairPlan plan;
  if (!value_index::persists_btree(*this)) return plan;
  const auto& backend = *storage.backend;
  auto repairs = backend.btree_index_repairs();
  if (!repairs) return std::unexpected(std::move(repairs.error()));
  plan.repairs.insert(repairs->begin(), repairs->end());
  auto names = table_names();
  if (!names) return std::unexpected(std::move(names.error()));
  for (const auto& name : *names) {
    auto t = try_table(name);
    if (!t) return std::unexpected(std::move(t.error()));
    auto indexable = value_index::indexable_fields_of(*this, name, t->get());
    if (!indexable) return std::unexpected(std::move(indexable.error()));
    auto stored = backend.btree_index_fields(name);
    if (!stored) return std::unexpected(std::move(stored.error()));
    const std::set<std::string> want(indexable->begin(), indexable->end());
    const std::set<std::string> have(stored->begin(), stored->end());
    bool marked = false;
    if (auto key = value_index::unqualified_relation_key(name)) {
      auto legacy = backend.btree_index_fields(*key);
      if (!legacy) return std::unexpected(std::move(legacy.error()));
      if (!legacy->empty()) {
        plan.legacy_keys.emplace(*key);
        marked = true;
      }
    }
    if (marked || want != have) plan.tables.insert(name);
  }
  return plan;
}

namespace {

StorageResult<void> apply_repair_plan(Engine& e, const PersistentValueIndexRepairPlan& plan) {
  const auto& backend = *e.storage.backend;
  for (const auto& key : plan.legacy_keys) {
    auto fields = backend.btree_index_fields(key);
    if (!fields) return std::unexpected(std::move(fields.error()));
    for (const auto& f : *fields) {
      if (auto r = backend.drop_btree_index(key, f); !r) return r;
    }
  }
  for (const auto& table : plan.tables) {
    if (auto r = e.refresh_value_indexes_for_table(table); !r) return r;
  }
  for (const auto& [table, field] : plan.repairs) {
    auto found = value_index::resolve_value_index_table(e, table);
    if (!found) return std::unexpected(std::move(found.error()));
    bool ensured = false;
    if (*found) {
      auto built = value_index::ensure_index(e, (*found)->first, *(*found)->second, field,
                                              value_index::ValueIndexBuildMode::Persist);
      if (!built) return std::unexpected(std::move(built.error()));
      ensured = *built;
    }
    if (!ensured) {
      if (auto r = backend.drop_btree_index(table, field); !r) return r;
    }
    if (auto r = backend.clear_btree_index_repair(table, field); !r) return r;
  }
  return {};
}

}  // namespace

StorageResult<void> Engine::repair_persistent_value_indexes() {
  auto plan = persistent_value_index_repair_plan();
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (plan->empty()) return {};
  const auto& backend = *storage.backend;
  // All of the repair or none of it: a failure part-way leaves the file as it was.
  if (auto r = backend.begin_transaction(); !r) return r;
  auto applied = apply_repair_plan(*this, *plan);
  if (!applied) {
    (void)backend.rollback_transaction();
    return applied;
  }
  return backend.commit_transaction();
}

}  // namespace zoq_engine
