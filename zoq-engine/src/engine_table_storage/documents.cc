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

void mark_changed(Engine& e, TableState& t) {
  t.column_stats_dirty.store(true, std::memory_order_release);
  t.doc_count_dirty.store(true, std::memory_order_release);
  e.note_table_data_changed();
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
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto put = (*t)->document_store.write([&](auto& store) { return store->put(doc_id, std::move(doc)); });
  if (!put) return std::unexpected(SQLError::internal(fmt::format("document store write failed: {}", put.error().display())));
  (*t)->raise_next_doc_id(static_cast<DocIdCounter>(doc_id) + 1);
  mark_changed(*this, **t);
  return {};
}

SQLResult<bool> Engine::delete_document(std::string_view table, std::uint64_t doc_id) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  auto removed = (*t)->document_store.write([&](auto& store) -> StorageResult<bool> {
    auto present = store->contains_doc_id(doc_id);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return false;
    if (auto r = store->delete_doc(doc_id); !r) return std::unexpected(std::move(r.error()));
    return true;
  });
  if (!removed) return std::unexpected(store_error("delete document", removed.error()));
  if (*removed) mark_changed(*this, **t);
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

SQLResult<std::uint64_t> Engine::allocate_doc_id(std::string_view table) {
  ExecutionGuard guard(query_runtime.execution_lock);
  auto t = require_table(table);
  if (!t) return std::unexpected(std::move(t.error()));
  std::lock_guard lock((*t)->next_doc_id_mu);
  const DocIdCounter id = (*t)->next_doc_id;
  if (id >= (static_cast<DocIdCounter>(1) << 64)) {
    return std::unexpected(SQLError::internal(fmt::format("document id space of table `{}` is exhausted", table)));
  }
  (*t)->next_doc_id = id + 1;
  return static_cast<std::uint64_t>(id);
}

SQLResult<void> Engine::truncate_table(std::string_view name) {
  return transaction([&](Engine& e) -> SQLResult<void> {
    auto t = e.require_table(name);
    if (!t) return std::unexpected(std::move(t.error()));
    auto q = e.try_resolve_table_name(name);
    if (!q || !*q) return std::unexpected(SQLError::unknown_table(std::string(name)));
    auto cleared = (*t)->document_store.write([](auto& store) { return store->clear(); });
    if (!cleared) return std::unexpected(store_error("truncate documents", cleared.error()));
    if (auto r = e.storage.catalog->delete_column_stats(**q); !r) {
      return std::unexpected(store_error("delete column stats", r.error()));
    }
    {
      std::lock_guard lock((*t)->next_doc_id_mu);
      (*t)->next_doc_id = 1;
    }
    (*t)->column_stats.replace({});
    (*t)->doc_count.store(0);
    mark_changed(e, **t);
    return {};
  });
}

}  // namespace zoq_engine
