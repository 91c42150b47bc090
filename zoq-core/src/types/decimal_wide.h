// Helpers for decimal arithmetic: powers of ten and a 256-bit unsigned integer wide enough for
// an aligned sum (2^96 × 10^28 < 2^190) or a full product of two 96-bit magnitudes (< 2^192).
#pragma once

#include <array>
#include <cstdint>

#include "zoq-core/types/decimal.h"

namespace zoq_core::types::decimal::detail {

inline constexpr std::array<Uint128, 39> kPow10 = [] {
  std::array<Uint128, 39> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

class Wide {
 public:
  constexpr Wide() = default;
  constexpr explicit Wide(Uint128 v)
      : limb_{static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64), 0, 0} {}

  static Wide product(Uint128 a, Uint128 b) {
    const std::uint64_t a_part[2] = {static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(a >> 64)};
    const std::uint64_t b_part[2] = {static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(b >> 64)};
    Wide r;
    for (int i = 0; i < 2; ++i) {
      Uint128 carry = 0;
      for (int j = 0; j < 2; ++j) {
        const Uint128 cur = Uint128{a_part[i]} * b_part[j] + r.limb_[i + j] + carry;
        r.limb_[i + j] = static_cast<std::uint64_t>(cur);
        carry = cur >> 64;
      }
      r.limb_[i + 2] = static_cast<std::uint64_t>(carry);
    }
    return r;
  }

  // this × 10^n for n up to 28, split into factors that fit 64 bits; the caller keeps the
  // result below 2^256.
  Wide times_pow10(std::uint32_t n) const {
    Wide r = *this;
    while (n > 0) {
      const std::uint32_t step = n > 19 ? 19 : n;
      r.mul_small(static_cast<std::uint64_t>(kPow10[step]));
      n -= step;
    }
    return r;
  }

  void mul_small(std::uint64_t m) {
    Uint128 carry = 0;
    for (auto& limb : limb_) {
      const Uint128 cur = Uint128{limb} * m + carry;
      limb = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
    }
  }

  // Divides in place and returns the remainder.
  std::uint64_t div_small(std::uint64_t d) {
    Uint128 rem = 0;
    for (int i = 3; i >= 0; --i) {
      const Uint128 cur = (rem << 64) | limb_[i];
      limb_[i] = static_cast<std::uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<std::uint64_t>(rem);
  }

  // Drops the lowest n decimal digits. On return `first` is the most significant dropped
  // digit and `sticky` tells whether anything below it (earlier drops included) was non-zero.
  void drop_digits(std::uint32_t n, unsigned& first, bool& sticky) {
    sticky = sticky || first != 0;
    while (n > 0) {
      const std::uint32_t chunk = n > 18 ? 18 : n;
      const std::uint64_t rem = div_small(static_cast<std::uint64_t>(kPow10[chunk]));
      n -= chunk;
      if (n > 0) {
        sticky = sticky || rem != 0;
      } else {
        const auto below = static_cast<std::uint64_t>(kPow10[chunk - 1]);
        first = static_cast<unsigned>(rem / below);
        sticky = sticky || rem % below != 0;
      }
    }
  }

  unsigned bit_length() const {
    for (int i = 3; i >= 0; --i) {
      if (limb_[i] != 0) return static_cast<unsigned>(64 * i + 64 - __builtin_clzll(limb_[i]));
    }
    return 0;
  }

  // Remainder of this ÷ d for a non-zero d of at most 96 bits.
  Uint128 mod(Uint128 d) const {
    Uint128 rem = 0;
    for (int i = 3; i >= 0; --i) {
      // Feed the limb 32 bits at a time: rem < d < 2^96 keeps rem << 32 below 2^128.
      rem = ((rem << 32) | (limb_[i] >> 32)) % d;
      rem = ((rem << 32) | (limb_[i] & 0xffffffffu)) % d;
    }
    return rem;
  }

  Wide plus(const Wide& o) const {
    Wide r;
    Uint128 carry = 0;
    for (int i = 0; i < 4; ++i) {
      const Uint128 cur = Uint128{limb_[i]} + o.limb_[i] + carry;
      r.limb_[i] = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
    }
    return r;
  }

  // this − o for this ≥ o.
  Wide minus(const Wide& o) const {
    Wide r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t a = limb_[i];
      const std::uint64_t b = o.limb_[i];
      r.limb_[i] = a - b - borrow;
      borrow = (a < b || (a == b && borrow)) ? 1 : 0;
    }
    return r;
  }

  friend std::strong_ordering operator<=>(const Wide& a, const Wide& b) {
    for (int i = 3; i >= 0; --i) {
      if (a.limb_[i] != b.limb_[i]) return a.limb_[i] <=> b.limb_[i];
    }
    return std::strong_ordering::equal;
  }
  friend bool operator==(const Wide& a, const Wide& b) = default;

  bool is_zero() const { return (limb_[0] | limb_[1] | limb_[2] | limb_[3]) == 0; }
  bool fits_u128() const { return limb_[2] == 0 && limb_[3] == 0; }
  Uint128 low_u128() const { return (Uint128{limb_[1]} << 64) | limb_[0]; }
  bool is_odd() const { return limb_[0] & 1; }

 private:
  std::uint64_t limb_[4] = {0, 0, 0, 0};
};

// Half to even on a dropped first digit and whether anything below it was non-zero.
inline bool round_half_even_up(unsigned first_dropped, bool sticky, bool kept_is_odd) {
  return first_dropped > 5 || (first_dropped == 5 && (sticky || kept_is_odd));
}

}  // namespace zoq_core::types::decimal::detail
