// Floats as the scoring messages print them: the fewest digits that read back to the same
// value, always positional (1, 0.25, 0.0000001, -0, inf, -inf, NaN), so that a message names
// the offending value exactly.
#pragma once

#include <string>

namespace zoq_scoring::detail {

std::string float_text(double v);

// Probabilities are kept inside [1e-10, 1 - 1e-10] before any log-odds are taken so that the
// logarithms stay finite; NaN passes through unchanged.
inline constexpr double kProbabilityEpsilon = 1e-10;
inline constexpr double kProbabilityCeiling = 0.9999999999;

inline double clamp_probability(double p) {
  if (p < kProbabilityEpsilon) p = kProbabilityEpsilon;
  if (p > kProbabilityCeiling) p = kProbabilityCeiling;
  return p;
}

// The logistic function in the form that never overflows the exponential.
double stable_sigmoid(double z);

}  // namespace zoq_scoring::detail
