#include "zoq-storage/typed_value.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "zoq-core/json/codec.h"
#include "zoq-core/types/value_json.h"
#include "zoq-storage/document_batching.h"
#include "zoq-storage/document_blob.h"

namespace zoq_storage::sqlite::document_store::typed_value {

namespace json = zoq_core::json;
using batching::try_reserve;
using connection::SQLiteError;
using json::Content;
using zoq_core::types::value::ValueKind;

namespace {

bool finite_float(const Value& v) {
  const auto* f = v.get_if<ValueKind::Float>();
  return f && std::isfinite(*f);
}

void append_f64_le(std::string& out, double f) {
  const auto bits = std::bit_cast<std::uint64_t>(f);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

void append_u32_le(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Deeper than `limit` levels of lists and maps, found without recursion.
bool nesting_exceeds(const Value& root, std::size_t limit) {
  std::vector<std::pair<const Value*, std::size_t>> work{{&root, 0}};
  while (!work.empty()) {
    auto [v, depth] = work.back();
    work.pop_back();
    if (v->kind() == ValueKind::List) {
      if (depth + 1 > limit) return true;
      for (const auto& e : v->as_list()) work.emplace_back(&e, depth + 1);
    } else if (v->kind() == ValueKind::Map) {
      if (depth + 1 > limit) return true;
      for (const auto& [k, e] : v->as_map()) work.emplace_back(&e, depth + 1);
    }
  }
  return false;
}

}  // namespace

bool value_requires_typed_encoding(const Value& v) {
  if (blob::blob_marker_info(v)) return true;
  switch (v.kind()) {
    case ValueKind::Bytes: return true;
    // The plain body has no number for these: written inline they would read back as null.
    case ValueKind::Float: return !std::isfinite(v.as_float());
    case ValueKind::List: {
      const auto& items = v.as_list();
      if (items.empty()) return true;
      bool all_byte_ints = true;
      for (const auto& e : items) {
        const auto* i = e.get_if<ValueKind::Int>();
        if (!i || *i < 0 || *i > 255) {
          all_byte_ints = false;
          break;
        }
      }
      if (all_byte_ints) return true;
      for (const auto& e : items) {
        if (value_requires_typed_encoding(e)) return true;
      }
      return false;
    }
    case ValueKind::Map: {
      // A user map carrying the tag member would read back as a tagged value (a date, a
      // decimal, bytes) instead of the map it is.
      if (v.as_map().contains("$zoq_type")) return true;
      for (const auto& [k, e] : v.as_map()) {
        if (value_requires_typed_encoding(e)) return true;
      }
      return false;
    }
    default: return false;
  }
}

SQLiteResult<std::optional<std::string>> encode_f64_tensor_blob(const Value::List& rows) {
  const std::uint64_t g = rows.size();
  if (g == 0) return std::optional<std::string>();
  const auto* first = rows.front().get_if<ValueKind::List>();
  if (!first) return std::optional<std::string>();
  const std::uint64_t m = first->size();
  if (m != 0 && g > std::numeric_limits<std::uint64_t>::max() / m) return std::optional<std::string>();
  const std::uint64_t cells = g * m;
  if (cells < 32 || g >= (std::uint64_t{1} << 32) || m >= (std::uint64_t{1} << 32)) {
    return std::optional<std::string>();
  }
  if (cells > (std::numeric_limits<std::uint64_t>::max() - 8) / 8) {
    return std::unexpected(SQLiteError::storage_backend("f64-tensor payload size overflow"));
  }
  std::string out;
  if (auto r = try_reserve(out, cells * 8 + 8, "f64-tensor payload"); !r) return std::unexpected(r.error());
  append_u32_le(out, static_cast<std::uint32_t>(g));
  append_u32_le(out, static_cast<std::uint32_t>(m));
  for (const auto& row : rows) {
    const auto* items = row.get_if<ValueKind::List>();
    if (!items || items->size() != m) return std::optional<std::string>();
    for (const auto& e : *items) {
      if (!finite_float(e)) return std::optional<std::string>();
      append_f64_le(out, e.as_float());
    }
  }
  return std::optional<std::string>(std::move(out));
}

SQLiteResult<std::optional<std::string>> encode_f64_list_blob(const Value::List& items) {
  if (items.size() < 32) return std::optional<std::string>();
  std::string out;
  if (auto r = try_reserve(out, items.size() * 8, "f64-list payload"); !r) return std::unexpected(r.error());
  for (const auto& e : items) {
    if (!finite_float(e)) return std::optional<std::string>();
    append_f64_le(out, e.as_float());
  }
  return std::optional<std::string>(std::move(out));
}

SQLiteResult<EncodedField> encode_typed_value(std::string_view field, const Value& v) {
  try {
    std::string payload;
    payload.reserve(128);
    json::Writer w(payload);
    StoredValue::from_value(v).write_json(w);
    return EncodedField{blob::value_blob_marker(field, blob::kTypedJsonV1), std::move(payload)};
  } catch (const std::bad_alloc& e) {
    return std::unexpected(SQLiteError::serialization(e.what()));
  }
}

SQLiteResult<EncodedField> encode_stored_value(std::string_view field, Value v) {
  if (nesting_exceeds(v, kMaxStoredNesting)) {
    return std::unexpected(SQLiteError::serialization(
        fmt::format("field `{}` nests lists and maps deeper than {} levels, which could not be read back", field,
                    kMaxStoredNesting)));
  }
  if (auto* bytes = v.get_if<ValueKind::Bytes>()) {
    return EncodedField{blob::blob_marker(field), std::string(bytes->begin(), bytes->end())};
  }
  if (const auto* items = v.get_if<ValueKind::List>()) {
    auto tensor = encode_f64_tensor_blob(*items);
    if (!tensor) return std::unexpected(tensor.error());
    if (*tensor) return EncodedField{blob::value_blob_marker(field, blob::kF64Tensor), std::move(**tensor)};
    auto list = encode_f64_list_blob(*items);
    if (!list) return std::unexpected(list.error());
    if (*list) return EncodedField{blob::value_blob_marker(field, blob::kF64List), std::move(**list)};
  }
  if (value_requires_typed_encoding(v)) return encode_typed_value(field, v);
  return EncodedField{std::move(v), std::nullopt};
}

SQLiteResult<EncodedDocument> encode_document_blobs(ValueMap doc) {
  EncodedDocument out;
  for (auto& [name, value] : doc) {
    auto field = encode_stored_value(name, std::move(value));
    if (!field) return std::unexpected(field.error());
    if (field->payload) out.blobs.emplace_back(name, std::move(*field->payload));
    out.body.emplace_hint(out.body.end(), name, std::move(field->body));
  }
  return out;
}

SQLiteResult<Value> decode_legacy_json_value(const Content& c) {
  switch (c.kind()) {
    case Content::Kind::Null: return Value::null();
    case Content::Kind::Bool: return Value::boolean(c.as_bool());
    case Content::Kind::I64: return Value::integer(c.as_i64());
    case Content::Kind::U64:
      if (c.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value::integer(static_cast<std::int64_t>(c.as_u64()));
      }
      return Value::floating(static_cast<double>(c.as_u64()));
    case Content::Kind::F64: return Value::floating(c.as_f64());
    case Content::Kind::String: return Value::str(c.as_string());
    case Content::Kind::Array: {
      Value::List items;
      if (auto r = try_reserve(items, c.as_array().size(), "legacy document array"); !r) {
        return std::unexpected(r.error());
      }
      bool all_bytes = true;
      for (const auto& e : c.as_array()) {
        auto v = decode_legacy_json_value(e);
        if (!v) return std::unexpected(v.error());
        const auto* i = v->get_if<ValueKind::Int>();
        if (!i || *i < 0 || *i > 255) all_bytes = false;
        items.push_back(std::move(*v));
      }
      if (!all_bytes) return Value::list(std::move(items));
      Value::Bytes bytes;
      if (auto r = try_reserve(bytes, items.size(), "legacy document byte array"); !r) {
        return std::unexpected(r.error());
      }
      for (const auto& e : items) bytes.push_back(static_cast<std::uint8_t>(e.as_int()));
      return Value::bytes(std::move(bytes));
    }
    case Content::Kind::Object: {
      if (c.find("$zoq_type")) {
        auto tagged = zoq_core::types::value::value_from_content(c);
        if (!tagged) return std::unexpected(SQLiteError::serialization(tagged.error().display()));
        if (tagged->kind() != ValueKind::Map) return std::move(*tagged);
      }
      ValueMap members;
      for (const auto& m : c.as_object()) {
        auto v = decode_legacy_json_value(m.value);
        if (!v) return std::unexpected(v.error());
        members.insert_or_assign(m.key, std::move(*v));
      }
      return Value::map(std::move(members));
    }
  }
  return Value::null();
}

SQLiteResult<ValueMap> decode_legacy_document_body(std::string_view body) {
  auto tree = json::parse(body);
  if (!tree) return std::unexpected(SQLiteError::serialization(tree.error().display()));
  if (tree->kind() != Content::Kind::Object) {
    return std::unexpected(SQLiteError::storage_backend("persisted document body is not a JSON object"));
  }
  ValueMap doc;
  for (const auto& m : tree->as_object()) {
    auto v = decode_legacy_json_value(m.value);
    if (!v) return std::unexpected(v.error());
    doc.insert_or_assign(m.key, std::move(*v));
  }
  return doc;
}

FieldPick::FieldPick(std::span<const std::string> names) {
  names_.reserve(names.size());
  for (const auto& n : names) names_.emplace_back(n);
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

std::optional<std::size_t> FieldPick::slot(std::string_view name) const {
  // A handful of columns is the common case, where a straight look beats halving.
  if (names_.size() <= 8) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) return i;
    }
    return std::nullopt;
  }
  auto it = std::lower_bound(names_.begin(), names_.end(), name);
  if (it == names_.end() || *it != name) return std::nullopt;
  return static_cast<std::size_t>(it - names_.begin());
}

namespace {

// One picked member read straight from the text (scalars build no intermediate tree, and are
// mapped here as decode_legacy_json_value maps their content); none on any fault.
std::optional<Value> read_member(json::Reader& r) {
  switch (r.peek_kind()) {
    case json::Peek::Null:
      if (!r.read_unit("unit")) return std::nullopt;
      return Value::null();
    case json::Peek::True:
    case json::Peek::False: {
      auto b = r.read_bool();
      if (!b) return std::nullopt;
      return Value::boolean(*b);
    }
    case json::Peek::String: {
      auto s = r.read_str("any value");
      if (!s) return std::nullopt;
      return Value::str(std::string(*s));
    }
    case json::Peek::Number: {
      auto n = r.read_number("any value");
      if (!n) return std::nullopt;
      switch (n->kind) {
        case json::Number::Kind::U64:
          if (n->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Value::integer(static_cast<std::int64_t>(n->u));
          }
          return Value::floating(static_cast<double>(n->u));
        case json::Number::Kind::I64: return Value::integer(n->i);
        case json::Number::Kind::F64: return Value::floating(n->f);
      }
      return std::nullopt;
    }
    default: break;
  }
  Content c;
  if (!json::Codec<Content>::read(r, c)) return std::nullopt;
  auto v = decode_legacy_json_value(c);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The picked members, or none at the first thing the whole-body decode might judge
// differently (a syntax or data error, a body that is not an object).
bool try_decode_members(std::string_view body, const FieldPick& pick, std::vector<std::optional<Value>>& slots) {
  json::Reader r(body);
  if (r.peek_kind() != json::Peek::Object) return false;
  auto map = r.begin_map("a document body");
  if (!map) return false;
  for (;;) {
    auto key = r.map_next_key(*map);
    if (!key) return false;
    if (!*key) break;
    const auto slot = pick.slot(**key);
    if (!r.map_colon()) return false;
    if (!slot) {
      if (!r.skip()) return false;
      continue;
    }
    auto v = read_member(r);
    if (!v) return false;
    // A repeated member replaces the earlier one, as in the whole-body decode.
    slots[*slot] = std::move(*v);
  }
  return r.map_end(*map) && r.finish();
}

}  // namespace

SQLiteResult<std::vector<std::optional<Value>>> decode_picked_members(std::string_view body, const FieldPick& pick) {
  std::vector<std::optional<Value>> slots(pick.size());
  if (try_decode_members(body, pick, slots)) return slots;
  // A faulty body is rare; decoding it whole gives the error (and any value) exactly as a
  // whole read would.
  auto whole = decode_legacy_document_body(body);
  if (!whole) return std::unexpected(whole.error());
  for (std::size_t i = 0; i < pick.size(); ++i) {
    auto it = whole->find(pick.name(i));
    slots[i] = it == whole->end() ? std::nullopt : std::optional<Value>(std::move(it->second));
  }
  return slots;
}

SQLiteResult<ValueMap> decode_document_fields(std::string_view body, const FieldPick& pick) {
  auto slots = decode_picked_members(body, pick);
  if (!slots) return std::unexpected(slots.error());
  ValueMap doc;
  for (std::size_t i = 0; i < pick.size(); ++i) {
    if ((*slots)[i]) doc.emplace_hint(doc.end(), std::string(pick.name(i)), std::move(*(*slots)[i]));
  }
  return doc;
}

}  // namespace zoq_storage::sqlite::document_store::typed_value
