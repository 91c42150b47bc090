// Reading JSON text into documents and mapping between documents and engine values.
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <cmath>

#include "zoq-core/json/codec.h"
#include "zoq-core/json/writer.h"
#include "zoq-core/types/value_json.h"
#include "expr/encoding/encoding.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/json.h"

namespace zoq_sql::expr::json {

namespace {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::ValueMap;
using zoq_sql::error::SQLError;

// Sorts object keys and keeps the last of duplicate keys, throughout the tree. The reader's
// nesting limit bounds the recursion.
void normalize(JsonValue& doc) {
  if (doc.kind() == JsonValue::Kind::Array) {
    for (auto& e : doc.as_array()) normalize(e);
    return;
  }
  if (doc.kind() != JsonValue::Kind::Object) return;
  auto& members = doc.as_object();
  // Stable sort keeps equal keys in text order, so the last of a run is the one that stays.
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonValue::Member& a, const JsonValue::Member& b) { return a.key < b.key; });
  JsonValue::Object unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().key == m.key) {
      unique.back().value = std::move(m.value);
    } else {
      unique.push_back(std::move(m));
    }
  }
  for (auto& m : unique) normalize(m.value);
  members = std::move(unique);
}

bool starts_like_container(std::string_view text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '[' || c == '{';
  }
  return false;
}

Value number_to_value(std::string text) {
  if (auto d = DecimalValue::parse(text)) return Value::decimal(*d);
  double x = 0;
  std::from_chars(text.data(), text.data() + text.size(), x);
  return Value::floating(x);
}

bool is_temporal_tag(std::string_view tag) {
  return tag == "date" || tag == "time" || tag == "time_tz" || tag == "timestamp" || tag == "timestamp_tz" ||
         tag == "interval";
}

}  // namespace

SQLResult<JsonValue> parse_json(std::string_view text) {
  auto doc = zoq_core::json::parse(text);
  if (!doc) return std::unexpected(SQLError::type_mismatch("invalid JSON: " + doc.error().display()));
  normalize(*doc);
  return std::move(*doc);
}

JsonValue value_to_json(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return JsonValue();
    case ValueKind::Bool: return JsonValue(v.as_bool());
    case ValueKind::Int:
      if (v.as_int() >= 0) return JsonValue(static_cast<std::uint64_t>(v.as_int()));
      return JsonValue(v.as_int());
    case ValueKind::Float: {
      const double x = v.as_float();
      if (std::isnan(x)) return JsonValue("NaN");
      if (std::isinf(x)) return JsonValue(x > 0 ? "Infinity" : "-Infinity");
      return JsonValue(x);
    }
    case ValueKind::Str:
      if (starts_like_container(v.as_str())) {
        if (auto doc = parse_json(v.as_str()); doc && (doc->kind() == JsonValue::Kind::Array ||
                                                       doc->kind() == JsonValue::Kind::Object)) {
          return std::move(*doc);
        }
      }
      return JsonValue(v.as_str());
    case ValueKind::Bytes:
      return JsonValue("0x" + encoding::hex_encode(v.as_bytes()));
    case ValueKind::Temporal: return JsonValue(v.as_temporal().to_sql_string());
    case ValueKind::Decimal:
      if (auto x = v.as_decimal().to_f64(); x && std::isfinite(*x)) return JsonValue(*x);
      return JsonValue(v.as_decimal().to_sql_string());
    case ValueKind::List: {
      JsonValue::Array items;
      items.reserve(v.as_list().size());
      for (const Value& e : v.as_list()) items.push_back(zoq_sql::expr::json::value_to_json(e));
      return JsonValue(std::move(items));
    }
    case ValueKind::Map: {
      JsonValue::Object members;
      members.reserve(v.as_map().size());
      for (const auto& [k, e] : v.as_map()) members.push_back(JsonValue::Member{k, zoq_sql::expr::json::value_to_json(e)});
      return JsonValue(std::move(members));
    }
  }
  return JsonValue();
}

Value json_to_value(const JsonValue& doc) {
  switch (doc.kind()) {
    case JsonValue::Kind::Null: return Value::null();
    case JsonValue::Kind::Bool: return Value::boolean(doc.as_bool());
    case JsonValue::Kind::I64: return Value::integer(doc.as_i64());
    case JsonValue::Kind::U64:
      if (doc.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value::integer(static_cast<std::int64_t>(doc.as_u64()));
      }
      return number_to_value(std::to_string(doc.as_u64()));
    case JsonValue::Kind::F64: {
      std::string text;
      zoq_core::json::append_f64(text, doc.as_f64());
      return number_to_value(std::move(text));
    }
    case JsonValue::Kind::String: return Value::str(doc.as_string());
    case JsonValue::Kind::Array: {
      Value::List items;
      items.reserve(doc.as_array().size());
      for (const auto& e : doc.as_array()) items.push_back(json_to_value(e));
      return Value::list(std::move(items));
    }
    case JsonValue::Kind::Object: {
      ValueMap map;
      for (const auto& m : doc.as_object()) map.insert_or_assign(m.key, json_to_value(m.value));
      if (auto tag = map.find("$zoq_type");
          tag != map.end() && tag->second.kind() == ValueKind::Str && is_temporal_tag(tag->second.as_str())) {
        if (auto decoded = zoq_core::types::value::value_from_tagged_map(tag->second.as_str(), map);
            decoded && *decoded && (*decoded)->kind() == ValueKind::Temporal) {
          return std::move(**decoded);
        }
      }
      return Value::map(std::move(map));
    }
  }
  return Value::null();
}

std::string json_to_text(const JsonValue& doc) { return zoq_core::json::to_json(doc); }

}  // namespace zoq_sql::expr::json
