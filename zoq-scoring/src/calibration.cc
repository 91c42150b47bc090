#include "zoq-scoring/calibration.h"

#include <cmath>

#include "float_text.h"
#include "probability_checks.h"

namespace zoq_scoring::calibration {

using detail::float_text;
using error::ScoringError;
using error::ScoringResult;

ScoringResult<VectorProbabilityTransform> VectorProbabilityTransform::create(double mu_match, double mu_random,
                                                                             double sigma, double base_rate) {
  if (auto ok = detail::check_finite("mu_match", mu_match); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_finite("mu_random", mu_random); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_finite("sigma", sigma); !ok) return std::unexpected(std::move(ok.error()));
  if (!(sigma > 0.0)) {
    return std::unexpected(ScoringError::invalid_input("sigma must be positive, got " + float_text(sigma)));
  }
  if (auto ok = detail::check_finite("base_rate", base_rate); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_unit_interval("base_rate", base_rate); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = detail::check_strictly_inside("base_rate", base_rate); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return VectorProbabilityTransform(mu_match, mu_random, sigma, base_rate);
}

ScoringResult<double> VectorProbabilityTransform::calibrate_one(double d) const {
  if (auto ok = detail::check_finite("distance", d); !ok) return std::unexpected(std::move(ok.error()));
  const double s2 = sigma_ * (sigma_ + sigma_);
  const double to_random = mu_random_ - d;
  const double to_match = mu_match_ - d;
  const double lambda = (to_random * to_random) / s2 - (to_match * to_match) / s2;
  if (!std::isfinite(lambda)) {
    return std::unexpected(
        ScoringError::arithmetic_overflow("likelihood ratio is not finite for distance " + float_text(d)));
  }
  const double logit = lambda + std::log(base_rate_ / (1.0 - base_rate_));
  if (!std::isfinite(logit)) {
    return std::unexpected(
        ScoringError::arithmetic_overflow("calibration logit is not finite for distance " + float_text(d)));
  }
  return 1.0 / (1.0 + std::exp(-logit));
}

}  // namespace zoq_scoring::calibration
