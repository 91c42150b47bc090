#include "expr/scalar_geospatial/point_xy.h"

#include <charconv>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::scalar_geospatial {

namespace {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueKind;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower_word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True when `text` is digits with at most one point (at least one digit in all) and an
// optional exponent of an optional sign and at least one digit.
bool is_decimal_notation(std::string_view text) {
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

}  // namespace

std::expected<double, std::string_view> read_float_literal(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse float from empty string");
  std::string_view body = text;
  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  double magnitude = 0;
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
    magnitude = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(body, "nan")) {
    magnitude = std::numeric_limits<double>::quiet_NaN();
  } else {
    if (!is_decimal_notation(body)) return std::unexpected("invalid float literal");
    // Out-of-range magnitudes read as infinity or zero, as a float literal does; from_chars
    // reports them as result_out_of_range and leaves the value alone.
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec == std::errc::result_out_of_range) {
      auto e = body.find_first_of("eE");
      bool tiny = e != std::string_view::npos && body[e + 1] == '-';
      magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc{} || ptr != body.data() + body.size()) {
      return std::unexpected("invalid float literal");
    }
  }
  return negative ? -magnitude : magnitude;
}

SQLResult<std::pair<double, double>> point_xy(const Value& v) {
  if (v.kind() == ValueKind::Str) {
    std::string_view text = v.as_str();
    auto is_bracket = [](char c) { return c == '(' || c == ')' || c == '[' || c == ']'; };
    std::string_view inner = text;
    while (!inner.empty() && is_bracket(inner.front())) inner.remove_prefix(1);
    while (!inner.empty() && is_bracket(inner.back())) inner.remove_suffix(1);
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
      auto comma = inner.find(',', start);
      parts.push_back(conversion::trim_whitespace(inner.substr(start, comma == std::string_view::npos ? inner.npos : comma - start)));
      if (comma == std::string_view::npos || parts.size() > 2) break;
      start = comma + 1;
    }
    if (parts.size() != 2) {
      std::string quoted;
      zoq_core::debug_text::append_quoted(quoted, text);
      return std::unexpected(SQLError::type_mismatch("point: cannot parse " + quoted));
    }
    auto x = read_float_literal(parts[0]);
    if (!x) return std::unexpected(SQLError::type_mismatch(fmt::format("point.x: {}", x.error())));
    auto y = read_float_literal(parts[1]);
    if (!y) return std::unexpected(SQLError::type_mismatch(fmt::format("point.y: {}", y.error())));
    return std::pair{*x, *y};
  }
  if (v.kind() == ValueKind::List && v.as_list().size() == 2) {
    auto x = conversion::to_f64(v.as_list()[0]);
    if (!x) return std::unexpected(std::move(x.error()));
    auto y = conversion::to_f64(v.as_list()[1]);
    if (!y) return std::unexpected(std::move(y.error()));
    return std::pair{*x, *y};
  }
  return std::unexpected(
      SQLError::type_mismatch("point: not coercible " + zoq_core::types::value::to_debug_string(v)));
}

}  // namespace zoq_sql::expr::scalar_geospatial
