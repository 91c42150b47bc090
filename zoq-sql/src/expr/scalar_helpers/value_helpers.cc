#include "expr/scalar_helpers/value_helpers.h"

#include <charconv>
#include <fmt/format.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zoq-core/debug_text.h"
#include "zoq-core/utf8.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::scalar_helpers {

using zoq_core::types::temporal::TemporalKind;
using zoq_core::types::value::ValueKind;
using zoq_sql::error::SQLError;
namespace conv = zoq_sql::expr::conversion;

namespace {

bool contains_char(std::string_view set, char32_t c) {
  std::size_t pos = 0;
  char32_t s = 0;
  while (zoq_core::utf8::next(set, pos, s)) {
    if (s == c) return true;
  }
  return false;
}

// Where the first character of `text` that does not qualify starts, scanning from the front.
template <class Qualifies>
std::size_t trimmed_start(std::string_view text, Qualifies&& qualifies) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    char32_t c = 0;
    zoq_core::utf8::next(text, next, c);
    if (!qualifies(c)) break;
    pos = next;
  }
  return pos;
}

// Where the trailing run of qualifying characters starts.
template <class Qualifies>
std::size_t trimmed_end(std::string_view text, Qualifies&& qualifies) {
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t probe = start;
    char32_t c = 0;
    zoq_core::utf8::next(text, probe, c);
    if (probe != end) {  // not one whole character: a stray continuation byte
      start = end - 1;
      c = zoq_core::utf8::kReplacement;
    }
    if (!qualifies(c)) break;
    end = start;
  }
  return end;
}

// Decimal or exponent notation with an optional sign, or inf, infinity, nan in any case.
std::optional<double> parse_float_literal(std::string_view s) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  auto lower = [](std::string_view t) {
    std::string out(t);
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
  };
  const std::string word = lower(body);
  if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  bool negative_exponent = false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative_exponent = body[i++] == '-';
    const std::size_t exp_start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    if (i == exp_start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double x = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), x);
  if (ec == std::errc::result_out_of_range) {
    x = negative_exponent ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -x : x;
}

SQLResult<double> point_part(std::string_view part, std::string_view axis) {
  if (auto x = parse_float_literal(part)) return *x;
  const char* why = part.empty() ? "cannot parse float from empty string" : "invalid float literal";
  return std::unexpected(SQLError::type_mismatch(std::string(axis) + ": " + why));
}

}  // namespace

SQLResult<Value> trim_chars(std::span<const Value> args, bool at_start, bool at_end) {
  if (args.empty() || args.size() > 2) return std::unexpected(SQLError::type_mismatch("trim takes 1-2 args"));
  if (args[0].is_null() || (args.size() == 2 && args[1].is_null())) return Value::null();
  const std::string text = conv::value_to_string(args[0]);
  const std::string set = args.size() == 2 ? conv::value_to_string(args[1]) : std::string();
  auto qualifies = [&](char32_t c) {
    return args.size() == 1 ? conv::is_unicode_whitespace(c) : contains_char(set, c);
  };
  std::string_view view = text;
  if (at_start) view.remove_prefix(trimmed_start(view, qualifies));
  if (at_end) view = view.substr(0, trimmed_end(view, qualifies));
  return Value::str(std::string(view));
}

std::string_view typeof_value(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null:
      return "null";
    case ValueKind::Bool:
      return "boolean";
    case ValueKind::Int:
      return "integer";
    case ValueKind::Float:
      return "double precision";
    case ValueKind::Str:
      return "text";
    case ValueKind::Bytes:
      return "bytea";
    case ValueKind::Temporal:
      switch (v.as_temporal().kind()) {
        case TemporalKind::Date:
          return "date";
        case TemporalKind::Time:
          return "time without time zone";
        case TemporalKind::TimeTz:
          return "time with time zone";
        case TemporalKind::Timestamp:
          return "timestamp without time zone";
        case TemporalKind::TimestampTz:
          return "timestamp with time zone";
        case TemporalKind::Interval:
          return "interval";
      }
      return "interval";
    case ValueKind::Decimal:
      return "numeric";
    case ValueKind::List:
      return "array";
    case ValueKind::Map:
      return "jsonb";
  }
  return "null";
}

SQLResult<std::pair<double, double>> point_xy(const Value& v) {
  if (const auto* text = v.get_if<ValueKind::Str>()) {
    std::string_view body = *text;
    auto bracket = [](char c) { return c == '(' || c == ')' || c == '[' || c == ']'; };
    while (!body.empty() && bracket(body.front())) body.remove_prefix(1);
    while (!body.empty() && bracket(body.back())) body.remove_suffix(1);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = body.find(',', start);
      parts.push_back(conv::trim_whitespace(body.substr(start, comma == std::string_view::npos ? body.npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (parts.size() != 2) {
      std::string quoted;
      zoq_core::debug_text::append_quoted(quoted, *text);
      return std::unexpected(SQLError::type_mismatch("point: cannot parse " + quoted));
    }
    auto x = point_part(parts[0], "point.x");
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = point_part(parts[1], "point.y");
    if (!y) return std::unexpected(std::move(y.error()));
    return std::pair{*x, *y};
  }
  if (const auto* list = v.get_if<ValueKind::List>(); list && list->size() == 2) {
    auto x = conv::to_f64((*list)[0]);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = conv::to_f64((*list)[1]);
    if (!y) return std::unexpected(std::move(y.error()));
    return std::pair{*x, *y};
  }
  return std::unexpected(
      SQLError::type_mismatch("point: not coercible " + zoq_core::types::value::to_debug_string(v)));
}

std::vector<std::size_t> char_offsets(std::string_view text) {
  std::vector<std::size_t> out;
  out.reserve(text.size() + 1);
  std::size_t pos = 0;
  char32_t c = 0;
  while (true) {
    out.push_back(pos);
    if (!zoq_core::utf8::next(text, pos, c)) break;
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  std::size_t pos = 0;
  char32_t c = 0;
  while (zoq_core::utf8::next(text, pos, c)) ++n;
  return n;
}

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

double pow10i(std::int32_t n) {
  double base = 10.0;
  double r = 1.0;
  const bool reciprocal = n < 0;
  std::int64_t b = n;
  if (reciprocal) b = -b;
  while (true) {
    if (b & 1) r *= base;
    b /= 2;
    if (b == 0) break;
    base *= base;
  }
  return reciprocal ? 1.0 / r : r;
}

SQLResult<Value> to_places(std::span<const Value> args, PlacesMode mode) {
  const bool round = mode == PlacesMode::Round;
  const char* name = round ? "round" : "trunc";
  const Value& x = args[0];
  if (args.size() == 1) {
    switch (x.kind()) {
      case ValueKind::Null:
        return Value::null();
      case ValueKind::Int:
        return x;
      case ValueKind::Float:
        return Value::floating(round ? std::nearbyint(x.as_float()) : std::trunc(x.as_float()));
      case ValueKind::Decimal:
        return Value::decimal(round ? x.as_decimal().round_dp(0) : x.as_decimal().trunc());
      default:
        return std::unexpected(
            SQLError::type_mismatch(std::string(name) + "(" + zoq_core::types::value::to_debug_string(x) + ")"));
    }
  }
  if (x.is_null() || args[1].is_null()) return Value::null();
  auto places = conv::to_i64(args[1]);
  if (x.kind() == ValueKind::Decimal) {
    if (!places) return std::unexpected(std::move(places.error()));
    if (!fits_i32(*places)) {
      return std::unexpected(SQLError::type_mismatch(fmt::format("{} scale out of range: {}", name, *places)));
    }
    auto d = conv::to_decimal(x);
    if (!d) return std::unexpected(std::move(d.error()));
    const auto scale = static_cast<std::int32_t>(*places);
    auto done = round ? d->round_to_scale(scale) : d->trunc_to_scale(scale);
    if (!done) return std::unexpected(SQLError::type_mismatch(fmt::format("decimal {} overflow", name)));
    return Value::decimal(*done);
  }
  auto f = conv::to_f64(x);
  if (!f) return std::unexpected(std::move(f.error()));
  if (!places) return std::unexpected(std::move(places.error()));
  if (!fits_i32(*places)) return std::unexpected(binary::out_of_range("integer"));
  const double p = pow10i(static_cast<std::int32_t>(*places));
  return Value::floating(round ? std::round(*f * p) / p : std::trunc(*f * p) / p);
}

}  // namespace zoq_sql::expr::scalar_helpers
