// Documents (rows) of a table: reads, writes and deletes under the store's locks, the
// document-id counter, and truncation. Every change marks the table's statistics stale and
// records a table-data change.
#include <fmt/format.h>

#include "zoq-engine/engine.h"

namespace zoq_engine {

using zoq_storage::document_store::Document;

namespace {

SQLError store_error(std::string_view action, const StorageBackendError& e) {
  return SQLError::internal(fmt::format("{} failed: {}", action, e.display()));
}

// The table with its qualified name; the unknown-table error when there is none.
SQLResult<std::pair<std::string, TableRef>> resolve(Engine& e, std::string_view name) {
  auto q = e.try_resolve_table_name(name);
  if (!q) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", name, q.error().display())));
  if (!*q) return std::unexpected(SQLError::unknown_table(std::string(name)));
  auto t = e.try_table(**q);
  if (!t) return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", name, t.error().display())));
  if (!*t) return std::unexpected(SQLError::unknown_table(std::string(name)));
  return std::pair(std::move(**q), std::move(*t));
}

SQLResult<void> mark_changed(Engine& e, const std::string& q, TableState& t) {
  if (auto r = e.mark_column_stats_dirty(q, t); !r) {
    return std::unexpected(SQLError::internal(fmt::format("invalidate column stats: {}", r.error().display())));
  }
  return {};
}

}  // namespace

SQLResult<std::optional<Document>> Engine::get_document(std::string_view table, std::uint64_t doc_id) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto doc = (*t)->document_store.read([&](const auto& store) { return store->get(doc_id); });
  if (!doc) return std::unexpected(store_error("read document", doc.error()));
  return std::move(*doc);
}

SQLResult<void> Engine::add_document(std::string_view table, std::uint64_t doc_id, Document doc) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto found = resolve(*this, table);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& [q, t] = *found;
  auto put = t->document_store.write([&](auto& store) { return store->put(doc_id, std::move(doc)); });
  if (!put) return std::unexpected(SQLError::internal(fmt::format("document store write failed: {}", put.error().display())));
  if (auto r = mark_changed(*this, q, *t); !r) return r;
  t->raise_next_doc_id(static_cast<DocIdCounter>(doc_id) + 1);
  return {};
}

SQLResult<bool> Engine::delete_document(std::string_view table, std::uint64_t doc_id) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto found = resolve(*this, table);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& [q, t] = *found;
  auto removed = t->document_store.write([&](auto& store) -> StorageResult<bool> {
    auto present = store->contains_doc_id(doc_id);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return false;
    if (auto r = store->delete_doc(doc_id); !r) return std::unexpected(std::move(r.error()));
    return true;
  });
  if (!removed) return std::unexpected(store_error("delete document", removed.error()));
  if (*removed) {
    if (auto r = mark_changed(*this, q, *t); !r) return std::unexpected(std::move(r.error()));
  }
  return *removed;
}

SQLResult<std::vector<std::uint64_t>> Engine::document_ids(std::string_view table) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto ids = (*t)->document_store.read([](const auto& store) { return store->doc_ids(); });
  if (!ids) return std::unexpected(store_error("read document ids", ids.error()));
  std::sort(ids->begin(), ids->end());
  return std::move(*ids);
}

SQLResult<void> Engine::truncate_table(std::string_view name) {
  return transaction([&](Engine& e) -> SQLResult<void> {
    auto found = resolve(e, name);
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
    if (e.storage.backend->persists_btree_indexes()) {
      if (auto r = e.storage.backend->clear_btree_indexes(q); !r) {
        return std::unexpected(SQLError::internal(fmt::format("btree truncate failed: {}", r.error().display())));
      }
    }
    return mark_changed(e, q, *t);
  });
}

}  // namespace zoq_engine
