// The reads of many documents at once: requested ids in batches of 256 behind one statement
// text, or one ordered scan of the table when the request covers at least half of it.
#include <fmt/format.h>

#include <algorithm>
#include <limits>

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
constexpr std::string_view kScanSpan =
    "SELECT doc_id, body FROM _documents WHERE table_name = ?1 AND doc_id BETWEEN ?2 AND ?3 ORDER BY doc_id";
constexpr std::string_view kOneBody = "SELECT body FROM _documents WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kFirstRows =
    "SELECT doc_id, body FROM _documents WHERE table_name = ?1 ORDER BY doc_id LIMIT ?2";
constexpr std::string_view kNextRows =
    "SELECT doc_id, body FROM _documents WHERE table_name = ?1 AND doc_id > ?2 ORDER BY doc_id LIMIT ?3";

// Up to this many ids are looked up one by one: an IN list costs a temporary index of a
// whole batch whatever the number of ids in it.
constexpr std::size_t kPointLookups = 8;

SQLiteResult<std::string> batch_sql() {
  auto placeholders = batching::doc_id_in_placeholders(2, kDocIdBatch);
  if (!placeholders) return std::unexpected(placeholders.error());
  return fmt::format("SELECT doc_id, body FROM _documents WHERE table_name = ?1 AND doc_id IN ({})", *placeholders);
}

// The requested fields of one call: the names to decode, and where each requested name's
// value sits among them.
struct FieldRequest {
  std::span<const std::string> fields;
  typed_value::FieldPick pick;
  std::vector<std::size_t> slot_of;  // per requested name
  bool repeated = false;             // a name asked for more than once

  explicit FieldRequest(std::span<const std::string> names) : fields(names), pick(names) {
    slot_of.reserve(names.size());
    for (const auto& n : names) slot_of.push_back(*pick.slot(n));
    repeated = pick.size() != names.size();
  }
};

// The requested fields of one body, in request order, Null where the body lacks one; blobs
// are loaded for the requested fields only.
SQLiteResult<std::vector<Value>> picked_values(Connection& c, std::string_view table, DocId id, std::string_view body,
                                               const FieldRequest& request) {
  auto slots = typed_value::decode_picked_members(body, request.pick);
  if (!slots) return std::unexpected(slots.error());
  std::vector<Value> values;
  if (auto res = batching::try_reserve(values, request.fields.size(), "multi-field document values"); !res) {
    return std::unexpected(res.error());
  }
  for (std::size_t i = 0; i < request.fields.size(); ++i) {
    auto& slot = (*slots)[request.slot_of[i]];
    if (!slot) {
      values.push_back(Value::null());
    } else if (auto marker = blob::blob_marker_info(*slot)) {
      auto loaded = blob::load_marked_document_blob(c, table, id, request.fields[i], *marker);
      if (!loaded) return std::unexpected(loaded.error());
      values.push_back(std::move(*loaded));
    } else if (request.repeated) {
      // A name asked for twice gets its value twice.
      values.push_back(*slot);
    } else {
      values.push_back(std::move(*slot));
    }
  }
  return values;
}

}  // namespace

SQLiteResult<SQLiteDocumentStore::ReadPlan> SQLiteDocumentStore::choose_plan(std::span<const DocId> sorted_ids) const {
  if (sorted_ids.size() <= kPointLookups) return ReadPlan::Point;
  // Dense ids (at least half of their span): the span is read in order and the few rows
  // between them passed over, with no id list to bind.
  const DocId span = sorted_ids.back() - sorted_ids.front();
  if (span / 2 < sorted_ids.size()) return ReadPlan::Range;
  if (sorted_ids.size() <= kDocIdBatch) return ReadPlan::Batched;
  auto count = len();
  if (!count) {
    if (count.error().sqlite_error) return std::unexpected(*count.error().sqlite_error);
    return std::unexpected(SQLiteError::storage_backend(count.error().display()));
  }
  return *count > 2 * sorted_ids.size() ? ReadPlan::Batched : ReadPlan::Scan;
}

template <class RowReader>
SQLiteResult<void> SQLiteDocumentStore::read_rows(std::span<const DocId> ids, RowReader&& row) const {
  auto wanted = batching::sorted_unique_doc_ids(ids);
  if (!wanted) return std::unexpected(wanted.error());
  if (wanted->empty()) return {};
  auto plan = choose_plan(*wanted);
  if (!plan) return std::unexpected(plan.error());
  // Every plan binds ids as SQLite integers: an id beyond their range fails the read.
  auto low = batching::sqlite_doc_id(wanted->front());
  if (!low) return std::unexpected(low.error());
  auto high = batching::sqlite_doc_id(wanted->back());
  if (!high) return std::unexpected(high.error());
  if (*plan == ReadPlan::Point) {
    return conn_.with([&](Connection& c) -> SQLiteResult<void> {
      auto stmt = c.prepare(kOneBody);
      if (!stmt) return std::unexpected(stmt.error());
      for (DocId id : *wanted) {
        if (auto b = stmt->bind_all(table_, static_cast<std::int64_t>(id)); !b) return std::unexpected(b.error());
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (*more) {
          auto body = stmt->read_text_view(0);
          if (!body) return std::unexpected(body.error());
          if (auto r = row(c, id, *body); !r) return r;
        }
        stmt->reset();
      }
      return {};
    });
  }
  if (*plan == ReadPlan::Batched) {
    auto sql = batch_sql();
    if (!sql) return std::unexpected(sql.error());
    const BindValue prefix[] = {BindValue(table_)};
    return conn_.with([&](Connection& c) -> SQLiteResult<void> {
      const std::span<const DocId> all(*wanted);
      for (std::size_t start = 0; start < all.size(); start += kDocIdBatch) {
        auto batch = all.subspan(start, std::min(kDocIdBatch, all.size() - start));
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
          auto body = stmt->read_text_view(1);
          if (!body) return std::unexpected(body.error());
          if (auto r = row(c, *id, *body); !r) return r;
        }
      }
      return {};
    });
  }
  return conn_.with([&](Connection& c) -> SQLiteResult<void> {
    auto stmt = c.prepare(*plan == ReadPlan::Range ? kScanSpan : kScanAll);
    if (!stmt) return std::unexpected(stmt.error());
    auto bound = *plan == ReadPlan::Range ? stmt->bind_all(table_, *low, *high) : stmt->bind_all(table_);
    if (!bound) return std::unexpected(bound.error());
    auto next = wanted->begin();
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return {};
      auto id = read_doc_id(*stmt, 0);
      if (!id) return std::unexpected(id.error());
      // Rows come in id order: the wanted ids are walked alongside them.
      while (next != wanted->end() && *next < *id) ++next;
      if (next == wanted->end()) return {};
      if (*next != *id) continue;
      auto body = stmt->read_text_view(1);
      if (!body) return std::unexpected(body.error());
      if (auto r = row(c, *id, *body); !r) return r;
    }
  });
}

StorageResult<std::map<DocId, Document>> SQLiteDocumentStore::get_many(std::span<const DocId> ids) const {
  std::map<DocId, Document> out;
  if (ids.empty()) return out;
  auto r = read_rows(ids, [&](Connection& c, DocId id, std::string_view body) -> SQLiteResult<void> {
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
  const FieldRequest request(fields);
  auto r = read_rows(ids, [&](Connection& c, DocId id, std::string_view body) -> SQLiteResult<void> {
    auto values = picked_values(c, table_, id, body, request);
    if (!values) return std::unexpected(values.error());
    out.insert_or_assign(out.end(), id, std::move(*values));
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
  const std::string name(field);
  const typed_value::FieldPick pick(std::span<const std::string>(&name, 1));
  auto r = read_rows(ids, [&](Connection& c, DocId id, std::string_view body) -> SQLiteResult<void> {
    auto doc = typed_value::decode_document_fields(body, pick);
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

StorageResult<std::vector<FieldRow>> SQLiteDocumentStore::scan_fields(std::optional<DocId> after, std::size_t limit,
                                                                      std::span<const std::string> fields) const {
  std::vector<FieldRow> rows;
  if (limit == 0) return rows;
  std::optional<std::int64_t> sql_after;
  if (after) {
    auto checked = batching::sqlite_doc_id(*after);
    if (!checked) return std::unexpected(StorageBackendError(checked.error()));
    sql_after = *checked;
  }
  const auto sql_limit = static_cast<std::int64_t>(
      std::min<std::uint64_t>(limit, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
  const FieldRequest request(fields);
  return lift(conn_.with([&](Connection& c) -> SQLiteResult<std::vector<FieldRow>> {
    auto stmt = c.prepare(sql_after ? kNextRows : kFirstRows);
    if (!stmt) return std::unexpected(stmt.error());
    auto bound = sql_after ? stmt->bind_all(table_, *sql_after, sql_limit) : stmt->bind_all(table_, sql_limit);
    if (!bound) return std::unexpected(bound.error());
    for (;;) {
      auto more = stmt->step();
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::move(rows);
      auto id = read_doc_id(*stmt, 0);
      if (!id) return std::unexpected(id.error());
      if (fields.empty()) {
        rows.emplace_back(*id, std::vector<Value>{});
        continue;
      }
      auto body = stmt->read_text_view(1);
      if (!body) return std::unexpected(body.error());
      auto values = picked_values(c, table_, *id, *body, request);
      if (!values) return std::unexpected(values.error());
      rows.emplace_back(*id, std::move(*values));
    }
  }));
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
