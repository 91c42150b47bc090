// The engine's side of the column value indexes: which fields are indexable, building an index
// on first use (from the stored entries when they match the table, repairing them when they
// do not), answering predicates, and keeping the built indexes in step with document writes.
#include <algorithm>
#include <cctype>
#include <set>

#include <fmt/format.h>

#include "zoq-core/json/codec.h"
#include "zoq-engine/engine.h"
#include "value_index_support.h"

namespace zoq_engine {

using value_index::ColumnValueIndex;
using value_index::ValueIndexRows;
using zoq_storage::document_store::DocumentStore;

namespace value_index {

bool persists_btree(const Engine& e) { return e.storage.backend && e.storage.backend->persists_btree_indexes(); }

StorageResult<std::optional<std::pair<std::string, TableRef>>> resolve_value_index_table(Engine& e,
                                                                                        std::string_view name) {
  auto q = e.try_resolve_table_name(name);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return std::optional<std::pair<std::string, TableRef>>{};
  auto t = e.try_table(**q);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!*t) return std::optional<std::pair<std::string, TableRef>>{};
  return std::optional<std::pair<std::string, TableRef>>(std::pair(std::move(**q), std::move(*t)));
}

StorageResult<std::vector<std::string>> indexable_fields_of(Engine& e, const std::string& qualified_name,
                                                            const TableState* table) {
  std::vector<std::string> out;
  auto add = [&](const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  };
  if (table) {
    table->columns.read([&](const auto& columns) {
      for (const auto& c : columns) {
        if (c.primary_key || c.unique) add(c.name);
      }
    });
    table->key_constraints.read([&](const auto& keys) {
      for (const auto& k : keys) {
        for (const auto& c : k.columns) add(c);
      }
    });
  }
  auto leading = e.durable_catalog.catalog_indexes.read([&](const auto& rows) -> StorageResult<std::vector<std::string>> {
    std::vector<std::string> firsts;
    for (const auto& [name, row] : rows) {
      const bool btree = row.index_type.size() == 5 &&
                         std::equal(row.index_type.begin(), row.index_type.end(), "btree", [](char a, char b) {
                           return std::tolower(static_cast<unsigned char>(a)) == b;
                         });
      if (!btree || row.table_name != qualified_name) continue;
      auto columns = zoq_core::json::from_json<std::vector<std::string>>(row.columns);
      if (!columns) return std::unexpected(StorageBackendError::serialization(columns.error().display(), columns.error().cause));
      if (!columns->empty()) firsts.push_back(std::move(columns->front()));
    }
    return firsts;
  });
  if (!leading) return std::unexpected(std::move(leading.error()));
  for (const auto& f : *leading) add(f);
  return out;
}

StorageResult<bool> ensure_index(Engine& e, const std::string& q, TableState& table, const std::string& field,
                                 ValueIndexBuildMode mode) {
  const bool present = table.value_indexes.read([&](const auto& m) { return m.contains(field); });
  auto indexable = indexable_fields_of(e, q, &table);
  if (!indexable) return std::unexpected(std::move(indexable.error()));
  if (std::find(indexable->begin(), indexable->end(), field) == indexable->end()) return false;

  const bool persisting = persists_btree(e);
  const auto& backend = *e.storage.backend;
  // The store binding stays shared from the read of the stored rows until the index is
  // installed, so no write of this table can fall between them.
  return table.document_store.read([&](const std::unique_ptr<DocumentStore>& store) -> StorageResult<bool> {
    std::optional<ValueIndexRows> stored;
    if (persisting) {
      auto loaded = backend.load_btree_index(q, field);
      if (!loaded) return std::unexpected(std::move(loaded.error()));
      stored = std::move(*loaded);
    }
    auto install = [&](ValueIndexRows rows, bool replace) {
      auto built = ColumnValueIndex::build(field, std::move(rows));
      table.value_indexes.write([&](auto& m) {
        if (replace) {
          m.insert_or_assign(field, std::move(built));
        } else {
          m.try_emplace(field, std::move(built));
        }
      });
    };
    const bool write_through = mode == ValueIndexBuildMode::Persist && persisting;
    if (present && !(write_through && !stored)) return true;

    if (!stored) {
      auto ids = store->doc_ids();
      if (!ids) return std::unexpected(std::move(ids.error()));
      auto rows = Engine::project_value_index_rows(*store, q, field, std::move(*ids));
      if (!rows) return std::unexpected(std::move(rows.error()));
      if (write_through) {
        if (auto r = backend.replace_btree_index(q, field, *rows); !r) return std::unexpected(std::move(r.error()));
      }
      install(std::move(*rows), true);
      return true;
    }

    std::vector<std::uint64_t> stored_ids;
    stored_ids.reserve(stored->size());
    for (const auto& [id, value] : *stored) stored_ids.push_back(id);
    std::sort(stored_ids.begin(), stored_ids.end());
    auto current = store->doc_ids();
    if (!current) return std::unexpected(std::move(current.error()));
    std::sort(current->begin(), current->end());
    if (stored_ids == *current) {
      install(std::move(*stored), false);
      return true;
    }

    const std::set<std::uint64_t> live(current->begin(), current->end());
    std::set<std::uint64_t> covered;
    std::vector<std::uint64_t> stale;
    ValueIndexRows kept;
    kept.reserve(stored->size());
    for (auto& row : *stored) {
      if (live.contains(row.first)) {
        covered.insert(row.first);
        kept.push_back(std::move(row));
      } else {
        stale.push_back(row.first);
      }
    }
    std::vector<std::uint64_t> missing;
    for (auto id : *current) {
      if (!covered.contains(id)) missing.push_back(id);
    }
    auto added = Engine::project_value_index_rows(*store, q, field, std::move(missing));
    if (!added) return std::unexpected(std::move(added.error()));
    ValueIndexRows rows = std::move(kept);
    rows.insert(rows.end(), added->begin(), added->end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (mode == ValueIndexBuildMode::Persist) {
      if (auto r = backend.repair_btree_index(q, field, stale, *added); !r) return std::unexpected(std::move(r.error()));
    }
    install(std::move(rows), true);
    return true;
  });
}

}  // namespace value_index

StorageResult<std::vector<std::string>> Engine::value_indexable_fields(std::string_view table) {
  auto q = try_resolve_table_name(table);
  if (!q) return std::unexpected(std::move(q.error()));
  if (!*q) return std::vector<std::string>{};
  auto t = try_table(**q);
  if (!t) return std::unexpected(std::move(t.error()));
  return value_index::indexable_fields_of(*this, **q, t->get());
}

StorageResult<bool> Engine::ensure_value_index_with_mode(std::string_view table, std::string_view field,
                                                         ValueIndexBuildMode mode) {
  auto found = value_index::resolve_value_index_table(*this, table);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return false;
  return value_index::ensure_index(*this, (*found)->first, *(*found)->second, std::string(field), mode);
}

namespace {

// Answers from the built index, building it first; none when the field is not indexable or
// the index vanished between the build and the read.
template <class Answer>
auto answer_from_index(Engine& e, std::string_view table, std::string_view field, Answer&& answer)
    -> SQLResult<std::invoke_result_t<Answer&, const ColumnValueIndex&>> {
  using R = std::invoke_result_t<Answer&, const ColumnValueIndex&>;
  auto t = e.require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  const std::string key(field);
  auto read = [&]() -> std::optional<R> {
    return (*t)->value_indexes.read([&](const auto& m) -> std::optional<R> {
      auto it = m.find(key);
      if (it == m.end()) return std::nullopt;
      return answer(it->second);
    });
  };
  if (auto r = read()) return std::move(*r);
  auto built = e.ensure_value_index_with_mode(table, field, Engine::ValueIndexBuildMode::Lazy);
  if (!built) return std::unexpected(SQLError::internal(fmt::format("build value index: {}", built.error().display())));
  if (!*built) return R{};
  if (auto r = read()) return std::move(*r);
  return R{};
}

}  // namespace

SQLResult<std::optional<Engine::PostingList>> Engine::value_index_scan(std::string_view table, std::string_view field,
                                                                       const Predicate& predicate) {
  return answer_from_index(*this, table, field, [&](const ColumnValueIndex& i) { return i.scan(predicate); });
}

SQLResult<std::optional<std::uint64_t>> Engine::value_index_cardinality(std::string_view table, std::string_view field,
                                                                        const Predicate& predicate) {
  return answer_from_index(*this, table, field,
                           [&](const ColumnValueIndex& i) { return i.estimate_cardinality(predicate); });
}

StorageResult<bool> Engine::value_index_supports(std::string_view table, std::string_view field,
                                                 const Predicate& predicate) {
  auto built = ensure_value_index_with_mode(table, field, ValueIndexBuildMode::Lazy);
  if (!built) return std::unexpected(std::move(built.error()));
  if (!*built) return false;
  auto found = value_index::resolve_value_index_table(*this, table);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return false;
  const std::string key(field);
  return (*found)->second->value_indexes.read([&](const auto& m) {
    auto it = m.find(key);
    return it != m.end() && it->second.supports(predicate);
  });
}

StorageResult<ValueIndexRows> Engine::project_value_index_rows(const DocumentStore& store, std::string_view table,
                                                               std::string_view field, std::vector<std::uint64_t> doc_ids) {
  const std::string fields[1] = {std::string(field)};
  auto projected = store.get_fields_multi(doc_ids, fields);
  if (!projected) return std::unexpected(std::move(projected.error()));
  ValueIndexRows rows;
  rows.reserve(doc_ids.size());
  for (auto id : doc_ids) {
    auto it = projected->find(id);
    if (it != projected->end()) {
      if (it->second.size() != 1) {
        return std::unexpected(StorageBackendError::other(
            fmt::format("value-index rebuild for `{}`.`{}` returned {} projected values for document {}; expected 1",
                        table, field, it->second.size(), id)));
      }
      rows.emplace_back(id, std::move(it->second[0]));
      continue;
    }
    auto doc = store.get(id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (*doc) {
      return std::unexpected(StorageBackendError::other(
          fmt::format("value-index rebuild for `{}`.`{}` lost document {} from the field projection", table, field, id)));
    }
  }
  return rows;
}

SQLResult<std::optional<ValueMap>> Engine::value_indexes_old_values(TableState& table, std::uint64_t doc_id) {
  auto fields = value_indexes_built_fields(table);
  if (!fields) return std::optional<ValueMap>{};
  const std::uint64_t ids[1] = {doc_id};
  auto projected = table.document_store.read([&](const auto& store) { return store->get_fields_multi(ids, *fields); });
  if (!projected) return std::unexpected(SQLError::internal(fmt::format("read indexed fields: {}", projected.error().display())));
  ValueMap out;
  auto it = projected->find(doc_id);
  for (std::size_t i = 0; i < fields->size(); ++i) {
    Value v;
    if (it != projected->end() && i < it->second.size()) v = std::move(it->second[i]);
    out.emplace((*fields)[i], std::move(v));
  }
  return std::optional<ValueMap>(std::move(out));
}

void Engine::value_indexes_apply_write(TableState& table, std::uint64_t doc_id, const std::optional<ValueMap>& old_values,
                                       const std::optional<ValueMap>& new_values) {
  static const Value kNull;
  auto value_of = [](const ValueMap& m, const std::string& field) -> const Value& {
    auto it = m.find(field);
    return it == m.end() ? kNull : it->second;
  };
  table.value_indexes.write([&](auto& indexes) {
    for (auto& [field, index] : indexes) {
      if (old_values) index.remove(doc_id, value_of(*old_values, field));
      if (new_values) index.insert(doc_id, value_of(*new_values, field));
    }
  });
}

std::optional<std::vector<std::string>> Engine::value_indexes_built_fields(const TableState& table) {
  return table.value_indexes.read([](const auto& m) -> std::optional<std::vector<std::string>> {
    if (m.empty()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(m.size());
    for (const auto& [field, index] : m) out.push_back(field);
    return out;
  });
}

void Engine::value_indexes_clear(TableState& table) {
  std::map<std::string, ColumnValueIndex> taken;
  table.value_indexes.write([&](auto& m) { taken.swap(m); });
}

SQLResult<void> Engine::value_indexes_truncate(std::string_view table, TableState& state) {
  auto q = try_resolve_table_name(table);
  if (!q) return std::unexpected(SQLError::internal(fmt::format("resolve value-index table: {}", q.error().display())));
  if (!*q) return std::unexpected(SQLError::unknown_table(std::string(table)));
  if (value_index::persists_btree(*this)) {
    if (auto r = storage.backend->clear_btree_indexes(**q); !r) {
      return std::unexpected(SQLError::internal(fmt::format("btree truncate failed: {}", r.error().display())));
    }
  }
  state.value_indexes.write([](auto& m) {
    for (auto& [field, index] : m) index.truncate();
  });
  return {};
}

}  // namespace zoq_engine
