// The reproducible term sampler of the Bayesian BM25 estimator: a 48-bit linear congruential
// generator, reservoir sampling over the vocabulary, and the cut of the sample into queries.
// Stored parameters were estimated from these exact draws, so the sequence must not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zoq_scoring::bayesian_estimator::detail {

class Lcg48 {
 public:
  explicit Lcg48(std::uint64_t seed) : state_((seed ^ kMultiplier) & kMask) {}

  // Bits 16 to 47 of the next state, as a signed 32-bit value.
  std::int32_t next32() {
    state_ = (state_ * kMultiplier + 11) & kMask;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(state_ >> 16));
  }
  // Two steps joined in wrapping 64-bit arithmetic.
  std::int64_t next64() {
    const auto high = static_cast<std::uint64_t>(static_cast<std::int64_t>(next32())) << 32;
    const auto low = static_cast<std::uint64_t>(static_cast<std::int64_t>(next32()));
    return static_cast<std::int64_t>(high + low);
  }
  // Uniform in 0 .. bound - 1 (bound > 0), by rejection so that no value is favoured.
  std::uint64_t below(std::uint64_t bound) {
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    for (;;) {
      const std::uint64_t r = static_cast<std::uint64_t>(next64()) >> 1;
      const std::uint64_t v = r % bound;
      if (r - v > kTop - bound) continue;
      return v;
    }
  }

 private:
  static constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr std::uint64_t kMask = (std::uint64_t{1} << 48) - 1;
  std::uint64_t state_;
};

// At most `m` terms by reservoir sampling; a vocabulary of at most m terms is taken whole.
std::vector<std::string> reservoir_sample(const std::vector<std::string>& vocabulary, std::size_t m,
                                          std::uint64_t seed);

// Consecutive queries whose lengths cycle through `lengths`; stops before a query the rest of
// the sample cannot fill.
std::vector<std::vector<std::string>> cut_queries(const std::vector<std::string>& sample,
                                                  const std::vector<std::size_t>& lengths);

}  // namespace zoq_scoring::bayesian_estimator::detail
