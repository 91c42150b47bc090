#include "expr/encoding/encoding.h"

#include "zoq-core/float_text.h"
#include "zoq-sql/expr/conversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-core/utf8.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/json.h"

namespace zoq_sql::expr::conversion {

namespace {

using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;

constexpr double kTwo63 = 9223372036854775808.0;

// A text in the double quotes of PostgreSQL's input-syntax messages, as it stands.
std::string in_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

// A text in its debug form: double quotes with escapes.
std::string quoted(std::string_view text) {
  std::string out;
  zoq_core::debug_text::append_quoted(out, text);
  return out;
}

SQLError expected_number(const Value& v) {
  return SQLError::type_mismatch(fmt::format("expected number, got {}", to_debug_string(v)));
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The standard float reader over the whole text: decimal numbers with an optional sign, a
// leading or trailing point and an exponent, and the words inf, infinity and nan.
std::optional<double> read_float(std::string_view t) {
  if (t.empty()) return std::nullopt;
  std::string_view body = t;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
    if (body.empty() || body[0] == '+' || body[0] == '-') return std::nullopt;
  }
  double x = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), x, std::chars_format::general);
  if (ptr != body.data() + body.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a float reader does: which one it is
    // follows from the decimal exponent of the first significant digit.
    const auto e = body.find_first_of("eE");
    const std::string_view mantissa = body.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = body.substr(e + 1);
      if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
      if (std::from_chars(ex.data(), ex.data() + ex.size(), exponent).ec == std::errc::result_out_of_range) {
        exponent = ex.starts_with('-') ? -(1LL << 40) : (1LL << 40);
      }
    }
    const auto point = mantissa.find('.');
    const long long int_digits = static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
    const auto first = mantissa.find_first_of("123456789");
    const long long first_pos = static_cast<long long>(first);
    const long long magnitude = (first_pos < int_digits ? int_digits - first_pos : int_digits - first_pos + 1) + exponent;
    x = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -x : x;
}

bool within_i64(double x) { return std::isfinite(x) && x >= -kTwo63 && x < kTwo63; }

}  // namespace

// ---- Text ----

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_whitespace(std::string_view text) {
  std::size_t start = 0;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (zoq_core::utf8::next(text, pos, cp) && is_unicode_whitespace(cp)) start = pos;
  std::size_t end = start;
  pos = start;
  while (zoq_core::utf8::next(text, pos, cp)) {
    if (!is_unicode_whitespace(cp)) end = pos;
  }
  return text.substr(start, end - start);
}

std::optional<std::int64_t> parse_i64_strict(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  }
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kMinMagnitude) return std::nullopt;
    return magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude >= kMinMagnitude) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::string float_to_text(double x) { return zoq_core::float_text::plain_decimal(x); }

// ---- Reading values ----

SQLResult<double> to_f64(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return v.as_bool() ? 1.0 : 0.0;
    case ValueKind::Int: return static_cast<double>(v.as_int());
    case ValueKind::Float: return v.as_float();
    case ValueKind::Decimal:
      if (auto f = v.as_decimal().to_f64()) return *f;
      return std::unexpected(
          SQLError::type_mismatch(fmt::format("cannot cast {} to double precision", to_debug_string(v))));
    case ValueKind::Str: {
      const std::string_view t = trim_whitespace(v.as_str());
      for (std::string_view word : {"inf", "+inf", "infinity", "+infinity"}) {
        if (ascii_iequals(t, word)) return std::numeric_limits<double>::infinity();
      }
      if (ascii_iequals(t, "-inf") || ascii_iequals(t, "-infinity")) return -std::numeric_limits<double>::infinity();
      if (ascii_iequals(t, "nan")) return std::numeric_limits<double>::quiet_NaN();
      if (auto x = read_float(t)) return *x;
      return std::unexpected(
          SQLError::routine("22P02", "invalid input syntax for type double precision: " + in_quotes(v.as_str())));
    }
    default: return std::unexpected(expected_number(v));
  }
}

SQLResult<std::int64_t> to_i64(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return v.as_bool() ? 1 : 0;
    case ValueKind::Int: return v.as_int();
    case ValueKind::Float: return float_to_i64_trunc(v.as_float());
    case ValueKind::Str:
      if (auto n = parse_i64_strict(trim_whitespace(v.as_str()))) return *n;
      return std::unexpected(SQLError::type_mismatch(fmt::format("cannot parse {} as integer", quoted(v.as_str()))));
    case ValueKind::Decimal:
      if (auto n = v.as_decimal().to_i64_trunc()) return *n;
      return std::unexpected(SQLError::type_mismatch(fmt::format("cannot cast {} to integer", to_debug_string(v))));
    default:
      return std::unexpected(SQLError::type_mismatch(fmt::format("expected integer, got {}", to_debug_string(v))));
  }
}

std::optional<std::int64_t> coerce_i64(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return v.as_bool() ? 1 : 0;
    case ValueKind::Int: return v.as_int();
    case ValueKind::Float:
      if (!within_i64(v.as_float())) return std::nullopt;
      return static_cast<std::int64_t>(std::trunc(v.as_float()));
    case ValueKind::Str: return parse_i64_strict(v.as_str());
    case ValueKind::Decimal: return v.as_decimal().to_i64_trunc();
    default: return std::nullopt;
  }
}

SQLResult<DecimalValue> to_decimal(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Bool: return DecimalValue::from_i64(v.as_bool() ? 1 : 0);
    case ValueKind::Int: return DecimalValue::from_i64(v.as_int());
    case ValueKind::Float:
      if (auto d = DecimalValue::from_f64_lossy(v.as_float())) return *d;
      return std::unexpected(SQLError::type_mismatch(fmt::format("cannot cast {} to numeric", to_debug_string(v))));
    case ValueKind::Str:
      if (auto d = DecimalValue::parse(v.as_str())) return *d;
      return std::unexpected(SQLError::type_mismatch(fmt::format("cannot parse {} as numeric", quoted(v.as_str()))));
    case ValueKind::Decimal: return v.as_decimal();
    default: return std::unexpected(expected_number(v));
  }
}

std::string value_to_string(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return {};
    case ValueKind::Bool: return v.as_bool() ? "true" : "false";
    case ValueKind::Int: return fmt::format("{}", v.as_int());
    case ValueKind::Float: return float_to_text(v.as_float());
    case ValueKind::Str: return v.as_str();
    case ValueKind::Bytes:
      return "\\x" + encoding::hex_encode(v.as_bytes());
    case ValueKind::Temporal: return v.as_temporal().to_sql_string();
    case ValueKind::Decimal: return v.as_decimal().to_sql_string();
    case ValueKind::List:
    case ValueKind::Map: return json::json_to_text(json::value_to_json(v));
  }
  return {};
}

SQLResult<std::vector<float>> value_to_vector(const Value& v) {
  if (v.kind() != ValueKind::List) {
    return std::unexpected(
        SQLError::type_mismatch(fmt::format("expected vector (numeric list), got {}", to_debug_string(v))));
  }
  constexpr double kMaxF32 = 3.4028234663852886e38;
  auto finite_f32 = [&](double x, const Value& element) -> SQLResult<float> {
    if (!std::isfinite(x) || std::fabs(x) > kMaxF32) {
      return std::unexpected(SQLError::type_mismatch(
          fmt::format("vector element must be finite and fit f32, got {}", to_debug_string(element))));
    }
    return static_cast<float>(x);
  };
  std::vector<float> out;
  out.reserve(v.as_list().size());
  for (const Value& e : v.as_list()) {
    switch (e.kind()) {
      case ValueKind::Int: out.push_back(static_cast<float>(e.as_int())); break;
      case ValueKind::Float: {
        auto f = finite_f32(e.as_float(), e);
        if (!f) return std::unexpected(std::move(f.error()));
        out.push_back(*f);
        break;
      }
      case ValueKind::Decimal: {
        auto x = e.as_decimal().to_f64();
        if (!x) {
          return std::unexpected(
              SQLError::type_mismatch(fmt::format("vector element must fit f32, got {}", to_debug_string(e))));
        }
        auto f = finite_f32(*x, e);
        if (!f) return std::unexpected(std::move(f.error()));
        out.push_back(*f);
        break;
      }
      default:
        return std::unexpected(
            SQLError::type_mismatch(fmt::format("vector element must be numeric, got {}", to_debug_string(e))));
    }
  }
  return out;
}

SQLResult<std::vector<std::vector<float>>> value_to_tensor(const Value& v) {
  if (v.kind() != ValueKind::List) {
    return std::unexpected(
        SQLError::type_mismatch(fmt::format("expected tensor (list of numeric lists), got {}", to_debug_string(v))));
  }
  std::vector<std::vector<float>> out;
  out.reserve(v.as_list().size());
  for (const Value& row : v.as_list()) {
    auto vec = value_to_vector(row);
    if (!vec) return std::unexpected(std::move(vec.error()));
    out.push_back(std::move(*vec));
  }
  return out;
}

// ---- Numbers ----

SQLResult<std::int64_t> float_to_i64_trunc(double x) {
  if (!within_i64(x)) return std::unexpected(binary::out_of_range("bigint"));
  return static_cast<std::int64_t>(std::trunc(x));
}

SQLResult<std::int64_t> float_to_i64_rounded(double x, std::string_view type_name) {
  const double r = std::round(x);  // halves away from zero
  if (!within_i64(r)) return std::unexpected(binary::out_of_range(type_name));
  return static_cast<std::int64_t>(r);
}

SQLResult<std::int64_t> gcd_i64(std::int64_t a, std::int64_t b) {
  auto magnitude = [](std::int64_t n) {
    return n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  };
  std::uint64_t x = magnitude(a);
  std::uint64_t y = magnitude(b);
  while (y != 0) {
    const std::uint64_t r = x % y;
    x = y;
    y = r;
  }
  if (x > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(binary::out_of_range("bigint"));
  }
  return static_cast<std::int64_t>(x);
}

// ---- Counts and sizes ----

SQLResult<std::size_t> nonnegative_usize(std::int64_t n, std::string_view what) {
  if (n < 0) return std::unexpected(SQLError::routine("22003", fmt::format("{} exceeds the platform addressable range", what)));
  return static_cast<std::size_t>(n);
}

SQLError allocation_error(std::string_view function) {
  return SQLError::routine("53200", fmt::format("{} result exceeds available memory", function));
}

SQLResult<std::size_t> checked_result_size(std::size_t count, std::size_t item_bytes, std::string_view function) {
  std::size_t total = 0;
  if (__builtin_mul_overflow(count, item_bytes, &total) || total > kMaxResultBytes) {
    return std::unexpected(allocation_error(function));
  }
  return total;
}

}  // namespace zoq_sql::expr::conversion
