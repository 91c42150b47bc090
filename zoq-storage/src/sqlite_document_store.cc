#include "zoq-storage/sqlite_document_store.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "document_store_sql.h"
#include "zoq-core/types/value_json.h"
#include "zoq-storage/document_batching.h"
#include "zoq-storage/document_blob.h"
#include "zoq-storage/typed_value.h"

namespace zoq_storage::sqlite::document_store {

using batching::sqlite_doc_id;
using connection::SQLiteError;
using detail::lift;
using detail::read_doc_id;
using zoq_core::types::value::ValueKind;
using zoq_storage::backend::StorageBackendError;

namespace {

constexpr std::string_view kBodySelect = "SELECT body FROM _documents WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kBodyUpsert =
    "INSERT INTO _documents (table_name, doc_id, body) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (table_name, doc_id) DO UPDATE SET body = excluded.body";
constexpr std::string_view kBodyDelete = "DELETE FROM _documents WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kTableBodyDelete = "DELETE FROM _documents WHERE table_name = ?1";
constexpr std::string_view kExistenceProbe = "SELECT 1 FROM _documents WHERE table_name = ?1 AND doc_id = ?2 LIMIT 1";
constexpr std::string_view kFieldRemove =
    "UPDATE _documents SET body = json_remove(body, ?3) WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kFieldSet =
    "UPDATE _documents SET body = json_set(body, ?3, json(?4)) WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kIdList = "SELECT doc_id FROM _documents WHERE table_name = ?1 ORDER BY doc_id";
constexpr std::string_view kFirstId = "SELECT doc_id FROM _documents WHERE table_name = ?1 ORDER BY doc_id LIMIT 1";
constexpr std::string_view kNextId =
    "SELECT doc_id FROM _documents WHERE table_name = ?1 AND doc_id > ?2 ORDER BY doc_id LIMIT 1";
constexpr std::string_view kFirstIds = "SELECT doc_id FROM _documents WHERE table_name = ?1 ORDER BY doc_id LIMIT ?2";
constexpr std::string_view kNextIds =
    "SELECT doc_id FROM _documents WHERE table_name = ?1 AND doc_id > ?2 ORDER BY doc_id LIMIT ?3";
constexpr std::string_view kMaxSelect = "SELECT MAX(doc_id) FROM _documents WHERE table_name = ?1";
constexpr std::string_view kCount = "SELECT COUNT(*) FROM _documents WHERE table_name = ?1";
// The member's JSON text exactly as stored (`->`): json_quote(json_extract(..)) would round
// floats to 15 digits and lose -0.0 and integers beyond 64 bits.
constexpr std::string_view kFieldRead =
    "SELECT json_type(body, ?3), body -> ?3 FROM _documents WHERE table_name = ?1 AND doc_id = ?2";
constexpr std::string_view kBoolMatch =
    "SELECT doc_id FROM _documents WHERE table_name = ?1 AND json_type(body, ?2) = ?3 ORDER BY doc_id LIMIT 1";
constexpr std::string_view kScalarMatch =
    "SELECT doc_id FROM _documents WHERE table_name = ?1 AND json_extract(body, ?2) = ?3 ORDER BY doc_id LIMIT 1";
// json_extract yields an object or array as its JSON text, which must not match a string.
constexpr std::string_view kTextMatch =
    "SELECT doc_id FROM _documents WHERE table_name = ?1 AND json_extract(body, ?2) = ?3 "
    "AND json_type(body, ?2) = 'text' ORDER BY doc_id LIMIT 1";

std::string blob_delete_sql() {
  return fmt::format("DELETE FROM {} WHERE table_name = ?1 AND doc_id = ?2", blob::kBlobTable);
}

bool simple_name(std::string_view name) {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name.front());
  if (!(std::isalpha(first) && first < 0x80) && first != '_') return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || !(std::isalnum(c) || c == '_')) return false;
  }
  return true;
}

SQLiteResult<std::string> body_json(const Value& v) {
  auto text = zoq_core::types::value::value_to_json(v);
  if (!text) return std::unexpected(SQLiteError::serialization(text.error().display()));
  return std::move(*text);
}

// Runs a query whose rows are ids and collects them; a negative id fails the whole call.
template <class... A>
SQLiteResult<std::vector<DocId>> collect_ids(Connection& c, std::string_view sql, const A&... args) {
  auto stmt = c.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
  std::vector<DocId> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return ids;
    auto id = read_doc_id(*stmt, 0);
    if (!id) return std::unexpected(id.error());
    ids.push_back(*id);
  }
}

template <class... A>
SQLiteResult<std::optional<DocId>> first_id(Connection& c, std::string_view sql, const A&... args) {
  auto stmt = c.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(args...); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<DocId>();
  auto id = read_doc_id(*stmt, 0);
  if (!id) return std::unexpected(id.error());
  return std::optional<DocId>(*id);
}

SQLiteResult<bool> row_exists(Connection& c, std::string_view table, std::int64_t id) {
  auto stmt = c.prepare(kExistenceProbe);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(table, id); !b) return std::unexpected(b.error());
  return stmt->step();
}

}  // namespace

std::string sqlite_json_path(std::string_view field) {
  if (simple_name(field)) return fmt::format("$.{}", field);
  std::string out = "$.\"";
  for (char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\u0022";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      out += fmt::format("\\u{:04x}", c);
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// ---- Rows and writes ----

SQLiteResult<void> SQLiteDocumentStore::put_inner(DocId id, Document doc) const {
  auto sql_id = sqlite_doc_id(id);
  if (!sql_id) return std::unexpected(sql_id.error());
  std::erase_if(doc, [](const auto& entry) { return entry.second.is_null(); });
  auto encoded = typed_value::encode_document_blobs(std::move(doc));
  if (!encoded) return std::unexpected(encoded.error());
  auto body = zoq_core::types::value::value_map_to_json(encoded->body);
  if (!body) return std::unexpected(SQLiteError::serialization(body.error().display()));
  return conn_.with_mut([&](Connection& c) -> SQLiteResult<void> {
    return detail::in_write_savepoint(c, [&]() -> SQLiteResult<void> {
      if (auto r = c.execute(blob_delete_sql(), table_, *sql_id); !r) return std::unexpected(r.error());
      if (auto r = c.execute(kBodyUpsert, table_, *sql_id, *body); !r) return std::unexpected(r.error());
      for (const auto& [field, payload] : encoded->blobs) {
        if (auto r = blob::upsert_document_blob(c, table_, id, field, payload); !r) return r;
      }
      return {};
    });
  });
}

namespace {

// One document's body read and decoded by `decode`, with its blobs put back; none when absent.
template <class Decode>
SQLiteResult<std::optional<Document>> read_document(const ManagedConnection& conn, const std::string& table,
                                                    DocId id, Decode&& decode) {
  auto sql_id = sqlite_doc_id(id);
  if (!sql_id) return std::unexpected(sql_id.error());
  return conn.with([&](Connection& c) -> SQLiteResult<std::optional<Document>> {
    auto stmt = c.prepare(kBodySelect);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table, *sql_id); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Document>();
    auto text = stmt->read_text_view(0);
    if (!text) return std::unexpected(text.error());
    auto doc = decode(*text);
    if (!doc) return std::unexpected(doc.error());
    if (auto h = blob::hydrate_document_blobs(c, table, id, *doc); !h) return std::unexpected(h.error());
    return std::optional<Document>(std::move(*doc));
  });
}

}  // namespace

SQLiteResult<std::optional<Document>> SQLiteDocumentStore::get_inner(DocId id) const {
  return read_document(conn_, table_, id,
                       [](std::string_view text) { return typed_value::decode_legacy_document_body(text); });
}

StorageResult<std::optional<Document>> SQLiteDocumentStore::get_selected(DocId id,
                                                                         std::span<const std::string> fields) const {
  const typed_value::FieldPick pick(fields);
  return lift(read_document(conn_, table_, id,
                            [&](std::string_view text) { return typed_value::decode_document_fields(text, pick); }));
}

SQLiteResult<bool> SQLiteDocumentStore::patch_fields_inner(DocId id, const FieldPatch& fields) const {
  if (fields.empty()) return true;
  auto sql_id = sqlite_doc_id(id);
  if (!sql_id) return std::unexpected(sql_id.error());
  return conn_.with_mut([&](Connection& c) -> SQLiteResult<bool> {
    auto exists = row_exists(c, table_, *sql_id);
    if (!exists) return std::unexpected(exists.error());
    if (!*exists) return false;
    return detail::in_write_savepoint(c, [&]() -> SQLiteResult<bool> {
      for (const auto& [field, value] : fields) {
        const std::string path = sqlite_json_path(field);
        if (value.is_null()) {
          if (auto r = blob::delete_document_blob(c, table_, id, field); !r) return std::unexpected(r.error());
          if (auto r = c.execute(kFieldRemove, table_, *sql_id, path); !r) return std::unexpected(r.error());
          continue;
        }
        auto encoded = typed_value::encode_stored_value(field, value);
        if (!encoded) return std::unexpected(encoded.error());
        auto text = body_json(encoded->body);
        if (!text) return std::unexpected(text.error());
        if (auto r = c.execute(kFieldSet, table_, *sql_id, path, *text); !r) return std::unexpected(r.error());
        auto blob_step = encoded->payload ? blob::upsert_document_blob(c, table_, id, field, *encoded->payload)
                                          : blob::delete_document_blob(c, table_, id, field);
        if (!blob_step) return std::unexpected(blob_step.error());
      }
      return true;
    });
  });
}

StorageResult<void> SQLiteDocumentStore::put(DocId id, Document doc) { return lift(put_inner(id, std::move(doc))); }

StorageResult<std::optional<Document>> SQLiteDocumentStore::get(DocId id) const { return lift(get_inner(id)); }

StorageResult<bool> SQLiteDocumentStore::contains_doc_id(DocId id) const {
  auto sql_id = sqlite_doc_id(id);
  if (!sql_id) return std::unexpected(StorageBackendError(sql_id.error()));
  return lift(conn_.with([&](Connection& c) { return row_exists(c, table_, *sql_id); }));
}

StorageResult<void> SQLiteDocumentStore::delete_doc(DocId id) {
  auto sql_id = sqlite_doc_id(id);
  if (!sql_id) return std::unexpected(StorageBackendError(sql_id.error()));
  return lift(conn_.with_mut([&](Connection& c) -> SQLiteResult<void> {
    return detail::in_write_savepoint(c, [&]() -> SQLiteResult<void> {
      if (auto r = c.execute(blob_delete_sql(), table_, *sql_id); !r) return std::unexpected(r.error());
      if (auto r = c.execute(kBodyDelete, table_, *sql_id); !r) return std::unexpected(r.error());
      return {};
    });
  }));
}

StorageResult<void> SQLiteDocumentStore::clear() {
  return lift(conn_.with_mut([&](Connection& c) -> SQLiteResult<void> {
    return detail::in_write_savepoint(c, [&]() -> SQLiteResult<void> {
      auto blobs = c.execute(fmt::format("DELETE FROM {} WHERE table_name = ?1", blob::kBlobTable), table_);
      if (!blobs) return std::unexpected(blobs.error());
      if (auto r = c.execute(kTableBodyDelete, table_); !r) return std::unexpected(r.error());
      return {};
    });
  }));
}

StorageResult<bool> SQLiteDocumentStore::patch_fields(DocId id, const FieldPatch& fields) {
  return lift(patch_fields_inner(id, fields));
}

StorageResult<std::vector<DocId>> SQLiteDocumentStore::doc_ids() const {
  return lift(conn_.with([&](Connection& c) { return collect_ids(c, kIdList, table_); }));
}

StorageResult<std::optional<DocId>> SQLiteDocumentStore::next_doc_id(std::optional<DocId> after) const {
  if (!after) return lift(conn_.with([&](Connection& c) { return first_id(c, kFirstId, table_); }));
  auto sql_after = sqlite_doc_id(*after);
  if (!sql_after) return std::unexpected(StorageBackendError(sql_after.error()));
  return lift(conn_.with([&](Connection& c) { return first_id(c, kNextId, table_, *sql_after); }));
}

StorageResult<std::vector<DocId>> SQLiteDocumentStore::next_doc_ids(std::optional<DocId> after,
                                                                    std::size_t limit) const {
  if (limit == 0) return std::vector<DocId>();
  std::optional<std::int64_t> sql_after;
  if (after) {
    auto checked = sqlite_doc_id(*after);
    if (!checked) return std::unexpected(StorageBackendError(checked.error()));
    sql_after = *checked;
  }
  if (static_cast<std::uint64_t>(limit) > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(StorageBackendError(SQLiteError::storage_backend(
        fmt::format("document cursor limit {} is outside SQLite's integer range", limit))));
  }
  const auto sql_limit = static_cast<std::int64_t>(limit);
  return lift(conn_.with([&](Connection& c) {
    return sql_after ? collect_ids(c, kNextIds, table_, *sql_after, sql_limit)
                     : collect_ids(c, kFirstIds, table_, sql_limit);
  }));
}

StorageResult<DocId> SQLiteDocumentStore::max_doc_id() const {
  return lift(conn_.with([&](Connection& c) -> SQLiteResult<DocId> {
    auto stmt = c.prepare(kMaxSelect);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table_); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row || stmt->column_is_null(0)) return DocId{0};
    return read_doc_id(*stmt, 0);
  }));
}

StorageResult<std::size_t> SQLiteDocumentStore::len() const {
  return lift(conn_.with([&](Connection& c) -> SQLiteResult<std::size_t> {
    auto stmt = c.prepare(kCount);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table_); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    auto n = stmt->read_int64(0);
    if (!n) return std::unexpected(n.error());
    if (*n < 0) {
      return std::unexpected(
          SQLiteError::storage_backend(fmt::format("document count {} is outside the addressable range", *n)));
    }
    return static_cast<std::size_t>(*n);
  }));
}

StorageResult<bool> SQLiteDocumentStore::is_empty() const {
  auto n = len();
  if (!n) return std::unexpected(n.error());
  return *n == 0;
}

StorageResult<std::shared_ptr<DocumentStore>> SQLiteDocumentStore::snapshot() const {
  return std::shared_ptr<DocumentStore>(std::make_shared<SQLiteDocumentStore>(table_, conn_));
}

StorageResult<std::unique_ptr<DocumentStore>> SQLiteDocumentStore::writable_snapshot() const {
  return std::unexpected(
      StorageBackendError::other("writable document-store snapshots are not supported by this backend"));
}

// ---- Field reads and lookups ----

SQLiteResult<std::optional<Value>> SQLiteDocumentStore::get_field_inner(DocId id, std::string_view field) const {
  auto sql_id = sqlite_doc_id(id);
  if (!sql_id) return std::unexpected(sql_id.error());
  const std::string path = sqlite_json_path(field);
  return conn_.with([&](Connection& c) -> SQLiteResult<std::optional<Value>> {
    auto stmt = c.prepare(kFieldRead);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all(table_, *sql_id, path); !b) return std::unexpected(b.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Value>();
    auto type = stmt->read_optional_text(0);
    if (!type) return std::unexpected(type.error());
    auto text = stmt->read_optional_text(1);
    if (!text) return std::unexpected(text.error());
    return blob::decode_json_field_value(c, table_, id, field, *type, text->value_or(std::string()));
  });
}

SQLiteResult<std::optional<DocId>> find_doc_id_by_scalar(Connection& conn, std::string_view table,
                                                         std::string_view path,
                                                         const std::variant<std::string, double, std::int64_t>& scalar) {
  return std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        return first_id(conn, std::is_same_v<T, std::string> ? kTextMatch : kScalarMatch, table, path, v);
      },
      scalar);
}

SQLiteResult<std::optional<DocId>> SQLiteDocumentStore::find_doc_id_by_field_inner(std::string_view field,
                                                                                   const Value& value) const {
  const std::string path = sqlite_json_path(field);
  switch (value.kind()) {
    case ValueKind::Bool:
      return conn_.with([&](Connection& c) {
        return first_id(c, kBoolMatch, table_, path, std::string_view(value.as_bool() ? "true" : "false"));
      });
    case ValueKind::Int:
      return conn_.with([&](Connection& c) { return find_doc_id_by_scalar(c, table_, path, value.as_int()); });
    case ValueKind::Str:
      return conn_.with([&](Connection& c) { return find_doc_id_by_scalar(c, table_, path, value.as_str()); });
    case ValueKind::Float:
      if (std::isfinite(value.as_float())) {
        return conn_.with([&](Connection& c) { return find_doc_id_by_scalar(c, table_, path, value.as_float()); });
      }
      break;
    default: break;
  }
  auto ids = conn_.with([&](Connection& c) { return collect_ids(c, kIdList, table_); });
  if (!ids) return std::unexpected(ids.error());
  for (DocId id : *ids) {
    auto v = get_field_inner(id, field);
    if (!v) return std::unexpected(v.error());
    if (*v && (*v)->eq(value)) return std::optional<DocId>(id);
  }
  return std::optional<DocId>();
}

StorageResult<std::optional<Value>> SQLiteDocumentStore::get_field(DocId id, std::string_view field) const {
  return lift(get_field_inner(id, field));
}

StorageResult<std::optional<DocId>> SQLiteDocumentStore::find_doc_id_by_field(std::string_view field,
                                                                              const Value& value) const {
  return lift(find_doc_id_by_field_inner(field, value));
}

StorageResult<std::optional<DocId>> SQLiteDocumentStore::find_doc_id_by_fields(std::span<const std::string> fields,
                                                                               std::span<const Value> values) const {
  if (fields.empty() || fields.size() != values.size()) return std::optional<DocId>();
  auto ids = doc_ids();
  if (!ids) return std::unexpected(ids.error());
  for (DocId id : *ids) {
    bool all = true;
    for (std::size_t i = 0; i < fields.size() && all; ++i) {
      auto v = get_field_inner(id, fields[i]);
      if (!v) return std::unexpected(StorageBackendError(v.error()));
      all = v->value_or(Value::null()).eq(values[i]);
    }
    if (all) return std::optional<DocId>(id);
  }
  return std::optional<DocId>();
}

StorageResult<bool> SQLiteDocumentStore::has_value(std::string_view field, const Value& value) const {
  auto ids = doc_ids();
  if (!ids) return std::unexpected(ids.error());
  for (DocId id : *ids) {
    auto v = get_field_inner(id, field);
    if (!v) return std::unexpected(StorageBackendError(v.error()));
    if (*v && (*v)->eq(value)) return true;
  }
  return false;
}

StorageResult<std::optional<Value>> SQLiteDocumentStore::eval_path(DocId id, std::span<const PathSegment> path) const {
  auto doc = get_inner(id);
  if (!doc) return std::unexpected(StorageBackendError(doc.error()));
  if (!*doc) return std::optional<Value>();
  return zoq_storage::document_store::eval_path_in_document(**doc, path);
}

}  // namespace zoq_storage::sqlite::document_store
