// Turns a vector distance into a calibrated probability of relevance: distances of relevant
// and of unrelated candidates are modelled as normal with a shared spread, and the log ratio
// of the two densities at a distance, plus the prior odds, gives its logit.
#pragma once

#include "zoq-scoring/error.h"

namespace zoq_scoring::calibration {

class VectorProbabilityTransform {
 public:
  // mu_match, mu_random and sigma finite, sigma positive, base_rate strictly between 0 and 1.
  static error::ScoringResult<VectorProbabilityTransform> create(double mu_match, double mu_random, double sigma,
                                                                 double base_rate);

  // The probability that a candidate at distance `d` is relevant; an error instead of an
  // infinite or NaN result.
  error::ScoringResult<double> calibrate_one(double d) const;

  double mu_match() const { return mu_match_; }
  double mu_random() const { return mu_random_; }
  double sigma() const { return sigma_; }
  double base_rate() const { return base_rate_; }

 private:
  VectorProbabilityTransform(double mu_match, double mu_random, double sigma, double base_rate)
      : mu_match_(mu_match), mu_random_(mu_random), sigma_(sigma), base_rate_(base_rate) {}

  double mu_match_;
  double mu_random_;
  double sigma_;
  double base_rate_;
};

}  // namespace zoq_scoring::calibration
