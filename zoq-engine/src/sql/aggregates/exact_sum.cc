#include "zoq-engine/sql/aggregates/exact_sum.h"

#include <bit>
#include <cmath>

namespace zoq_engine::sql::aggregates {

void ExactFloatSum::add_shifted(unsigned __int128 magnitude, int bit, bool negative) {
  int idx = bit / 64, shift = bit % 64;
  // Up to three limbs: the 128-bit magnitude shifted by up to 63 bits.
  std::uint64_t parts[3] = {static_cast<std::uint64_t>(magnitude << shift),
                            static_cast<std::uint64_t>(shift == 0 ? magnitude >> 64 : magnitude >> (64 - shift)),
                            static_cast<std::uint64_t>(shift == 0 ? 0 : (magnitude >> 64) >> (64 - shift))};
  if (!negative) {
    unsigned __int128 carry = 0;
    for (int i = idx; i < kLimbs; ++i) {
      unsigned __int128 s = static_cast<unsigned __int128>(limbs_[i]) + (i - idx < 3 ? parts[i - idx] : 0) + carry;
      limbs_[i] = static_cast<std::uint64_t>(s);
      carry = s >> 64;
      if (carry == 0 && i - idx >= 2) break;
    }
  } else {
    std::uint64_t borrow = 0;
    for (int i = idx; i < kLimbs; ++i) {
      std::uint64_t sub = (i - idx < 3 ? parts[i - idx] : 0);
      unsigned __int128 need = static_cast<unsigned __int128>(sub) + borrow;
      std::uint64_t before = limbs_[i];
      limbs_[i] = static_cast<std::uint64_t>(before - need);
      borrow = static_cast<unsigned __int128>(before) < need ? 1 : 0;
      if (borrow == 0 && i - idx >= 2) break;
    }
  }
}

void ExactFloatSum::add(double x) {
  if (std::isnan(x)) {
    nan_ = true;
    return;
  }
  if (std::isinf(x)) {
    (x > 0 ? pos_inf_ : neg_inf_) = true;
    return;
  }
  if (x == 0.0) return;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int exp_field = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent;  // x = mantissa * 2^exponent
  if (exp_field == 0) {
    exponent = -1074;
  } else {
    mantissa |= std::uint64_t{1} << 52;
    exponent = exp_field - 1075;
  }
  add_shifted(mantissa, exponent + kBias, (bits >> 63) != 0);
}

void ExactFloatSum::add_int128(__int128 v) {
  if (v == 0) return;
  const bool negative = v < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  add_shifted(m, kBias, negative);
}

void ExactFloatSum::merge(const ExactFloatSum& other) {
  unsigned __int128 carry = 0;
  for (int i = 0; i < kLimbs; ++i) {
    unsigned __int128 s = static_cast<unsigned __int128>(limbs_[i]) + other.limbs_[i] + carry;
    limbs_[i] = static_cast<std::uint64_t>(s);
    carry = s >> 64;
  }
  nan_ = nan_ || other.nan_;
  pos_inf_ = pos_inf_ || other.pos_inf_;
  neg_inf_ = neg_inf_ || other.neg_inf_;
}

bool ExactFloatSum::is_zero() const {
  for (auto l : limbs_)
    if (l != 0) return false;
  return !nan_ && !pos_inf_ && !neg_inf_;
}

double ExactFloatSum::to_double() const {
  if (nan_ || (pos_inf_ && neg_inf_)) return std::nan("");
  if (pos_inf_) return HUGE_VAL;
  if (neg_inf_) return -HUGE_VAL;
  std::array<std::uint64_t, kLimbs> m = limbs_;
  const bool negative = (m[kLimbs - 1] >> 63) != 0;
  if (negative) {
    unsigned __int128 carry = 1;
    for (auto& l : m) {
      unsigned __int128 s = static_cast<unsigned __int128>(~l) + carry;
      l = static_cast<std::uint64_t>(s);
      carry = s >> 64;
    }
  }
  int top = kLimbs - 1;
  while (top >= 0 && m[top] == 0) --top;
  if (top < 0) return 0.0;
  const int high_bit = top * 64 + (63 - std::countl_zero(m[top]));
  auto bit_at = [&](int b) -> std::uint64_t { return b < 0 ? 0 : (m[b / 64] >> (b % 64)) & 1; };
  // The 54 bits from the highest one down (53 kept plus the rounding bit), then a sticky bit.
  std::uint64_t kept = 0;
  for (int b = high_bit; b > high_bit - 53; --b) kept = (kept << 1) | bit_at(b);
  const std::uint64_t round_bit = bit_at(high_bit - 53);
  bool sticky = false;
  for (int b = high_bit - 54; b >= 0 && !sticky; --b) {
    if (b % 64 == 63 && m[b / 64] == 0) {
      b -= 63;
      continue;
    }
    sticky = bit_at(b) != 0;
  }
  if (round_bit && (sticky || (kept & 1))) ++kept;
  const int exponent = high_bit - 52 - kBias;
  const double magnitude = std::ldexp(static_cast<double>(kept), exponent);
  return negative ? -magnitude : magnitude;
}

std::pair<double, double> ExactFloatSum::to_double_double() const {
  const double hi = to_double();
  if (!std::isfinite(hi)) return {hi, 0.0};
  ExactFloatSum rest = *this;
  rest.add(-hi);
  return {hi, rest.to_double()};
}

zoq_core::types::value::Value::Bytes ExactFloatSum::encode() const {
  zoq_core::types::value::Value::Bytes out;
  out.reserve(kEncodedBytes);
  for (int i = kLimbs - 1; i >= 0; --i)
    for (int b = 7; b >= 0; --b) out.push_back(static_cast<std::uint8_t>(limbs_[i] >> (8 * b)));
  out.push_back(static_cast<std::uint8_t>((nan_ ? 1 : 0) | (pos_inf_ ? 2 : 0) | (neg_inf_ ? 4 : 0)));
  return out;
}

std::optional<ExactFloatSum> ExactFloatSum::decode(const zoq_core::types::value::Value::Bytes& bytes) {
  if (bytes.size() != kEncodedBytes || bytes.back() > 7) return std::nullopt;
  ExactFloatSum s;
  std::size_t p = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    std::uint64_t l = 0;
    for (int b = 0; b < 8; ++b) l = (l << 8) | bytes[p++];
    s.limbs_[i] = l;
  }
  s.nan_ = bytes.back() & 1;
  s.pos_inf_ = bytes.back() & 2;
  s.neg_inf_ = bytes.back() & 4;
  return s;
}

}  // namespace zoq_engine::sql::aggregates
