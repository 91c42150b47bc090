// The value checks shared by the probability-domain constructors, with their fixed messages.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "float_text.h"
#include "zoq-scoring/error.h"

namespace zoq_scoring::detail {

inline error::ScoringResult<void> check_finite(std::string_view name, double v) {
  if (std::isfinite(v)) return {};
  return std::unexpected(error::ScoringError::invalid_input(std::string(name) + " must be finite, got " + float_text(v)));
}

inline error::ScoringResult<void> check_unit_interval(std::string_view name, double v) {
  if (v >= 0.0 && v <= 1.0) return {};
  return std::unexpected(
      error::ScoringError::invalid_input(std::string(name) + " must be in [0, 1], got " + float_text(v)));
}

inline error::ScoringResult<void> check_strictly_inside(std::string_view name, double v) {
  if (v != 0.0 && v != 1.0) return {};
  return std::unexpected(error::ScoringError::invalid_input(std::string(name) +
                                                            " must be strictly between 0 and 1, got " + float_text(v)));
}

inline double log_odds(double p) {
  const double c = clamp_probability(p);
  return std::log(c / (1.0 - c));
}

}  // namespace zoq_scoring::detail
