// ExactFloatSum: the exact sum of any number of 64-bit floats (and 128-bit integers) as one
// wide fixed-point integer, rounded only when read. Because the sum is exact, it does not
// depend on the order of the additions or on how partial sums were split and merged, so a
// grouped float sum or variance is the same whether or not its groups were spilled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "zoq-core/types/value.h"

namespace zoq_engine::sql::aggregates {

class ExactFloatSum {
 public:
  // Bit 0 of limb 0 weighs 2^-kBias; 36 limbs reach past 2^1200, room for 2^64 maximal floats.
  static constexpr int kLimbs = 36;
  static constexpr int kBias = 1088;
  static constexpr std::size_t kEncodedBytes = kLimbs * 8 + 1;

  void add(double x);
  void add_int128(__int128 v);
  void merge(const ExactFloatSum& other);
  bool is_zero() const;

  // Correctly rounded to the nearest float (ties to even); NaN after a NaN or both infinities.
  double to_double() const;
  // The nearest float and the nearest float to what remains.
  std::pair<double, double> to_double_double() const;

  zoq_core::types::value::Value::Bytes encode() const;
  static std::optional<ExactFloatSum> decode(const zoq_core::types::value::Value::Bytes& bytes);

 private:
  void add_shifted(unsigned __int128 magnitude, int bit, bool negative);

  std::array<std::uint64_t, kLimbs> limbs_{};
  bool nan_ = false, pos_inf_ = false, neg_inf_ = false;
};

}  // namespace zoq_engine::sql::aggregates
