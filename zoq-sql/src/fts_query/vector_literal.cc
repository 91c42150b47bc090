// The reader of a query's vector literal: the comma-separated decimal floats between "[" and
// "]", each rounded once, straight from its decimal text, to the nearest 32-bit float.
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "zoq-core/utf8.h"
#include "zoq-sql/fts_query/fts_parser.h"

namespace zoq_sql::fts_query {

namespace {

using error::SQLError;
using error::SQLResult;

// The characters with the Unicode White_Space property.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  std::size_t pos = 0;
  char32_t c = 0;
  // Forward over leading white space.
  while (zoq_core::utf8::next(s, pos, c) && is_unicode_space(c)) begin = pos;
  // Forward again, remembering the end of the last character that is not white space.
  std::size_t end = begin;
  pos = begin;
  while (zoq_core::utf8::next(s, pos, c)) {
    if (!is_unicode_space(c)) end = pos;
  }
  return s.substr(begin, end - begin);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `text` as a decimal float: an optional sign, then digits with an optional fraction
// (at least one digit on either side of the point) and an optional exponent, or one of the
// words inf, infinity and nan in any case. Nothing else is accepted: no hexadecimal, no
// "nan(...)", no inner white space.
std::optional<float> read_float(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(rest, "inf") || equals_ignoring_ascii_case(rest, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (equals_ignoring_ascii_case(rest, "nan")) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0f : 1.0f);
  }

  std::size_t i = 0;
  const std::size_t int_begin = i;
  while (i < rest.size() && is_digit(rest[i])) ++i;
  const std::string_view int_digits = rest.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < rest.size() && rest[i] == '.') {
    const std::size_t frac_begin = ++i;
    while (i < rest.size() && is_digit(rest[i])) ++i;
    frac_digits = rest.substr(frac_begin, i - frac_begin);
  }
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  long long exponent = 0;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) exp_negative = rest[i++] == '-';
    const std::size_t exp_begin = i;
    while (i < rest.size() && is_digit(rest[i])) {
      // Saturate: beyond this the value is infinite or zero anyway.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (rest[i] - '0');
      ++i;
    }
    if (i == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != rest.size()) return std::nullopt;

  float value = 0;
  const auto [end, ec] =
      std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Out of range is either overflow (to infinity) or underflow (to zero); the decimal
    // exponent of the first significant digit tells which.
    const std::string digits = std::string(int_digits) + std::string(frac_digits);
    const std::size_t first = digits.find_first_not_of('0');
    const long long magnitude = static_cast<long long>(int_digits.size()) - 1 -
                                static_cast<long long>(first) + exponent;
    value = magnitude >= 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (ec != std::errc() || end != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

SQLResult<std::vector<float>> parse_vector_literal(std::string_view text) {
  const std::string_view body = trim(text);
  if (body.empty()) return std::unexpected(SQLError::type_mismatch("Empty vector literal"));
  std::vector<float> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = body.find(',', start);
    const std::string_view piece =
        trim(body.substr(start, comma == std::string_view::npos ? body.npos : comma - start));
    if (piece.empty()) {
      return std::unexpected(SQLError::type_mismatch(
          "Malformed vector literal: cannot parse float from empty string"));
    }
    const std::optional<float> value = read_float(piece);
    if (!value) {
      return std::unexpected(
          SQLError::type_mismatch("Malformed vector literal: invalid float literal"));
    }
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return values;
}

}  // namespace zoq_sql::fts_query
