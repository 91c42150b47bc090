#include "zoq-sql/expr/casting.h"

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "zoq-core/utf8.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/json.h"

namespace zoq_sql::expr::casting {

namespace {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;
using conversion::trim_whitespace;
using conversion::value_to_string;

bool one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

SQLError cannot_cast(const Value& v, std::string_view type_name) {
  return SQLError::type_mismatch(fmt::format("cannot cast {} to {}", to_debug_string(v), type_name));
}

// ---- Array literals ----

class PgArrayLiteralParser {
 public:
  explicit PgArrayLiteralParser(std::string_view text) : text_(text) { advance(); }

  // The whole literal: one array and nothing after it but white space.
  SQLResult<std::vector<Value>> parse() {
    skip_whitespace();
    if (!has_ || current_ != U'{') return fault("array value must start with `{`");
    auto elements = parse_array(1);
    if (!elements) return elements;
    skip_whitespace();
    if (has_) return fault("unexpected content after closing brace");
    if (auto shape = array_shape(*elements); !shape) return fault(shape_fault_text(shape.error()));
    return elements;
  }

 private:
  // Positioned at "{": the elements up to and including the matching "}".
  SQLResult<std::vector<Value>> parse_array(std::size_t depth) {
    if (depth > kMaxArrayLiteralDepth) {
      return fault(fmt::format("array nesting exceeds the maximum of {} levels", kMaxArrayLiteralDepth));
    }
    advance();  // past "{"
    std::vector<Value> elements;
    skip_whitespace();
    if (has_ && current_ == U'}') {
      advance();
      return elements;
    }
    for (;;) {
      skip_whitespace();
      auto element = parse_element(depth);
      if (!element) return std::unexpected(std::move(element.error()));
      elements.push_back(std::move(*element));
      skip_whitespace();
      if (!has_) return fault("array is missing a closing `}`");
      if (current_ == U'}') {
        advance();
        return elements;
      }
      if (current_ != U',') return fault("array elements must be separated by commas");
      advance();
      skip_whitespace();
      if (!has_ || current_ == U'}') return fault("array contains a missing element");
    }
  }

  SQLResult<Value> parse_element(std::size_t depth) {
    if (!has_ || current_ == U',' || current_ == U'}') return fault("array contains a missing element");
    if (current_ == U'{') {
      auto nested = parse_array(depth + 1);
      if (!nested) return std::unexpected(std::move(nested.error()));
      return Value::list(std::move(*nested));
    }
    std::string text;
    if (current_ == U'"') {
      advance();
      for (;;) {
        if (!has_) return fault("array contains an unterminated quoted element");
        if (current_ == U'\\') {
          advance();
          if (!has_) return fault("quoted element ends with an escape");
        } else if (current_ == U'"') {
          advance();
          return Value::str(std::move(text));
        }
        zoq_core::utf8::append(text, current_);
        advance();
      }
    }
    while (has_ && current_ != U',' && current_ != U'}') {
      if (current_ == U'\\') {
        advance();
        if (!has_) return fault("array element ends with an escape");
      } else if (current_ == U'"' || current_ == U'{') {
        return fault("array contains an unescaped special character");
      }
      zoq_core::utf8::append(text, current_);
      advance();
    }
    const std::string_view trimmed = trim_whitespace(text);
    if (trimmed.empty()) return fault("array contains a missing element");
    if (trimmed.size() == 4 && (trimmed[0] | 0x20) == 'n' && (trimmed[1] | 0x20) == 'u' &&
        (trimmed[2] | 0x20) == 'l' && (trimmed[3] | 0x20) == 'l') {
      return Value::null();
    }
    return Value::str(std::string(trimmed));
  }

  void skip_whitespace() {
    while (has_ && conversion::is_unicode_whitespace(current_)) advance();
  }

  void advance() { has_ = zoq_core::utf8::next(text_, pos_, current_); }

  std::unexpected<SQLError> fault(std::string_view reason) const {
    return std::unexpected(
        SQLError::routine("22P02", fmt::format("malformed array literal: \"{}\" ({})", text_, reason)));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  char32_t current_ = 0;
  bool has_ = false;
};

// ---- Scalar targets ----

SQLResult<Value> cast_character(const Value& value, std::optional<std::string_view> modifier) {
  std::string text = value_to_string(value);
  if (!modifier) return Value::str(std::move(text));
  std::string_view digits = trim_whitespace(*modifier);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  auto count = digits.empty() || digits[0] == '-' ? std::nullopt : conversion::parse_i64_strict(digits);
  if (!count) return std::unexpected(SQLError::type_mismatch(fmt::format("bad length modifier {}", *modifier)));
  std::size_t pos = 0;
  char32_t cp = 0;
  for (std::int64_t n = 0; n < *count; ++n) {
    if (!zoq_core::utf8::next(text, pos, cp)) break;
  }
  text.resize(std::min(pos, text.size()));
  return Value::str(std::move(text));
}

SQLResult<Value> cast_numeric(const Value& value, std::optional<std::string_view> modifier) {
  auto d = conversion::to_decimal(value);
  if (!d) return std::unexpected(std::move(d.error()));
  if (!modifier) return Value::decimal(*d);
  const std::string_view mod = *modifier;
  const auto comma = mod.find(',');
  std::string_view first = trim_whitespace(mod.substr(0, comma));
  if (!first.empty() && first[0] == '+') first.remove_prefix(1);
  auto precision = first.empty() || first[0] == '-' ? std::nullopt : conversion::parse_i64_strict(first);
  if (!precision || *precision > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(SQLError::type_mismatch("bad numeric precision"));
  }
  std::int32_t scale = 0;
  if (comma != std::string_view::npos) {
    std::string_view second = mod.substr(comma + 1);
    second = trim_whitespace(second.substr(0, second.find(',')));
    if (auto s = conversion::parse_i64_strict(second);
        s && *s >= std::numeric_limits<std::int32_t>::min() && *s <= std::numeric_limits<std::int32_t>::max()) {
      scale = static_cast<std::int32_t>(*s);
    }
  }
  auto rounded = d->round_to_scale(scale);
  if (!rounded) return std::unexpected(binary::out_of_range("numeric"));
  if (!rounded->fits_precision(static_cast<std::uint32_t>(*precision), scale)) {
    return std::unexpected(SQLError::routine(
        "22003", fmt::format("numeric field overflow: A field with precision {}, scale {} cannot hold value {}",
                             *precision, scale, d->to_sql_string())));
  }
  return Value::decimal(*rounded);
}

SQLResult<Value> cast_bytea(const Value& value) {
  if (value.kind() == ValueKind::Bytes) return value;
  if (value.kind() == ValueKind::Str && value.as_str().starts_with("\\x")) {
    const std::string_view hex = std::string_view(value.as_str()).substr(2);
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    Value::Bytes out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      const int hi = digit(hex[i]);
      const int lo = digit(hex[i + 1]);
      if (hi < 0 || lo < 0) return std::unexpected(SQLError::type_mismatch("invalid hex in bytea"));
      out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return Value::bytes(std::move(out));
  }
  const std::string text = value.kind() == ValueKind::Str ? value.as_str() : value_to_string(value);
  return Value::bytes(Value::Bytes(text.begin(), text.end()));
}

SQLResult<Value> cast_json(const Value& value) {
  auto doc = json::parse_json(value_to_string(value));
  if (!doc) return std::unexpected(std::move(doc.error()));
  return json::json_to_value(*doc);
}

SQLResult<Value> cast_array(const Value& value, std::string_view type_name) {
  std::vector<Value> elements;
  if (value.kind() == ValueKind::Str) {
    auto parsed = parse_pg_array_literal(value.as_str());
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    elements = std::move(*parsed);
  } else if (value.kind() == ValueKind::List) {
    elements = value.as_list();
  } else {
    return std::unexpected(SQLError::type_mismatch(
        fmt::format("CAST AS {}: expected array, got {}", type_name, to_debug_string(value))));
  }
  const std::string_view element_type = type_name.substr(0, type_name.size() - 2);
  for (auto& e : elements) {
    auto cast = cast_value(e, element_type);
    if (!cast) return std::unexpected(std::move(cast.error()));
    e = std::move(*cast);
  }
  return Value::list(std::move(elements));
}

}  // namespace

SQLResult<Value> cast_value(const Value& value, std::string_view type_name) {
  if (value.is_null()) return Value::null();
  if (type_name.size() >= 2 && type_name.ends_with("[]")) return cast_array(value, type_name);

  std::string_view base = type_name;
  std::optional<std::string_view> modifier;
  const auto open = type_name.find('(');
  const auto close = type_name.rfind(')');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    base = type_name.substr(0, open);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t' || base.back() == '\n' || base.back() == '\r')) {
      base.remove_suffix(1);
    }
    modifier = type_name.substr(open + 1, close - open - 1);
  }

  if (one_of(base, {"int2", "smallint", "pg_catalog.int2"})) return cast_integer(value, "smallint");
  if (one_of(base, {"int", "int4", "integer", "serial", "serial4", "pg_catalog.int4"})) {
    return cast_integer(value, "integer");
  }
  if (one_of(base, {"int8", "bigint", "bigserial", "serial8", "pg_catalog.int8"})) return cast_integer(value, "bigint");
  if (one_of(base, {"real", "float4", "float8", "double", "double precision"})) {
    auto x = conversion::to_f64(value);
    if (!x) return std::unexpected(std::move(x.error()));
    return Value::floating(*x);
  }
  if (one_of(base, {"numeric", "decimal"})) return cast_numeric(value, modifier);
  if (one_of(base, {"text", "name", "uuid"})) return Value::str(value_to_string(value));
  if (one_of(base, {"char", "bpchar", "varchar", "character", "character varying"})) {
    return cast_character(value, modifier);
  }
  if (one_of(base, {"bool", "boolean"})) return cast_boolean(value);
  if (base == "date") return cast_temporal(value, &TemporalValue::parse_date, "date");
  if (one_of(base, {"time", "time without time zone"})) return cast_temporal(value, &TemporalValue::parse_time, "time");
  if (one_of(base, {"timetz", "time with time zone"})) {
    return cast_temporal(value, &TemporalValue::parse_time_tz, "time with time zone");
  }
  if (one_of(base, {"timestamp", "datetime", "timestamp without time zone"})) {
    return cast_temporal(value, &TemporalValue::parse_timestamp, "timestamp");
  }
  if (one_of(base, {"timestamptz", "timestamp with time zone"})) {
    return cast_temporal(value, &TemporalValue::parse_timestamp_tz, "timestamp with time zone");
  }
  if (base == "interval") return cast_temporal(value, &TemporalValue::parse_interval, "interval");
  if (one_of(base, {"json", "jsonb"})) return cast_json(value);
  if (base == "bytea") return cast_bytea(value);
  return std::unexpected(SQLError::unsupported(fmt::format("CAST AS {}", base)));
}

SQLResult<Value> cast_integer(const Value& value, std::string_view canonical_name) {
  std::int64_t n = 0;
  switch (value.kind()) {
    case ValueKind::Bool: n = value.as_bool() ? 1 : 0; break;
    case ValueKind::Int: n = value.as_int(); break;
    case ValueKind::Float: {
      const double x = value.as_float();
      // nearbyint rounds halves to even in the default rounding mode.
      const double r = std::isfinite(x) ? std::nearbyint(x) : x;
      if (!std::isfinite(r) || r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
        return std::unexpected(binary::out_of_range(canonical_name));
      }
      n = static_cast<std::int64_t>(r);
      break;
    }
    case ValueKind::Str: {
      auto parsed = conversion::parse_i64_strict(trim_whitespace(value.as_str()));
      if (!parsed) {
        return std::unexpected(SQLError::routine(
            "22P02", fmt::format("invalid input syntax for type {}: \"{}\"", canonical_name, value.as_str())));
      }
      n = *parsed;
      break;
    }
    case ValueKind::Decimal: {
      auto parsed = value.as_decimal().round_dp(0).to_i64_trunc();
      if (!parsed) return std::unexpected(binary::out_of_range(canonical_name));
      n = *parsed;
      break;
    }
    default: return std::unexpected(cannot_cast(value, canonical_name));
  }
  std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  if (canonical_name == "integer") {
    lo = std::numeric_limits<std::int32_t>::min();
    hi = std::numeric_limits<std::int32_t>::max();
  } else if (canonical_name == "smallint") {
    lo = std::numeric_limits<std::int16_t>::min();
    hi = std::numeric_limits<std::int16_t>::max();
  }
  if (n < lo || n > hi) return std::unexpected(binary::out_of_range(canonical_name));
  return Value::integer(n);
}

SQLResult<Value> cast_temporal(const Value& value, TemporalParser parser, std::string_view type_name) {
  if (value.kind() == ValueKind::Temporal) return value;
  if (auto parsed = parser(value_to_string(value))) return Value::temporal(*parsed);
  return std::unexpected(cannot_cast(value, type_name));
}

SQLResult<Value> cast_boolean(const Value& value) {
  switch (value.kind()) {
    case ValueKind::Bool: return value;
    case ValueKind::Int: return Value::boolean(value.as_int() != 0);
    case ValueKind::Float: return Value::boolean(value.as_float() != 0.0);
    case ValueKind::Decimal: return Value::boolean(!value.as_decimal().is_zero());
    case ValueKind::Str: break;
    default: return std::unexpected(cannot_cast(value, "boolean"));
  }
  std::string t(trim_whitespace(value.as_str()));
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto prefix_of = [&](std::string_view word) { return !t.empty() && t.size() <= word.size() && word.starts_with(t); };
  std::optional<bool> result;
  const std::size_t len = t.size();
  if (len == 0) {
    result = std::nullopt;
  } else if (len <= 4 && prefix_of("true")) {
    result = true;
  } else if (len == 4) {
    if (t == "fals") result = false;
  } else if (len <= 3 && prefix_of("yes")) {
    result = true;
  } else if (len == 1) {
    if (t == "1") result = true;
    if (t == "0" || t == "f" || t == "n") result = false;
  } else if (prefix_of("false") && len <= 3) {
    result = false;
  } else if (len == 2 && t == "no") {
    result = false;
  } else if (len == 2 && t == "on") {
    result = true;
  } else if (len <= 3 && prefix_of("off")) {
    result = false;
  } else if (len == 5 && t == "false") {
    result = false;
  }
  if (!result) {
    return std::unexpected(
        SQLError::routine("22P02", fmt::format("invalid input syntax for type boolean: \"{}\"", value.as_str())));
  }
  return Value::boolean(*result);
}

SQLResult<std::vector<Value>> parse_pg_array_literal(std::string_view literal) {
  return PgArrayLiteralParser(literal).parse();
}

std::string_view shape_fault_text(ShapeFault fault) {
  return fault == ShapeFault::MixedNesting ? "cannot mix nested arrays and scalar elements"
                                           : "multidimensional arrays must have matching dimensions";
}

std::expected<std::vector<std::size_t>, ShapeFault> array_shape(std::span<const Value> elements) {
  using Shape = std::vector<std::size_t>;
  // One frame per list whose elements are all lists: the next element to measure and the
  // shape the elements share so far. A list of scalars is measured at once.
  struct Frame {
    std::span<const Value> elements;
    std::size_t next = 0;
    std::optional<Shape> common;
  };
  // The shape of a flat list, a fault, or nothing when the list's elements are all lists and
  // need a frame of their own.
  auto enter = [](std::span<const Value> list) -> std::expected<std::optional<Shape>, ShapeFault> {
    bool any_list = false;
    for (const auto& e : list) any_list = any_list || e.kind() == ValueKind::List;
    if (!any_list) return std::optional<Shape>(Shape{list.size()});
    for (const auto& e : list) {
      if (e.kind() != ValueKind::List) return std::unexpected(ShapeFault::MixedNesting);
    }
    return std::optional<Shape>{};
  };

  auto root = enter(elements);
  if (!root) return std::unexpected(root.error());
  if (*root) return std::move(**root);
  std::vector<Frame> stack;
  stack.push_back(Frame{elements});
  std::optional<Shape> finished;
  for (;;) {
    Frame& top = stack.back();
    if (finished) {
      if (!top.common) {
        top.common = std::move(*finished);
      } else if (*top.common != *finished) {
        return std::unexpected(ShapeFault::MismatchedDimensions);
      }
      finished.reset();
      ++top.next;
    }
    if (top.next < top.elements.size()) {
      const auto& child = top.elements[top.next].as_list();
      auto entered = enter(child);
      if (!entered) return std::unexpected(entered.error());
      if (*entered) {
        finished = std::move(**entered);
      } else {
        stack.push_back(Frame{child});
      }
      continue;
    }
    Shape shape{top.elements.size()};
    shape.insert(shape.end(), top.common->begin(), top.common->end());
    stack.pop_back();
    if (stack.empty()) return shape;
    finished = std::move(shape);
  }
}

SQLResult<std::vector<std::size_t>> array_dimensions(std::span<const Value> elements) {
  auto shape = array_shape(elements);
  if (!shape) return std::unexpected(SQLError::type_mismatch(std::string(shape_fault_text(shape.error()))));
  return std::move(*shape);
}

}  // namespace zoq_sql::expr::casting
