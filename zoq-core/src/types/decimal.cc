// Decimal arithmetic, rounding and order. Results that need more than 28 fraction digits or
// 96 bits are rounded once from the exact value, so no double rounding creeps in.
#include "zoq-core/types/decimal.h"

#include "types/decimal_wide.h"

namespace zoq_core::types::decimal {

using detail::kPow10;
using detail::round_half_even_up;
using detail::Wide;

namespace {

constexpr Uint128 kMax = DecimalValue::kMaxMagnitude;

struct Rounded {
  Uint128 magnitude;
  std::uint32_t scale;
};

// The exact non-negative value r ÷ 10^scale rounded half to even to the largest scale, at most
// max_scale, at which the magnitude fits 96 bits; absent when it does not fit even at scale 0.
std::optional<Rounded> round_to_fit(Wide r, std::uint32_t scale, std::uint32_t max_scale) {
  if (scale <= max_scale && r.fits_u128() && r.low_u128() <= kMax) {
    return Rounded{r.low_u128(), scale};
  }
  unsigned dropped = 0;
  bool sticky = false;
  // Digits that must go whatever the rounding: those past max_scale, and those that leave at
  // least 97 bits (log10(2) > 0.30102). They are dropped in one pass.
  std::uint32_t must_drop = scale > max_scale ? scale - max_scale : 0;
  const unsigned bits = r.bit_length();
  if (bits > 97) {
    const auto by_size = static_cast<std::uint32_t>((bits - 97) * 30102u / 100000u);
    if (by_size > must_drop) must_drop = by_size;
  }
  if (must_drop > scale) must_drop = scale;
  if (must_drop > 0) {
    r.drop_digits(must_drop, dropped, sticky);
    scale -= must_drop;
  }
  for (;;) {
    if (scale <= max_scale && r.fits_u128()) {
      const Uint128 kept = r.low_u128();
      const Uint128 m = kept + (round_half_even_up(dropped, sticky, kept & 1) ? 1 : 0);
      if (m <= kMax) return Rounded{m, scale};
    }
    if (scale == 0) return std::nullopt;
    r.drop_digits(1, dropped, sticky);
    --scale;
  }
}

// |a| against |b| by numeric value.
std::strong_ordering magnitude_cmp(Uint128 ma, std::uint32_t sa, Uint128 mb, std::uint32_t sb) {
  if (sa == sb) return ma <=> mb;
  if (sa < sb) {
    Uint128 scaled;
    if (__builtin_mul_overflow(ma, kPow10[sb - sa], &scaled)) return std::strong_ordering::greater;
    return scaled <=> mb;
  }
  Uint128 scaled;
  if (__builtin_mul_overflow(mb, kPow10[sa - sb], &scaled)) return std::strong_ordering::less;
  return ma <=> scaled;
}

// Strips trailing fraction zeros.
Rounded strip_zeros(Uint128 m, std::uint32_t scale) {
  if (m == 0) return {0, 0};
  while (scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  return {m, scale};
}

}  // namespace

std::optional<DecimalValue> DecimalValue::from_parts(bool negative, std::uint32_t scale,
                                                     Uint128 magnitude) {
  if (scale > kMaxScale || magnitude > kMax) return std::nullopt;
  return make(negative, scale, magnitude);
}

DecimalValue DecimalValue::from_i64(std::int64_t v) {
  const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  return make(v < 0, 0, m);
}

std::optional<DecimalValue> decimal_pow10(std::uint32_t n) {
  if (n > DecimalValue::kMaxScale) return std::nullopt;
  return DecimalValue::from_parts(false, 0, kPow10[n]);
}

DecimalValue DecimalValue::normalize() const {
  const Rounded r = strip_zeros(magnitude(), scale_);
  return make(r.magnitude != 0 && negative_, r.scale, r.magnitude);
}

std::optional<DecimalValue> DecimalValue::add_signed(const DecimalValue& other,
                                                     bool negate_other) const {
  if (other.is_zero()) return *this;
  if (is_zero()) {
    DecimalValue r = other;
    if (negate_other) r.negative_ = !r.negative_;
    return r;
  }
  const bool a_neg = negative_;
  const bool b_neg = other.negative_ != negate_other;
  const std::uint32_t scale = scale_ > other.scale_ ? scale_ : other.scale_;
  const Uint128 ma = magnitude();
  const Uint128 mb = other.magnitude();

  // Aligned magnitudes usually stay within 96 bits; the wide path is for far-apart scales.
  Uint128 a128, b128;
  if (!__builtin_mul_overflow(ma, kPow10[scale - scale_], &a128) && a128 <= kMax &&
      !__builtin_mul_overflow(mb, kPow10[scale - other.scale_], &b128) && b128 <= kMax) {
    if (a_neg == b_neg) {
      const Uint128 sum = a128 + b128;
      if (sum <= kMax) return make(a_neg, scale, sum);
    } else {
      const bool a_bigger = a128 >= b128;
      const Uint128 diff = a_bigger ? a128 - b128 : b128 - a128;
      return make(diff != 0 && (a_bigger ? a_neg : b_neg), scale, diff);
    }
  }

  const Wide wa = Wide(ma).times_pow10(scale - scale_);
  const Wide wb = Wide(mb).times_pow10(scale - other.scale_);
  Wide r;
  bool neg;
  if (a_neg == b_neg) {
    r = wa.plus(wb);
    neg = a_neg;
  } else if (wa >= wb) {
    r = wa.minus(wb);
    neg = a_neg;
  } else {
    r = wb.minus(wa);
    neg = b_neg;
  }
  const auto fit = round_to_fit(r, scale, kMaxScale);
  if (!fit) return std::nullopt;
  return make(fit->magnitude != 0 && neg, fit->scale, fit->magnitude);
}

std::optional<DecimalValue> DecimalValue::checked_add(const DecimalValue& other) const {
  return add_signed(other, false);
}

std::optional<DecimalValue> DecimalValue::checked_sub(const DecimalValue& other) const {
  return add_signed(other, true);
}

std::optional<DecimalValue> DecimalValue::checked_mul(const DecimalValue& other) const {
  if (is_zero() || other.is_zero()) return DecimalValue{};
  const bool neg = negative_ != other.negative_;
  const std::uint32_t scale = scale_ + other.scale_;
  const Uint128 ma = magnitude();
  const Uint128 mb = other.magnitude();
  if (scale <= kMaxScale && (ma >> 64) == 0 && (mb >> 64) == 0) {
    const Uint128 p = ma * mb;
    if (p <= kMax) return make(neg, scale, p);
  }
  const auto fit = round_to_fit(Wide::product(ma, mb), scale, kMaxScale);
  if (!fit) return std::nullopt;
  return make(fit->magnitude != 0 && neg, fit->scale, fit->magnitude);
}

std::optional<DecimalValue> DecimalValue::checked_div(const DecimalValue& other) const {
  if (other.is_zero()) return std::nullopt;
  if (is_zero()) return DecimalValue{};
  const bool neg = negative_ != other.negative_;
  const Uint128 divisor = other.magnitude();
  int scale = static_cast<int>(scale_) - static_cast<int>(other.scale_);
  Uint128 q = magnitude() / divisor;
  Uint128 r = magnitude() % divisor;
  if (r == 0 && scale >= 0) return make(neg, static_cast<std::uint32_t>(scale), q);

  // Long division, one digit per step; r < divisor < 2^96 keeps r × 10 within 128 bits.
  auto next_digit = [&](Uint128& quotient, Uint128& rem) {
    const Uint128 r10 = rem * 10;
    quotient = quotient * 10 + r10 / divisor;
    rem = r10 % divisor;
  };
  while (scale < 0) {
    next_digit(q, r);
    ++scale;
    if (q > kMax) return std::nullopt;
  }
  // Up to nine digits per step while they fit (r × 10^9 and q × 10^9 stay below 2^126); a
  // quotient that becomes exact early only gains trailing zeros, which are stripped below.
  while (r != 0 && scale < static_cast<int>(kMaxScale)) {
    int step = static_cast<int>(kMaxScale) - scale;
    if (step > 9) step = 9;
    const Uint128 r_shifted = r * kPow10[step];
    const Uint128 nq = q * kPow10[step] + r_shifted / divisor;
    if (nq <= kMax) {
      q = nq;
      r = r_shifted % divisor;
      scale += step;
      continue;
    }
    // Near the 96-bit limit: one digit at a time to find the last one that fits.
    while (r != 0 && scale < static_cast<int>(kMaxScale)) {
      Uint128 dq = q, dr = r;
      next_digit(dq, dr);
      if (dq > kMax) break;
      q = dq;
      r = dr;
      ++scale;
    }
    break;
  }
  if (r != 0) {
    const Uint128 twice = r * 2;
    if (twice > divisor || (twice == divisor && (q & 1))) {
      if (q < kMax) {
        ++q;
      } else {
        // Rounding up left 96 bits: round the exact quotient one digit shorter instead. The
        // remainder is non-zero, so a dropped 5 lies above the half.
        if (scale == 0) return std::nullopt;
        const unsigned dropped = static_cast<unsigned>(q % 10);
        q = q / 10 + (dropped >= 5 ? 1 : 0);
        --scale;
      }
    }
  }
  const Rounded s = strip_zeros(q, static_cast<std::uint32_t>(scale));
  return make(s.magnitude != 0 && neg, s.scale, s.magnitude);
}

std::optional<DecimalValue> DecimalValue::checked_rem(const DecimalValue& other) const {
  if (other.is_zero()) return std::nullopt;
  if (is_zero()) return DecimalValue{};
  const Uint128 ma = magnitude();
  const Uint128 mb = other.magnitude();
  const auto order = magnitude_cmp(ma, scale_, mb, other.scale_);
  if (order == std::strong_ordering::equal) return DecimalValue{};
  if (order == std::strong_ordering::less) return *this;
  // |a| > |b|: at the larger scale the divisor stays within 96 bits (it is at most |a| there,
  // or keeps its own magnitude), so only the dividend may need more room.
  const std::uint32_t scale = scale_ > other.scale_ ? scale_ : other.scale_;
  const Uint128 b = mb * kPow10[scale - other.scale_];
  const Uint128 rem = Wide(ma).times_pow10(scale - scale_).mod(b);
  return make(rem != 0 && negative_, scale, rem);
}

DecimalValue DecimalValue::abs() const {
  if (negative_ && !is_zero()) return make(false, scale_, magnitude());
  return *this;
}

DecimalValue DecimalValue::trunc() const {
  return make(negative_, 0, magnitude() / kPow10[scale_]);
}

DecimalValue DecimalValue::ceil() const {
  if (scale_ == 0) return *this;
  const Uint128 m = magnitude();
  const Uint128 ip = m / kPow10[scale_];
  if (!negative_ && m % kPow10[scale_] != 0) return make(false, 0, ip + 1);
  return make(negative_, 0, ip);
}

DecimalValue DecimalValue::floor() const {
  if (scale_ == 0) return *this;
  const Uint128 m = magnitude();
  const Uint128 ip = m / kPow10[scale_];
  if (negative_ && m % kPow10[scale_] != 0) return make(true, 0, ip + 1);
  return make(negative_, 0, ip);
}

DecimalValue DecimalValue::round_dp(std::uint32_t places) const {
  if (places >= scale_) return *this;
  const Uint128 unit = kPow10[scale_ - places];
  const Uint128 m = magnitude();
  Uint128 q = m / unit;
  if ((m % unit) * 2 >= unit) ++q;
  // A negative zero passes through unchanged; a value that rounds to zero loses the flag.
  return make(negative_ && (q != 0 || m == 0), places, q);
}

std::optional<DecimalValue> DecimalValue::round_to_scale(std::int32_t scale) const {
  if (scale >= 0) return round_dp(static_cast<std::uint32_t>(scale));
  const std::int64_t digits = -static_cast<std::int64_t>(scale);
  if (digits > static_cast<std::int64_t>(kMaxScale)) return std::nullopt;
  // Rounded straight from the exact value: dividing by 10^digits first could round a value
  // just below the half up to it (49.999999999999999999999999995 would become 100).
  const Uint128 unit = kPow10[digits];
  const Uint128 ip = magnitude() / kPow10[scale_];
  Uint128 q = ip / unit;
  if (ip % unit >= unit / 2) ++q;
  const Uint128 m = q * unit;
  if (m > kMax) return std::nullopt;
  return make(negative_ && m != 0, 0, m);
}

std::optional<DecimalValue> DecimalValue::trunc_to_scale(std::int32_t scale) const {
  if (scale < 0) {
    const std::int64_t digits = -static_cast<std::int64_t>(scale);
    if (digits > static_cast<std::int64_t>(kMaxScale)) return std::nullopt;
    const Uint128 unit = kPow10[digits];
    const Uint128 m = magnitude() / kPow10[scale_] / unit * unit;
    return make(negative_ && m != 0, 0, m);
  }
  const auto target = static_cast<std::uint32_t>(scale);
  if (target == scale_) return *this;
  if (target < scale_) return make(negative_, target, magnitude() / kPow10[scale_ - target]);
  const std::uint32_t limit = target < kMaxScale ? target : kMaxScale;
  Uint128 m = magnitude();
  std::uint32_t s = scale_;
  while (s < limit && m * 10 <= kMax) {
    m *= 10;
    ++s;
  }
  return make(negative_, s, m);
}

bool DecimalValue::fits_precision(std::uint32_t precision, std::int32_t scale) const {
  const std::int64_t shift = scale;
  if (shift > static_cast<std::int64_t>(kMaxScale) || -shift > static_cast<std::int64_t>(kMaxScale)) {
    return false;
  }
  Uint128 ip;
  const Uint128 m = magnitude();
  if (shift >= scale_) {
    // x × 10^shift is an integer here; beyond 96 bits the product does not exist.
    if (__builtin_mul_overflow(m, kPow10[shift - scale_], &ip) || ip > kMax) return false;
  } else if (shift >= 0) {
    ip = m / kPow10[scale_ - shift];
  } else {
    ip = m / kPow10[scale_] / kPow10[-shift];
  }
  std::uint32_t digits = 1;
  while (ip >= 10) {
    ip /= 10;
    ++digits;
  }
  return digits <= precision;
}

std::optional<std::int64_t> DecimalValue::to_i64_trunc() const {
  const Uint128 ip = magnitude() / kPow10[scale_];
  constexpr Uint128 kLimit = Uint128{1} << 63;
  if (negative_) {
    if (ip > kLimit) return std::nullopt;
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(ip));
  }
  if (ip >= kLimit) return std::nullopt;
  return static_cast<std::int64_t>(ip);
}

std::strong_ordering DecimalValue::cmp(const DecimalValue& other) const {
  const bool a_neg = negative_ && !is_zero();
  const bool b_neg = other.negative_ && !other.is_zero();
  if (a_neg != b_neg) return a_neg ? std::strong_ordering::less : std::strong_ordering::greater;
  const auto order = magnitude_cmp(magnitude(), scale_, other.magnitude(), other.scale_);
  return a_neg ? 0 <=> order : order;
}

}  // namespace zoq_core::types::decimal
