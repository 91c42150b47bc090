// The reads of many documents at once: requested ids in batches of 256 behind one statement
// text, or one ordered scan of the table when the request covers at least half of it.
#include <fmt/format.h>

#include <algorithm>

#include "document_store_sql.h"
#include "zoq-storage/document_batching.h"
#include "zoq-storage/document_blob.h"
#include "zoq-storage/sqlite_document_store.h"
#include "zoq-storage/typed_value.h"

namespace zoq_storage::sqlite::document_store {

using batching::BindValue;
using batching::kDocIdBatch;
using connection::SQLiteError;
using detail::lift;
using detail::read_doc_id;
using zoq_storage::backend::StorageBackendError;

namespace {

constexpr std::string_view kScanAll = "SELECT doc_id, body FROM _documents WHERE table_name = ?1 ORDER BY doc_id";

SQLiteResult<std::string> batch_sql() {
  auto placeholders = batching::doc_id_in_placeholders(2, kDocIdBatch);
  if (!placeholders) return std::unexpected(placeholders.error());
  return fmt::format("SELECT doc_id, body FROM _documents WHERE table_name = ?1 AND doc_id IN ({})", *placeholders);
}

}  // namespace

SQLiteResult<SQLiteDocumentStore::ReadPlan> SQLiteDocumentStore::choose_plan(std::span<const DocId> ids) const {
  if (ids.size() <= kDocIdBatch) return ReadPlan::Batched;
  auto count = len();
  if (!count) {
    if (count.error().sqlite_error) return std::unexpected(*count.error().sqlite_error);
    return std::unexpected(SQLiteError::storage_backend(count.error().display()));
  }
  return *count > 2 * ids.size() ? ReadPlan::Batched : ReadPlan::Scan;
}

template <class RowReader>
SQLiteResult<void> SQLiteDocumentStore::read_rows(std::span<const DocId> ids, RowReader&& row) const {
  auto plan = choose_plan(ids);
  if (!plan) return std::unexpected(plan.error());
  if (*plan == ReadPlan::Batched) {
    auto sql = batch_sql();
    if (!sql) return std::unexpected(sql.error());
    const BindValue prefix[] = {BindValue(table_)};
    return conn_.with([&](Connection& c) -> SQLiteResult<void> {
      for (std::size_t start = 0; start < ids.size(); start += kDocIdBatch) {
        auto batch = ids.subspan(start, std::min(kDocIdBatch, ids.size() - start));
        auto values = batching::chunk_bind_values(prefix, batch);
        if (!values) return std::unexpected(values.error());
        auto stmt = c.prepare(*sql);
        if (!stmt) return std::unexpected(stmt.error());
        if (auto b = batching::bind_values(*stmt, *values); !b) return b;
        for (;;) {
          auto more = stmt->step();
          if (!more) return std::unexpected(more.error());
          if (!*more) break;
          auto id = read_doc_id(*stmt, 0);
          if (!id) return std::unexpected(id.error());
          auto body = stmt->read_text(1);
          if (!body) return std::unexpected(body.error());
          if (auto r = row(c, *id, *body); !r) return r;
        }
      }
      return {};
    });
  }
  auto wanted = batching::sorted_unique_doc_ids(ids);
  if (!wanted) return std::unexpected(wanted.error());
  return conn_.with([&](Connection& c) -> SQLiteResult<void> {
    auto stmt = c.prepare(kScanAll);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table_); !b) return std::unexpected(b.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto id = read_doc_id(*stmt, 0);
      if (!id) return std::unexpected(id.error());
      if (!std::binary_search(wanted->begin(), wanted->end(), *id)) continue;
      auto body = stmt->read_text(1);
      if (!body) return std::unexpected(body.error());
      if (auto r = row(c, *id, *body); !r) return r;
    }
  });
}

StorageResult<std::map<DocId, Document>> SQLiteDocumentStore::get_many(std::span<const DocId> ids) const {
  std::map<DocId, Document> out;
  if (ids.empty()) return out;
  auto r = read_rows(ids, [&](Connection& c, DocId id, const std::string& body) -> SQLiteResult<void> {
    auto doc = typed_value::decode_legacy_document_body(body);
    if (!doc) return std::unexpected(doc.error());
    if (auto h = blob::hydrate_document_blobs(c, table_, id, *doc); !h) return h;
    out.insert_or_assign(id, std::move(*doc));
    return {};
  });
  if (!r) return std::unexpected(StorageBackendError(r.error()));
  return out;
}

SQLiteResult<std::map<DocId, std::vector<Value>>> SQLiteDocumentStore::fields_multi(
    std::span<const DocId> ids, std::span<const std::string> fields) const {
  std::map<DocId, std::vector<Value>> out;
  if (ids.empty() || fields.empty()) return out;
  auto r = read_rows(ids, [&](Connection& c, DocId id, const std::string& body) -> SQLiteResult<void> {
    auto doc = typed_value::decode_legacy_document_body(body);
    if (!doc) return std::unexpected(doc.error());
    std::vector<Value> values;
    if (auto res = batching::try_reserve(values, fields.size(), "multi-field document values"); !res) return res;
    for (const auto& name : fields) {
      auto it = doc->find(name);
      if (it == doc->end()) {
        values.push_back(Value::null());
      } else if (auto marker = blob::blob_marker_info(it->second)) {
        auto loaded = blob::load_marked_document_blob(c, table_, id, name, *marker);
        if (!loaded) return std::unexpected(loaded.error());
        values.push_back(std::move(*loaded));
      } else {
        values.push_back(it->second);
      }
    }
    out.insert_or_assign(id, std::move(values));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StorageResult<std::map<DocId, std::vector<Value>>> SQLiteDocumentStore::get_fields_multi(
    std::span<const DocId> ids, std::span<const std::string> fields) const {
  return lift(fields_multi(ids, fields));
}

StorageResult<std::map<DocId, Value>> SQLiteDocumentStore::get_fields_bulk(std::span<const DocId> ids,
                                                                           std::string_view field) const {
  std::map<DocId, Value> out;
  if (ids.empty()) return out;
  for (DocId id : ids) out.emplace(id, Value::null());
  auto r = read_rows(ids, [&](Connection& c, DocId id, const std::string& body) -> SQLiteResult<void> {
    auto doc = typed_value::decode_legacy_document_body(body);
    if (!doc) return std::unexpected(doc.error());
    auto v = blob::take_requested_field(c, table_, id, *doc, field);
    if (!v) return std::unexpected(v.error());
    if (*v) out.insert_or_assign(id, std::move(**v));
    return {};
  });
  if (!r) return std::unexpected(StorageBackendError(r.error()));
  return out;
}

StorageResult<void> SQLiteDocumentStore::for_each_fields_multi(std::span<const DocId> ids,
                                                               std::span<const std::string> fields,
                                                               const OwnedFieldsVisitor& visit) const {
  auto found = fields_multi(ids, fields);
  if (!found) return std::unexpected(StorageBackendError(found.error()));
  for (DocId id : ids) {
    std::vector<Value> values;
    if (auto node = found->extract(id)) {
      values = std::move(node.mapped());
    } else {
      values.resize(fields.size());
    }
    if (!visit(id, std::move(values))) break;
  }
  return {};
}

StorageResult<void> SQLiteDocumentStore::for_each_fields_multi_ref(std::span<const DocId> ids,
                                                                   std::span<const std::string> fields,
                                                                   const RefFieldsVisitor& visit) const {
  std::vector<const Value*> refs;
  return for_each_fields_multi(ids, fields, [&](DocId id, std::vector<Value> values) {
    refs.clear();
    for (const auto& v : values) refs.push_back(&v);
    return visit(id, refs);
  });
}

StorageResult<void> SQLiteDocumentStore::for_each_fields_multi_ref_with_presence(
    std::span<const DocId> ids, std::span<const std::string> fields, const PresenceFieldsVisitor& visit) const {
  if (fields.empty()) {
    for (DocId id : ids) {
      auto present = contains_doc_id(id);
      if (!present) return std::unexpected(present.error());
      if (!visit(id, *present, {})) break;
    }
    return {};
  }
  auto found = fields_multi(ids, fields);
  if (!found) return std::unexpected(StorageBackendError(found.error()));
  const Value null_value;
  const std::vector<const Value*> nulls(fields.size(), &null_value);
  std::vector<const Value*> refs;
  for (DocId id : ids) {
    auto it = found->find(id);
    if (it == found->end()) {
      if (!visit(id, false, nulls)) break;
      continue;
    }
    refs.clear();
    for (const auto& v : it->second) refs.push_back(&v);
    if (!visit(id, true, refs)) break;
  }
  return {};
}

StorageResult<DocumentIterator> SQLiteDocumentStore::iter_all() const {
  auto ids = doc_ids();
  if (!ids) return std::unexpected(ids.error());
  std::sort(ids->begin(), ids->end());
  auto handle = snapshot();
  if (!handle) return std::unexpected(handle.error());
  std::vector<std::pair<DocId, Document>> pairs;
  for (DocId id : *ids) {
    auto doc = (*handle)->get(id);
    if (!doc) return std::unexpected(doc.error());
    if (*doc) pairs.emplace_back(id, std::move(**doc));
  }
  return DocumentIterator(std::move(pairs));
}

}  // namespace zoq_storage::sqlite::document_store
