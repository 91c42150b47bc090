// Conversion of values to declared column types and the value/JSON bridge. The converter owns
// its argument so that text and byte payloads move into the result instead of being copied.
#include "zoq-engine/sql/ddl/value_conversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/json/codec.h"
#include "zoq-core/utf8.h"
#include "zoq-engine/sql/storage_errors.h"
#include "zoq-sql/expr/casting.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/json.h"

namespace zoq_engine::sql::ddl {

namespace {

using zoq_core::debug_text::to_debug_string;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalKind;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::ValueKind;
namespace conv = zoq_sql::expr::conversion;
namespace casting = zoq_sql::expr::casting;
using CT = ColumnType;

std::unexpected<SQLError> mismatch(std::string text) { return std::unexpected(SQLError::type_mismatch(std::move(text))); }

// The shortest digits that read back as the same float, exponent written without "+" or
// leading zeros (9.3e18, 1.5, NaN, inf).
std::string float_round_trip(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string text(buf, end);
  if (auto e = text.find('e'); e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      negative = exponent[0] == '-';
      exponent.erase(0, 1);
    }
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    text = mantissa + "e" + (negative ? "-" : "") + exponent;
  }
  return text;
}

std::string lossy_utf8(std::string_view bytes) {
  if (zoq_core::utf8::valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  char32_t cp = 0;
  while (zoq_core::utf8::next(bytes, pos, cp)) zoq_core::utf8::append(out, cp);
  return out;
}

std::string_view bytes_view(const Value::Bytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A base-10 signed 64-bit integer exactly as written, with the reasons integer parsing gives.
SQLResult<std::int64_t> parse_integer_text(std::string_view text) {
  auto fail = [&](std::string_view reason) {
    return mismatch(fmt::format("cannot cast `{}` to integer: {}", text, reason));
  };
  if (text.empty()) return fail("cannot parse integer from empty string");
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+' || digits[0] == '-') {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid digit found in string");
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid digit found in string");
  }
  std::uint64_t magnitude = 0;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - d) / 10) {
      return fail(negative ? "number too small to fit in target type" : "number too large to fit in target type");
    }
    magnitude = magnitude * 10 + d;
  }
  if (negative) return static_cast<std::int64_t>(0 - magnitude);
  return static_cast<std::int64_t>(magnitude);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A floating-point literal exactly as written: optional sign, digits with optional fraction
// and exponent, or inf/infinity/nan in any case.
std::optional<double> parse_float_text(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ascii_iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double x = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), x);
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as float literals do.
    const bool huge = body.find_first_of("eE") != std::string_view::npos &&
                      body[body.find_first_of("eE") + 1] != '-';
    x = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -x : x;
}

SQLResult<Value> to_integer(Value value) {
  switch (value.kind()) {
    case ValueKind::Int: return value;
    case ValueKind::Bool: return Value::integer(value.as_bool() ? 1 : 0);
    case ValueKind::Float: return float_to_integer(value.as_float());
    case ValueKind::Decimal: {
      if (auto i = value.as_decimal().to_i64_trunc()) return Value::integer(*i);
      return mismatch("cannot cast decimal to integer");
    }
    case ValueKind::Str: {
      auto i = parse_integer_text(value.as_str());
      if (!i) return std::unexpected(std::move(i.error()));
      return Value::integer(*i);
    }
    default: return mismatch(fmt::format("cannot cast {} to integer", to_debug_string(value)));
  }
}

SQLResult<Value> to_boolean(Value value) {
  if (value.kind() == ValueKind::Bool) return value;
  if (value.kind() == ValueKind::Str) {
    if (auto b = parse_boolean_text(value.as_str())) return Value::boolean(*b);
    return mismatch(fmt::format("cannot cast `{}` to boolean", value.as_str()));
  }
  return mismatch(fmt::format("cannot cast {} to boolean", to_debug_string(value)));
}

SQLResult<Value> to_real(Value value) {
  switch (value.kind()) {
    case ValueKind::Float: return value;
    case ValueKind::Int: return Value::floating(static_cast<double>(value.as_int()));
    case ValueKind::Bool: return Value::floating(value.as_bool() ? 1.0 : 0.0);
    case ValueKind::Decimal: {
      if (auto x = value.as_decimal().to_f64()) return Value::floating(*x);
      return mismatch("cannot cast decimal to real");
    }
    case ValueKind::Str: {
      const auto& text = value.as_str();
      if (text.empty()) return mismatch(fmt::format("cannot cast `{}` to real: cannot parse float from empty string", text));
      if (auto x = parse_float_text(text)) return Value::floating(*x);
      return mismatch(fmt::format("cannot cast `{}` to real: invalid float literal", text));
    }
    default: return mismatch(fmt::format("cannot cast {} to real", to_debug_string(value)));
  }
}

SQLResult<Value> to_numeric(Value value, const CT::Numeric& type) {
  DecimalValue d;
  switch (value.kind()) {
    case ValueKind::Decimal: d = value.as_decimal(); break;
    case ValueKind::Int: d = DecimalValue::from_i64(value.as_int()); break;
    case ValueKind::Bool: d = DecimalValue::from_i64(value.as_bool() ? 1 : 0); break;
    case ValueKind::Float: {
      const double x = value.as_float();
      std::optional<DecimalValue> parsed;
      if (std::isfinite(x)) parsed = DecimalValue::parse(float_round_trip(x));
      if (!parsed) return mismatch(fmt::format("cannot cast {} to numeric", float_round_trip(x)));
      d = *parsed;
      break;
    }
    case ValueKind::Str: {
      auto parsed = DecimalValue::parse(conv::trim_whitespace(value.as_str()));
      if (!parsed) return mismatch(fmt::format("cannot cast `{}` to numeric", value.as_str()));
      d = *parsed;
      break;
    }
    default: return mismatch(fmt::format("cannot cast {} to numeric", to_debug_string(value)));
  }
  if (type.scale) {
    auto rounded = d.round_to_scale(*type.scale);
    if (!rounded) return mismatch(fmt::format("cannot round numeric to scale {}", *type.scale));
    d = *rounded;
  }
  if (type.precision) {
    const std::int32_t scale = type.scale.value_or(0);
    if (!d.fits_precision(*type.precision, scale)) {
      return mismatch(fmt::format("numeric field overflow: value {} exceeds precision {}, scale {}", d.to_sql_string(),
                                  *type.precision, scale));
    }
  }
  return Value::decimal(d);
}

// The JSON parser's own description of a text that is no JSON document.
std::string json_parse_message(const SQLError& e) {
  std::string text = e.as<SQLError::TypeMismatch>() ? e.as<SQLError::TypeMismatch>()->text : e.to_string();
  constexpr std::string_view prefix = "invalid JSON: ";
  if (text.starts_with(prefix)) text.erase(0, prefix.size());
  return text;
}

SQLResult<Value> to_json_column(Value value) {
  if (value.kind() != ValueKind::Str) return value;
  auto doc = zoq_sql::expr::json::parse_json(value.as_str());
  if (!doc) return mismatch(fmt::format("cannot cast string to JSON: {}", json_parse_message(doc.error())));
  return json_to_core_value(std::move(*doc));
}

SQLResult<Value> to_bytea(Value value) {
  if (value.kind() == ValueKind::Bytes) return value;
  std::string text = value.kind() == ValueKind::Str ? std::move(value.as_str()) : value_to_text(value);
  return Value::bytes(Value::Bytes(text.begin(), text.end()));
}

SQLResult<Value> to_array(Value value, const ColumnType& element) {
  Value::List items;
  if (value.kind() == ValueKind::List) {
    items = std::move(value.as_list());
  } else if (value.kind() == ValueKind::Str) {
    auto parsed = casting::parse_pg_array_literal(value.as_str());
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    items = Value::List(std::make_move_iterator(parsed->begin()), std::make_move_iterator(parsed->end()));
  } else {
    return mismatch(fmt::format("cannot cast {} to {}[]", to_debug_string(value), column_type_name(element)));
  }
  for (auto& item : items) {
    auto converted = convert_value_to_column_type(std::move(item), element);
    if (!converted) return std::unexpected(std::move(converted.error()));
    item = std::move(*converted);
  }
  if (auto shape = casting::array_dimensions(items); !shape) return std::unexpected(std::move(shape.error()));
  return Value::list(std::move(items));
}

using TemporalParser = std::optional<TemporalValue> (*)(std::string_view);

SQLResult<Value> to_temporal(Value value, TemporalKind kind, TemporalParser parser, std::string_view type_name) {
  if (value.kind() == ValueKind::Temporal) {
    if (value.as_temporal().kind() == kind) return value;
    return mismatch(fmt::format("cannot cast temporal value to {}", type_name));
  }
  std::string text = value_to_text(value);
  if (auto t = parser(text)) return Value::temporal(*t);
  return mismatch(fmt::format("cannot cast `{}` to {}", text, type_name));
}

SQLResult<Value> to_timestamp(Value value) {
  constexpr std::string_view name = "timestamp";
  if (value.kind() == ValueKind::Temporal) {
    const auto& t = value.as_temporal();
    if (t.kind() == TemporalKind::Timestamp) return value;
    if (const auto* tz = t.get_if<TemporalValue::TimestampTz>()) return Value::temporal(TemporalValue::timestamp(tz->micros));
    return mismatch(fmt::format("cannot cast temporal value to {}", name));
  }
  std::string text = value_to_text(value);
  if (auto t = TemporalValue::parse_timestamp(text)) return Value::temporal(*t);
  if (auto t = TemporalValue::parse_timestamp_tz(text)) {
    return Value::temporal(TemporalValue::timestamp(t->get_if<TemporalValue::TimestampTz>()->micros));
  }
  return mismatch(fmt::format("cannot cast `{}` to {}", text, name));
}

SQLResult<Value> to_timestamp_tz(Value value) {
  constexpr std::string_view name = "timestamp with time zone";
  if (value.kind() == ValueKind::Temporal) {
    const auto& t = value.as_temporal();
    if (t.kind() == TemporalKind::TimestampTz) return value;
    if (const auto* ts = t.get_if<TemporalValue::Timestamp>()) return Value::temporal(TemporalValue::timestamp_tz(ts->micros));
    return mismatch(fmt::format("cannot cast temporal value to {}", name));
  }
  std::string text = value_to_text(value);
  if (auto t = TemporalValue::parse_timestamp_tz(text)) return Value::temporal(*t);
  return mismatch(fmt::format("cannot cast `{}` to {}", text, name));
}

Value floats_to_list(const std::vector<float>& v) {
  Value::List out;
  out.reserve(v.size());
  for (float f : v) out.push_back(Value::floating(static_cast<double>(f)));
  return Value::list(std::move(out));
}

SQLResult<std::vector<float>> read_vector(const Value& value, std::uint32_t dimension) {
  auto v = conv::value_to_vector(value);
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->size() != dimension) return std::unexpected(SQLError::vector_dim_mismatch(dimension, v->size()));
  return v;
}

SQLResult<std::vector<std::vector<float>>> read_tensor(const Value& value, std::uint32_t dimension) {
  auto rows = conv::value_to_tensor(value);
  if (!rows) return std::unexpected(std::move(rows.error()));
  for (const auto& row : *rows) {
    if (row.size() != dimension) return std::unexpected(SQLError::vector_dim_mismatch(dimension, row.size()));
  }
  return rows;
}

}  // namespace

std::string_view column_type_name(const ColumnType& type) {
  static constexpr std::string_view kNames[] = {"integer", "boolean", "text", "real", "numeric", "json", "jsonb",
                                                "bytea", "array", "date", "time", "time with time zone",
                                                "timestamp", "timestamp with time zone", "vector", "tensor"};
  return kNames[type.node.index()];
}

SQLResult<Value> coerce_to_column_type(Engine& engine, std::string_view table, std::string_view column, Value value) {
  auto described = engine.try_describe_table(table);
  if (!described) return std::unexpected(dml::dml_storage_error("column type coercion", std::move(described.error())));
  if (!*described) return value;
  for (const auto& def : **described) {
    if (def.name == column) return convert_value_to_column_type(std::move(value), def.ty);
  }
  return value;
}

SQLResult<Value> convert_value_to_column_type(Value value, const ColumnType& type) {
  if (value.is_null()) return value;
  return std::visit(
      [&](const auto& t) -> SQLResult<Value> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, CT::Integer>) {
          return to_integer(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::Boolean>) {
          return to_boolean(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::Text>) {
          if (value.kind() == ValueKind::Str) return value;
          return Value::str(value_to_text(value));
        } else if constexpr (std::is_same_v<T, CT::Real>) {
          return to_real(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::Numeric>) {
          return to_numeric(std::move(value), t);
        } else if constexpr (std::is_same_v<T, CT::Json> || std::is_same_v<T, CT::JsonB>) {
          return to_json_column(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::Bytea>) {
          return to_bytea(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::Array>) {
          return to_array(std::move(value), *t.element);
        } else if constexpr (std::is_same_v<T, CT::Date>) {
          return to_temporal(std::move(value), TemporalKind::Date, &TemporalValue::parse_date, "date");
        } else if constexpr (std::is_same_v<T, CT::Time>) {
          return to_temporal(std::move(value), TemporalKind::Time, &TemporalValue::parse_time, "time");
        } else if constexpr (std::is_same_v<T, CT::TimeTz>) {
          return to_temporal(std::move(value), TemporalKind::TimeTz, &TemporalValue::parse_time_tz,
                             "time with time zone");
        } else if constexpr (std::is_same_v<T, CT::Timestamp>) {
          return to_timestamp(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::TimestampTz>) {
          return to_timestamp_tz(std::move(value));
        } else if constexpr (std::is_same_v<T, CT::Vector>) {
          auto v = read_vector(value, t.dimension);
          if (!v) return std::unexpected(std::move(v.error()));
          return floats_to_list(*v);
        } else {
          auto rows = read_tensor(value, t.dimension);
          if (!rows) return std::unexpected(std::move(rows.error()));
          Value::List out;
          out.reserve(rows->size());
          for (const auto& row : *rows) out.push_back(floats_to_list(row));
          return Value::list(std::move(out));
        }
      },
      type.node);
}

std::string value_to_text(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null: return {};
    case ValueKind::Bool: return value.as_bool() ? "true" : "false";
    case ValueKind::Int: return std::to_string(value.as_int());
    case ValueKind::Float: return conv::float_to_text(value.as_float());
    case ValueKind::Str: return value.as_str();
    case ValueKind::Bytes: return lossy_utf8(bytes_view(value.as_bytes()));
    case ValueKind::Temporal: return value.as_temporal().to_sql_string();
    case ValueKind::Decimal: return value.as_decimal().to_sql_string();
    case ValueKind::List:
    case ValueKind::Map: return zoq_sql::expr::json::json_to_text(core_value_to_json(value));
  }
  return {};
}

std::optional<bool> parse_boolean_text(std::string_view text) {
  std::string word(conv::trim_whitespace(text));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "t" || word == "true" || word == "y" || word == "yes" || word == "on" || word == "1") return true;
  if (word == "f" || word == "false" || word == "n" || word == "no" || word == "off" || word == "0") return false;
  return std::nullopt;
}

SQLResult<Value> float_to_integer(double x) {
  if (std::isfinite(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0) {
    return Value::integer(static_cast<std::int64_t>(std::trunc(x)));
  }
  return mismatch(fmt::format("cannot cast {} to integer: value is outside BIGINT range", float_round_trip(x)));
}

SQLResult<std::vector<std::vector<float>>> index_vectors_for_type(const Value& value, const ColumnType& type) {
  if (value.is_null()) return std::vector<std::vector<float>>{};
  if (const auto* v = std::get_if<CT::Vector>(&type.node)) {
    auto vec = read_vector(value, v->dimension);
    if (!vec) return std::unexpected(std::move(vec.error()));
    return std::vector<std::vector<float>>{std::move(*vec)};
  }
  if (const auto* t = std::get_if<CT::Tensor>(&type.node)) return read_tensor(value, t->dimension);
  return mismatch(fmt::format("{} is not vector-indexable", column_type_name(type)));
}

SQLResult<void> rewrite_column_values_to_type(Engine& engine, std::string_view table, std::string_view column,
                                              const ColumnType& type) {
  auto ids = engine.table_doc_ids(table);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const bool vector_type = std::holds_alternative<CT::Vector>(type.node) || std::holds_alternative<CT::Tensor>(type.node);
  for (std::uint64_t id : *ids) {
    auto doc = engine.get_document(table, id);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (!*doc) continue;
    auto field = (*doc)->find(column);
    if (field == (*doc)->end()) continue;
    auto converted = convert_value_to_column_type(field->second, type);
    if (!converted) return std::unexpected(std::move(converted.error()));
    Engine::VectorValues vectors;
    if (vector_type) {
      auto v = index_vectors_for_type(*converted, type);
      if (!v) return std::unexpected(std::move(v.error()));
      vectors.emplace(std::string(column), std::move(*v));
    }
    Engine::Document fields;
    fields.emplace(std::string(column), std::move(*converted));
    if (auto written = engine.update_document_fields_with_vector_values(table, id, std::move(fields), std::move(vectors));
        !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  return {};
}

// ---- JSON ----

JsonValue core_value_to_json(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Null: return JsonValue();
    case ValueKind::Str: {
      if (auto doc = zoq_sql::expr::json::parse_json(value.as_str())) return std::move(*doc);
      return JsonValue(value.as_str());
    }
    case ValueKind::Bytes: return JsonValue(lossy_utf8(bytes_view(value.as_bytes())));
    case ValueKind::List: {
      JsonValue::Array items;
      items.reserve(value.as_list().size());
      for (const Value& e : value.as_list()) items.push_back(core_value_to_json(e));
      return JsonValue(std::move(items));
    }
    case ValueKind::Map: {
      JsonValue::Object members;
      members.reserve(value.as_map().size());
      for (const auto& [k, e] : value.as_map()) members.push_back(JsonValue::Member{k, core_value_to_json(e)});
      return JsonValue(std::move(members));
    }
    default: return zoq_sql::expr::json::value_to_json(value);
  }
}

Value json_to_core_value(JsonValue json) { return zoq_sql::expr::json::json_to_value(json); }

SQLResult<JsonValue> json_table_arg(const Value& value, std::string_view function) {
  if (value.kind() != ValueKind::Str) return core_value_to_json(value);
  auto doc = zoq_sql::expr::json::parse_json(value.as_str());
  if (!doc) return mismatch(fmt::format("{}: invalid JSON: {}", function, json_parse_message(doc.error())));
  return std::move(*doc);
}

Value json_table_value_to_text(const JsonValue& json) {
  switch (json.kind()) {
    case JsonValue::Kind::Null: return Value::null();
    case JsonValue::Kind::Bool: return Value::str(json.as_bool() ? "true" : "false");
    case JsonValue::Kind::String: return Value::str(json.as_string());
    default: return Value::str(zoq_sql::expr::json::json_to_text(json));
  }
}

}  // namespace zoq_engine::sql::ddl
