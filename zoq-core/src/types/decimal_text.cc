// Decimal text: reading plain and scientific notation, the SQL and canonical texts, and the
// float conversions that are defined through text.
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "types/decimal_wide.h"
#include "zoq-core/types/decimal.h"

namespace zoq_core::types::decimal {

using detail::kPow10;

namespace {

constexpr Uint128 kMax = DecimalValue::kMaxMagnitude;
// "-" + 29 digits + "." + 28 digits would never occur together, but this bounds every text.
constexpr std::size_t kMaxTextLength = 64;

struct Raw {
  bool negative;
  std::uint32_t scale;
  Uint128 magnitude;
};

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence of 2 to 3 bytes starting at s[i] (the only lengths
// white space takes); returns 0 when the bytes are not one.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b1 & 0xC0) != 0x80) return 0;
    len = 2;
    return (char32_t{b0 & 0x1Fu} << 6) | (b1 & 0x3Fu);
  }
  if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    len = 3;
    return (char32_t{b0 & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
  }
  return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    std::size_t len = 0;
    const char32_t c = decode_at(s, 0, len);
    if (len == 0 || !is_unicode_space(c)) break;
    s.remove_prefix(len);
  }
  for (;;) {
    if (s.empty()) return s;
    // Step back to the lead byte of the last sequence (white space is at most 3 bytes long).
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 3 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    std::size_t len = 0;
    const char32_t c = decode_at(s, start, len);
    if (len == 0 || start + len != s.size() || !is_unicode_space(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

// Plain notation: sign, digits with at most one point and "_" separators after the first
// digit. Fraction digits beyond scale 28 or beyond 96 bits are dropped, rounding half away
// from zero on the first dropped digit alone.
std::optional<Raw> parse_plain(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  Uint128 m = 0;
  std::uint32_t scale = 0;
  bool seen_digit = false;
  bool seen_point = false;
  bool dropping = false;
  bool round_up = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      seen_digit = true;
      if (dropping) continue;
      const unsigned d = static_cast<unsigned>(c - '0');
      if (!seen_point) {
        m = m * 10 + d;  // m ≤ 2^96 before this step, so no 128-bit wrap
        if (m > kMax) return std::nullopt;
      } else if (scale == DecimalValue::kMaxScale || m * 10 + d > kMax) {
        dropping = true;
        round_up = d >= 5;
      } else {
        m = m * 10 + d;
        ++scale;
      }
    } else if (c == '_') {
      if (!seen_digit) return std::nullopt;
    } else if (c == '.') {
      if (seen_point) return std::nullopt;
      seen_point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!seen_digit) return std::nullopt;
  if (round_up) {
    if (m < kMax) {
      ++m;
    } else {
      // Rounding up left 96 bits: keep one digit fewer, again half away from zero.
      if (scale == 0) return std::nullopt;
      m = m / 10 + (m % 10 >= 5 ? 1 : 0);
      --scale;
    }
  }
  return Raw{negative, scale, m};
}

// Scientific notation: a plain mantissa, then "e" or "E" and an exponent of an optional sign
// and one or more digits.
std::optional<Raw> parse_scientific(std::string_view s, std::size_t e_pos) {
  auto raw = parse_plain(s.substr(0, e_pos));
  if (!raw) return std::nullopt;
  std::string_view exp = s.substr(e_pos + 1);
  bool exp_negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    exp_negative = exp[0] == '-';
    exp.remove_prefix(1);
  }
  if (exp.empty()) return std::nullopt;
  std::uint32_t n = 0;
  for (const char c : exp) {
    if (c < '0' || c > '9') return std::nullopt;
    // Anything from 29 on fails, so the count may saturate.
    if (n < 1000) n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (exp_negative) {
    if (n > DecimalValue::kMaxScale) return std::nullopt;
    if (raw->scale + n > DecimalValue::kMaxScale) {
      const std::uint32_t keep = DecimalValue::kMaxScale - n;
      const Uint128 unit = kPow10[raw->scale - keep];
      const Uint128 q = raw->magnitude / unit;
      raw->magnitude = q + ((raw->magnitude % unit) * 2 >= unit ? 1 : 0);
      raw->scale = DecimalValue::kMaxScale;
    } else {
      raw->scale += n;
    }
    return raw;
  }
  if (n <= raw->scale) {
    raw->scale -= n;
    return raw;
  }
  if (n > DecimalValue::kMaxScale) return std::nullopt;
  Uint128 m;
  if (__builtin_mul_overflow(raw->magnitude, kPow10[n - raw->scale], &m) || m > kMax) {
    return std::nullopt;
  }
  return Raw{raw->negative, 0, m};
}

std::size_t write_u64(std::uint64_t v, char* out) {
  char tmp[20];
  std::size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

// Decimal digits of m, most significant first; returns the count. One 128-bit division splits
// a wide magnitude into 64-bit halves (m < 2^96, so m ÷ 10^19 < 2^33).
std::size_t write_digits(Uint128 m, char* out) {
  if ((m >> 64) == 0) return write_u64(static_cast<std::uint64_t>(m), out);
  constexpr std::uint64_t kChunk = 10'000'000'000'000'000'000ULL;
  const std::size_t n = write_u64(static_cast<std::uint64_t>(m / kChunk), out);
  std::uint64_t low = static_cast<std::uint64_t>(m % kChunk);
  for (std::size_t i = 19; i > 0; --i) {
    out[n + i - 1] = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  return n + 19;
}

}  // namespace

std::optional<DecimalValue> DecimalValue::parse(std::string_view text) {
  const std::string_view s = trim_unicode_space(text);
  if (s.empty()) return std::nullopt;
  auto raw = parse_plain(s);
  if (!raw) {
    const std::size_t e_pos = s.find_first_of("eE");
    if (e_pos == std::string_view::npos) return std::nullopt;
    raw = parse_scientific(s, e_pos);
    if (!raw) return std::nullopt;
  }
  // Reading never yields a negative zero.
  return make(raw->negative && raw->magnitude != 0, raw->scale, raw->magnitude);
}

std::size_t DecimalValue::write_sql_text(char* out) const {
  char digits[40];
  const std::size_t n = write_digits(magnitude(), digits);
  std::size_t len = 0;
  if (negative_) out[len++] = '-';
  if (n > scale_) {
    std::memcpy(out + len, digits, n - scale_);
    len += n - scale_;
  } else {
    out[len++] = '0';
  }
  if (scale_ > 0) {
    out[len++] = '.';
    for (std::size_t pad = n; pad < scale_; ++pad) out[len++] = '0';
    const std::size_t frac = n < scale_ ? n : scale_;
    std::memcpy(out + len, digits + (n - frac), frac);
    len += frac;
  }
  return len;
}

std::string DecimalValue::to_sql_string() const {
  char buf[kMaxTextLength];
  return std::string(buf, write_sql_text(buf));
}

std::string DecimalValue::to_canonical_string() const { return normalize().to_sql_string(); }

std::string DecimalValue::debug_string() const {
  char buf[kMaxTextLength];
  const std::size_t len = write_sql_text(buf);
  std::string out = "DecimalValue { inner: ";
  out.append(buf, len);
  out += " }";
  return out;
}

std::optional<double> DecimalValue::to_f64() const {
  char buf[kMaxTextLength];
  const std::size_t len = write_sql_text(buf);
  double v = 0;
  const auto res = std::from_chars(buf, buf + len, v);
  if (res.ec != std::errc{}) return std::nullopt;
  return v;
}

std::optional<DecimalValue> DecimalValue::from_f64_lossy(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // Beyond these bounds the text would be out of range or read as zero; both are absent.
  const double ax = std::fabs(x);
  if (ax >= 1e30 || (ax != 0 && ax < 1e-30)) return std::nullopt;

  // The shortest round-trip digits come in exponent form; spell them out in plain notation,
  // so that 1e20 reads as 1 and 20 zeros rather than the float's exact binary value.
  char sci[40];
  const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  if (res.ec != std::errc{}) return std::nullopt;
  const std::string_view t(sci, static_cast<std::size_t>(res.ptr - sci));
  const std::size_t e = t.find('e');
  int exponent = 0;
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), exponent);
  char digits[24];
  std::size_t nd = 0;
  std::size_t i = 0;
  const bool negative = t[0] == '-';
  if (negative) ++i;
  for (; i < e; ++i) {
    if (t[i] != '.') digits[nd++] = t[i];
  }
  // The value is 0.d1d2d3... × 10^(exponent + 1).
  const int point = exponent + 1;
  char plain[96];
  std::size_t len = 0;
  if (negative) plain[len++] = '-';
  if (point <= 0) {
    plain[len++] = '0';
    plain[len++] = '.';
    for (int z = 0; z < -point; ++z) plain[len++] = '0';
    std::memcpy(plain + len, digits, nd);
    len += nd;
  } else if (static_cast<std::size_t>(point) >= nd) {
    std::memcpy(plain + len, digits, nd);
    len += nd;
    for (std::size_t z = nd; z < static_cast<std::size_t>(point); ++z) plain[len++] = '0';
  } else {
    std::memcpy(plain + len, digits, static_cast<std::size_t>(point));
    len += static_cast<std::size_t>(point);
    plain[len++] = '.';
    std::memcpy(plain + len, digits + point, nd - static_cast<std::size_t>(point));
    len += nd - static_cast<std::size_t>(point);
  }
  auto d = parse(std::string_view(plain, len));
  if (!d || (x != 0 && d->is_zero())) return std::nullopt;
  return d;
}

}  // namespace zoq_core::types::decimal
