#include "zoq-storage/document_blob.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "zoq-core/json/codec.h"
#include "zoq-storage/document_batching.h"
#include "zoq-storage/typed_value.h"

namespace zoq_storage::sqlite::document_store::blob {

using batching::sqlite_doc_id;
using connection::BlobArg;
using connection::SQLiteError;
using zoq_core::types::value::ValueKind;

namespace {

std::uint64_t read_u64_le(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::uint32_t read_u32_le(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

const std::string* str_entry(const ValueMap& m, std::string_view key) {
  auto it = m.find(key);
  if (it == m.end()) return nullptr;
  return it->second.get_if<ValueKind::Str>();
}

SQLiteError corrupt(std::string_view table, std::uint64_t doc_id, std::string_view field, std::string reason) {
  return SQLiteError::corrupt_document_blob(std::string(table), doc_id, std::string(field), std::move(reason));
}

}  // namespace

Value blob_marker(std::string_view field) {
  ValueMap m;
  m.emplace("$zoq_type", Value::str("document_blob"));
  m.emplace("field", Value::str(std::string(field)));
  return Value::map(std::move(m));
}

Value value_blob_marker(std::string_view field, std::string_view encoding) {
  ValueMap m;
  m.emplace("$zoq_type", Value::str("value_blob"));
  m.emplace("encoding", Value::str(std::string(encoding)));
  m.emplace("field", Value::str(std::string(field)));
  return Value::map(std::move(m));
}

std::optional<BlobMarker> blob_marker_info(const Value& v) {
  const auto* m = v.get_if<ValueKind::Map>();
  if (!m) return std::nullopt;
  const std::string* tag = str_entry(*m, "$zoq_type");
  const std::string* field = str_entry(*m, "field");
  if (!tag || !field) return std::nullopt;
  if (*tag == "document_blob") return BlobMarker{BlobMarkerKind::DocumentBlob, *field};
  if (*tag != "value_blob") return std::nullopt;
  const std::string* encoding = str_entry(*m, "encoding");
  if (!encoding) return std::nullopt;
  if (*encoding == kF64List) return BlobMarker{BlobMarkerKind::F64List, *field};
  if (*encoding == kF64Tensor) return BlobMarker{BlobMarkerKind::F64Tensor, *field};
  if (*encoding == kTypedJsonV1) return BlobMarker{BlobMarkerKind::TypedJsonV1, *field};
  return std::nullopt;
}

SQLiteResult<void> upsert_document_blob(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                        std::string_view field, std::string_view payload) {
  auto id = sqlite_doc_id(doc_id);
  if (!id) return std::unexpected(id.error());
  auto n = conn.execute(fmt::format("INSERT OR REPLACE INTO {} (table_name, doc_id, field_name, bytes) "
                                    "VALUES (?1, ?2, ?3, ?4)",
                                    kBlobTable),
                        table, *id, field, BlobArg{payload});
  if (!n) return std::unexpected(n.error());
  return {};
}

SQLiteResult<void> delete_document_blob(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                        std::string_view field) {
  auto id = sqlite_doc_id(doc_id);
  if (!id) return std::unexpected(id.error());
  auto n = conn.execute(
      fmt::format("DELETE FROM {} WHERE table_name = ?1 AND doc_id = ?2 AND field_name = ?3", kBlobTable), table,
      *id, field);
  if (!n) return std::unexpected(n.error());
  return {};
}

std::optional<Value> decode_f64_list_blob(std::string_view bytes) {
  if (bytes.size() % 8 != 0) return std::nullopt;
  Value::List items;
  items.reserve(bytes.size() / 8);
  for (std::size_t off = 0; off < bytes.size(); off += 8) {
    items.push_back(Value::floating(std::bit_cast<double>(read_u64_le(bytes.data() + off))));
  }
  return Value::list(std::move(items));
}

std::optional<Value> decode_f64_tensor_blob(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const std::uint64_t rows = read_u32_le(bytes.data());
  const std::uint64_t cols = read_u32_le(bytes.data() + 4);
  if (rows == 0 || cols == 0) return std::nullopt;
  const std::uint64_t cells = rows * cols;  // both below 2^32: no overflow
  if (cells >= (std::uint64_t{1} << 61)) return std::nullopt;
  if (bytes.size() - 8 != cells * 8) return std::nullopt;
  Value::List out;
  out.reserve(rows);
  const char* p = bytes.data() + 8;
  for (std::uint64_t r = 0; r < rows; ++r) {
    Value::List row;
    row.reserve(cols);
    for (std::uint64_t c = 0; c < cols; ++c, p += 8) row.push_back(Value::floating(std::bit_cast<double>(read_u64_le(p))));
    out.push_back(Value::list(std::move(row)));
  }
  return Value::list(std::move(out));
}

SQLiteResult<Value> load_marked_document_blob(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                              std::string_view field, const BlobMarker& marker) {
  if (marker.field != field) {
    return std::unexpected(corrupt(table, doc_id, field,
                                   fmt::format("JSON marker for field `{}` references blob field `{}`", field,
                                               marker.field)));
  }
  auto id = sqlite_doc_id(doc_id);
  if (!id) return std::unexpected(id.error());
  auto stmt = conn.prepare(
      fmt::format("SELECT bytes FROM {} WHERE table_name = ?1 AND doc_id = ?2 AND field_name = ?3", kBlobTable));
  if (!stmt) return std::unexpected(stmt.error());
  if (auto b = stmt->bind_all(table, *id, field); !b) return std::unexpected(b.error());
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(corrupt(table, doc_id, field, "JSON marker references a missing blob row"));
  std::string payload = stmt->read_blob(0);
  switch (marker.kind) {
    case BlobMarkerKind::DocumentBlob:
      return Value::bytes(Value::Bytes(payload.begin(), payload.end()));
    case BlobMarkerKind::F64List: {
      auto v = decode_f64_list_blob(payload);
      if (!v) return std::unexpected(corrupt(table, doc_id, field, "invalid f64-list encoding"));
      return std::move(*v);
    }
    case BlobMarkerKind::F64Tensor: {
      auto v = decode_f64_tensor_blob(payload);
      if (!v) return std::unexpected(corrupt(table, doc_id, field, "invalid f64-tensor encoding"));
      return std::move(*v);
    }
    case BlobMarkerKind::TypedJsonV1: {
      auto stored = typed_value::StoredValue::from_json(payload);
      if (!stored) {
        return std::unexpected(
            corrupt(table, doc_id, field, "invalid typed-value encoding: " + stored.error().display()));
      }
      return std::move(*stored).into_value();
    }
  }
  return Value::null();
}

SQLiteResult<void> hydrate_document_blobs(Connection& conn, std::string_view table, std::uint64_t doc_id,
                                          ValueMap& doc) {
  std::vector<std::pair<ValueMap::iterator, BlobMarker>> marked;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (auto info = blob_marker_info(it->second)) marked.emplace_back(it, std::move(*info));
  }
  for (auto& [it, marker] : marked) {
    auto v = load_marked_document_blob(conn, table, doc_id, it->first, marker);
    if (!v) return std::unexpected(v.error());
    it->second = std::move(*v);
  }
  return {};
}

SQLiteResult<std::optional<Value>> take_requested_field(Connection& conn, std::string_view table,
                                                        std::uint64_t doc_id, ValueMap& doc, std::string_view field) {
  auto found = doc.find(field);
  if (found == doc.end()) return std::optional<Value>();
  auto node = doc.extract(found);
  if (auto info = blob_marker_info(node.mapped())) {
    auto v = load_marked_document_blob(conn, table, doc_id, field, *info);
    if (!v) return std::unexpected(v.error());
    return std::optional<Value>(std::move(*v));
  }
  return std::optional<Value>(std::move(node.mapped()));
}

SQLiteResult<std::optional<Value>> decode_json_field_value(Connection& conn, std::string_view table,
                                                           std::uint64_t doc_id, std::string_view field,
                                                           const std::optional<std::string>& json_type,
                                                           std::string_view json_text) {
  if (!json_type) return std::optional<Value>();
  if (*json_type == "true") return std::optional<Value>(Value::boolean(true));
  if (*json_type == "false") return std::optional<Value>(Value::boolean(false));
  if (*json_type == "null") return std::optional<Value>(Value::null());
  auto tree = zoq_core::json::parse(json_text);
  if (!tree) return std::unexpected(SQLiteError::serialization(tree.error().display()));
  auto v = typed_value::decode_legacy_json_value(*tree);
  if (!v) return std::unexpected(v.error());
  if (auto info = blob_marker_info(*v)) {
    auto loaded = load_marked_document_blob(conn, table, doc_id, field, *info);
    if (!loaded) return std::unexpected(loaded.error());
    return std::optional<Value>(std::move(*loaded));
  }
  return std::optional<Value>(std::move(*v));
}

}  // namespace zoq_storage::sqlite::document_store::blob
