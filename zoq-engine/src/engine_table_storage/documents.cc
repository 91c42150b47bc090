// Documents (rows) of a table: reads by id, the conflict probe of key constraints, and the
// writes (add, patch, update, rewrite, delete) with the structures derived from them. Every
// change marks the table's statistics stale and records a table-data change.
//
// The full-text index and the vector indexes join the write steps as their modules land; until
// then a write carrying vector values is refused rather than dropped.
#include <algorithm>

#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_sql::ast::ColumnDef;

namespace {

SQLError store_error(std::string_view action, const StorageBackendError& e) {
  return SQLError::internal(fmt::format("{} failed: {}", action, e.display()));
}

SQLResult<std::pair<std::string, TableRef>> resolve_qualified(Engine& e, std::string_view name) {
  auto q = e.try_resolve_table_name(name);
  if (!q) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", name, q.error().display())));
  if (!*q) return std::unexpected(SQLError::unknown_table(std::string(name)));
  auto t = e.try_table(**q);
  if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", name, t.error().display())));
  if (!*t) return std::unexpected(SQLError::unknown_table(**q));
  return std::pair(std::move(**q), std::move(*t));
}

SQLResult<void> mark_changed(Engine& e, const std::string& q, TableState& t) {
  if (auto r = e.mark_column_stats_dirty(q, t); !r) {
    return std::unexpected(SQLError::internal(fmt::format("invalidate column stats: {}", r.error().display())));
  }
  return {};
}

SQLResult<void> no_vector_index_store(const Engine::VectorValues& vectors) {
  const bool any = std::any_of(vectors.begin(), vectors.end(), [](const auto& kv) { return !kv.second.empty(); });
  if (any) return std::unexpected(SQLError::unsupported("vector index writes require the vector index store"));
  return {};
}

// Stores the document and keeps the value indexes in step: the built fields' old values are
// read before the overwrite (none for a document known to be new), the stored indexes get
// every indexable field's new value (Null where the document lacks it), then the in-memory
// indexes move the document from its old values to its new ones.
SQLResult<void> write_indexed_document(Engine& e, const std::string& q, TableState& t, std::uint64_t doc_id,
                                       Engine::Document doc, bool known_new) {
  std::optional<ValueMap> old_values;
  if (!known_new) {
    auto old = Engine::value_indexes_old_values(t, doc_id);
    if (!old) return std::unexpected(std::move(old.error()));
    old_values = std::move(*old);
  }
  auto persisted = e.persistent_value_index_document_values(q, doc);
  if (!persisted) return std::unexpected(std::move(persisted.error()));
  std::optional<ValueMap> new_values(doc);
  auto put = t.document_store.write([&](auto& store) { return store->put(doc_id, std::move(doc)); });
  if (!put) return std::unexpected(SQLError::internal(fmt::format("document store write failed: {}", put.error().display())));
  if (*persisted) {
    if (auto r = e.persist_value_indexes_apply_write(q, doc_id, *persisted); !r) return r;
  }
  Engine::value_indexes_apply_write(t, doc_id, old_values, new_values);
  return {};
}

// The document write scope: joins an open transaction, otherwise runs in a root frame of its
// own that commits on success and rolls back on an error or an exception.
template <class F>
auto write_scope(Engine& e, F&& body) -> std::invoke_result_t<F&, Engine&> {
  ExecutionGuard guard(e.query_runtime.execution_lock);
  if (e.transaction_depth() != 0) return body(e);
  return e.with_implicit_transaction(std::forward<F>(body));
}

}  // namespace

SQLResult<std::optional<Engine::Document>> Engine::get_document(std::string_view table, std::uint64_t doc_id) {
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto doc = (*t)->document_store.read([&](const auto& store) { return store->get(doc_id); });
  if (!doc) return std::unexpected(store_error("read document", doc.error()));
  return std::move(*doc);
}

SQLResult<std::map<std::uint64_t, Value>> Engine::get_document_fields(std::string_view table,
                                                                      std::span<const std::uint64_t> ids,
                                                                      const std::string& field) {
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  const std::string fields[1] = {field};
  auto rows = (*t)->document_store.read([&](const auto& store) { return store->get_fields_multi(ids, fields); });
  if (!rows) return std::unexpected(store_error("read document field", rows.error()));
  std::map<std::uint64_t, Value> out;
  for (auto& [id, values] : *rows) {
    if (values.size() != 1) {
      return std::unexpected(SQLError::internal(fmt::format(
          "read document field returned {} projected values for document {}; expected 1", values.size(), id)));
    }
    out.emplace(id, std::move(values[0]));
  }
  return out;
}

SQLResult<std::map<std::uint64_t, std::vector<Value>>> Engine::get_document_fields_multi(
    std::string_view table, std::span<const std::uint64_t> ids, std::span<const std::string> fields) {
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto rows = (*t)->document_store.read([&](const auto& store) { return store->get_fields_multi(ids, fields); });
  if (!rows) return std::unexpected(store_error("read document fields", rows.error()));
  return std::move(*rows);
}

SQLResult<std::optional<std::uint64_t>> Engine::find_doc_id_by_field(std::string_view table, std::string_view field,
                                                                     const Value& value) {
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto id = (*t)->document_store.read([&](const auto& store) { return store->find_doc_id_by_field(field, value); });
  if (!id) return std::unexpected(store_error("find document by field", id.error()));
  return *id;
}

SQLResult<std::optional<std::uint64_t>> Engine::find_conflict(std::string_view table, std::span<const std::string> fields,
                                                              std::span<const Value> values) {
  if (fields.empty() || fields.size() != values.size()) return std::optional<std::uint64_t>{};
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  TableState& ts = **t;

  // An INTEGER PRIMARY KEY value is the document id itself.
  if (fields.size() == 1 && values[0].kind() == zoq_core::types::value::ValueKind::Int && values[0].as_int() >= 0) {
    const bool integer_key = ts.columns.read([&](const auto& cols) {
      return std::any_of(cols.begin(), cols.end(), [&](const ColumnDef& c) {
        return c.name == fields[0] && c.primary_key && std::holds_alternative<zoq_sql::ast::ColumnType::Integer>(c.ty.node);
      });
    });
    if (integer_key) {
      const auto id = static_cast<std::uint64_t>(values[0].as_int());
      {
        std::lock_guard lock(ts.next_doc_id_mu);
        if (static_cast<DocIdCounter>(id) >= ts.next_doc_id) return std::optional<std::uint64_t>{};
      }
      auto present = ts.document_store.read([&](const auto& store) { return store->contains_doc_id(id); });
      if (!present) return std::unexpected(store_error("check conflicting document", present.error()));
      return *present ? std::optional<std::uint64_t>(id) : std::nullopt;
    }
  }

  // The value indexes join here when their module lands; without one the store decides.
  auto found = ts.document_store.read([&](const auto& store) { return store->find_doc_id_by_fields(fields, values); });
  if (!found) return std::unexpected(store_error("find conflicting document", found.error()));
  return *found;
}

SQLResult<void> Engine::add_document_with_vector_values_inner(std::string_view table, std::uint64_t doc_id, Document doc,
                                                              VectorValues vectors, bool known_new) {
  if (auto r = validate_vector_values(table, vectors); !r) return r;
  if (auto r = no_vector_index_store(vectors); !r) return r;
  auto found = resolve_qualified(*this, table);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& [q, t] = *found;
  if (auto r = write_indexed_document(*this, q, *t, doc_id, std::move(doc), known_new); !r) return r;
  if (auto r = mark_changed(*this, q, *t); !r) return r;
  t->raise_next_doc_id(static_cast<DocIdCounter>(doc_id) + 1);
  return {};
}

SQLResult<void> Engine::add_document_with_vector_values(std::string_view table, std::uint64_t doc_id, Document doc,
                                                        VectorValues vectors) {
  return write_scope(*this, [&](Engine& e) {
    return e.add_document_with_vector_values_inner(table, doc_id, std::move(doc), std::move(vectors), false);
  });
}

SQLResult<void> Engine::add_document_with_vector_values_known_new(std::string_view table, std::uint64_t doc_id,
                                                                  Document doc, VectorValues vectors) {
  return write_scope(*this, [&](Engine& e) {
    return e.add_document_with_vector_values_inner(table, doc_id, std::move(doc), std::move(vectors), true);
  });
}

SQLResult<bool> Engine::patch_document_fields_with_vector_values(std::string_view table, std::uint64_t doc_id,
                                                                 const Document& patch, const VectorValues& vectors) {
  return write_scope(*this, [&](Engine& e) -> SQLResult<bool> {
    auto t = e.try_table(table);
    if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", table, t.error().display())));
    if (!*t) return std::unexpected(SQLError::unknown_table(std::string(table)));
    auto stored = (*t)->document_store.read([&](const auto& store) { return store->get(doc_id); });
    if (!stored) return std::unexpected(store_error("read document for update", stored.error()));
    if (!*stored) return false;
    Document doc = std::move(**stored);
    for (const auto& [field, value] : patch) {
      if (value.is_null()) {
        doc.erase(field);
      } else {
        doc.insert_or_assign(field, value);
      }
    }
    if (auto r = e.add_document_with_vector_values_inner(table, doc_id, std::move(doc), vectors, false); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return true;
  });
}

SQLResult<bool> Engine::update_document_fields_with_vector_values(std::string_view table, std::uint64_t doc_id,
                                                                  Document values, VectorValues vectors) {
  return write_scope(*this, [&](Engine& e) -> SQLResult<bool> {
    auto t = e.try_table(table);
    if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", table, t.error().display())));
    if (!*t) return std::unexpected(SQLError::unknown_table(std::string(table)));
    auto stored = (*t)->document_store.read([&](const auto& store) { return store->get(doc_id); });
    if (!stored) return std::unexpected(store_error("read document for update", stored.error()));
    if (!*stored) return false;
    Document doc = std::move(**stored);
    for (auto& [field, value] : values) doc.insert_or_assign(field, std::move(value));
    if (auto r = e.add_document_with_vector_values_inner(table, doc_id, std::move(doc), std::move(vectors), false); !r) {
      return std::unexpected(std::move(r.error()));
    }
    return true;
  });
}

SQLResult<void> Engine::rewrite_document(std::string_view table, std::uint64_t doc_id, Document doc) {
  return write_scope(*this, [&](Engine& e) -> SQLResult<void> {
    auto found = resolve_qualified(e, table);
    if (!found) return std::unexpected(std::move(found.error()));
    return e.add_document_with_vector_values_inner(found->first, doc_id, std::move(doc), {}, false);
  });
}

SQLResult<void> Engine::rewrite_document_for_schema_change(std::string_view table, std::uint64_t doc_id, Document doc) {
  auto found = resolve_qualified(*this, table);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& [q, t] = *found;
  if (auto r = write_indexed_document(*this, q, *t, doc_id, std::move(doc), false); !r) return r;
  return mark_changed(*this, q, *t);
}

SQLResult<void> Engine::delete_document(std::string_view table, std::uint64_t doc_id) {
  return write_scope(*this, [&](Engine& e) -> SQLResult<void> {
    auto found = resolve_qualified(e, table);
    if (!found) return std::unexpected(std::move(found.error()));
    auto& [q, t] = *found;
    auto old_values = value_indexes_old_values(*t, doc_id);
    if (!old_values) return std::unexpected(std::move(old_values.error()));
    auto removed = t->document_store.write([&](auto& store) { return store->delete_doc(doc_id); });
    if (!removed) {
      return std::unexpected(SQLError::internal(fmt::format("document store write failed: {}", removed.error().display())));
    }
    if (auto r = e.persist_value_indexes_apply_write(q, doc_id, std::nullopt); !r) return r;
    value_indexes_apply_write(*t, doc_id, *old_values, std::nullopt);
    return mark_changed(e, q, *t);
  });
}

SQLResult<std::vector<std::uint64_t>> Engine::document_ids(std::string_view table) {
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto ids = (*t)->document_store.read([](const auto& store) { return store->doc_ids(); });
  if (!ids) return std::unexpected(store_error("read document ids", ids.error()));
  std::sort(ids->begin(), ids->end());
  return std::move(*ids);
}

SQLResult<void> Engine::truncate_table(std::string_view name) {
  return transaction([&](Engine& e) -> SQLResult<void> {
    auto found = resolve_qualified(e, name);
    if (!found) return std::unexpected(std::move(found.error()));
    auto& [q, t] = *found;
    // One statement over the table's rows deletes what the per-document deletes would.
    auto cleared = t->document_store.write([](auto& store) { return store->clear(); });
    if (!cleared) {
      return std::unexpected(SQLError::internal(fmt::format("document store write failed: {}", cleared.error().display())));
    }
    {
      std::lock_guard lock(t->next_doc_id_mu);
      t->next_doc_id = 1;
    }
    if (auto r = e.value_indexes_truncate(q, *t); !r) return r;
    return mark_changed(e, q, *t);
  });
}

}  // namespace zoq_engine
