// The engine's exact decimal number: a sign flag, a scale of 0 to 28 fraction digits and an
// unsigned 96-bit magnitude, held in a fixed 16 bytes without heap memory. It is the payload of
// numeric columns, casts and literals; every operation that cannot give a result says so by an
// absent value, and the SQL layer words the user-visible error.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zoq_core::types::decimal {

__extension__ typedef unsigned __int128 Uint128;

class DecimalValue {
 public:
  static constexpr std::uint32_t kMaxScale = 28;
  static constexpr Uint128 kMaxMagnitude = (Uint128{1} << 96) - 1;

  // Zero at scale 0.
  constexpr DecimalValue() = default;

  // The value (-1)^negative × magnitude ÷ 10^scale; absent when the scale is above 28 or the
  // magnitude needs more than 96 bits. A zero magnitude keeps the sign flag as given.
  static std::optional<DecimalValue> from_parts(bool negative, std::uint32_t scale,
                                                Uint128 magnitude);
  // The exact integer at scale 0 (the smallest 64-bit integer included).
  static DecimalValue from_i64(std::int64_t v);

  // Reads plain or scientific notation after trimming Unicode white space; digits beyond what
  // the type holds are rounded away. Absent for empty, malformed or out-of-range text.
  static std::optional<DecimalValue> parse(std::string_view text);
  // The decimal denoted by the float's shortest round-trip text; absent for NaN, the
  // infinities, magnitudes beyond the range and non-zero floats that would read as zero.
  static std::optional<DecimalValue> from_f64_lossy(double x);

  // The sign flag; a zero may carry it (a negative zero from trunc, ceil or trunc_to_scale).
  bool is_negative() const { return negative_; }
  std::uint32_t scale() const { return scale_; }
  Uint128 magnitude() const { return (Uint128{hi_} << 64) | lo_; }
  bool is_zero() const { return lo_ == 0 && hi_ == 0; }

  // Sign, integer digits and exactly `scale` fraction digits; never an exponent ("1.50", "-0").
  std::string to_sql_string() const;
  // The SQL text of the normalised value: trailing fraction zeros dropped, every zero "0".
  std::string to_canonical_string() const;
  // "DecimalValue { inner: <SQL text> }", the form embedded in messages.
  std::string debug_string() const;
  // The same number at the smallest scale that holds it; a zero becomes 0 without the flag.
  DecimalValue normalize() const;

  std::optional<DecimalValue> checked_add(const DecimalValue& other) const;
  std::optional<DecimalValue> checked_sub(const DecimalValue& other) const;
  std::optional<DecimalValue> checked_mul(const DecimalValue& other) const;
  std::optional<DecimalValue> checked_div(const DecimalValue& other) const;
  // Remainder of truncating division: the dividend's sign, the larger of the two scales.
  std::optional<DecimalValue> checked_rem(const DecimalValue& other) const;

  // A negative value negated; anything else (a negative zero included) unchanged.
  DecimalValue abs() const;
  DecimalValue ceil() const;
  DecimalValue floor() const;
  // Drops every fraction digit; keeps the sign flag even when the result is zero.
  DecimalValue trunc() const;
  // Rounds half away from zero to `places` fraction digits; never raises the scale.
  DecimalValue round_dp(std::uint32_t places) const;
  // Rounds half away from zero; a negative scale rounds to tens, hundreds and so on.
  std::optional<DecimalValue> round_to_scale(std::int32_t scale) const;
  // Truncates toward zero, or raises the scale by appending zeros as far as the type allows.
  std::optional<DecimalValue> trunc_to_scale(std::int32_t scale) const;
  // Whether the value fits NUMERIC(precision, scale): the integer part of |x| × 10^scale has at
  // most `precision` digits. Callers round to the scale first.
  bool fits_precision(std::uint32_t precision, std::int32_t scale) const;

  // The nearest 64-bit float (ties to even); present for every decimal.
  std::optional<double> to_f64() const;
  // The integer part, when it lies in the signed 64-bit range.
  std::optional<std::int64_t> to_i64_trunc() const;

  // Numeric order whatever the scales: 1.5, 1.50 and 1.500 are equal; a negative zero is zero.
  std::strong_ordering cmp(const DecimalValue& other) const;
  std::optional<std::strong_ordering> partial_cmp(const DecimalValue& other) const {
    return cmp(other);
  }
  friend bool operator==(const DecimalValue& a, const DecimalValue& b) {
    return a.cmp(b) == std::strong_ordering::equal;
  }
  friend std::strong_ordering operator<=>(const DecimalValue& a, const DecimalValue& b) {
    return a.cmp(b);
  }

 private:
  // Only for magnitudes already known to fit 96 bits and scales up to 28.
  static DecimalValue make(bool negative, std::uint32_t scale, Uint128 magnitude) {
    DecimalValue d;
    d.lo_ = static_cast<std::uint64_t>(magnitude);
    d.hi_ = static_cast<std::uint32_t>(magnitude >> 64);
    d.scale_ = static_cast<std::uint8_t>(scale);
    d.negative_ = negative;
    return d;
  }
  std::optional<DecimalValue> add_signed(const DecimalValue& other, bool negate_other) const;
  // Writes the SQL text into `out` (room for 64 bytes); returns its length.
  std::size_t write_sql_text(char* out) const;

  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

// 10^n at scale 0 for n up to 28; absent for larger n.
std::optional<DecimalValue> decimal_pow10(std::uint32_t n);

}  // namespace zoq_core::types::decimal
