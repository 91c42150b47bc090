// The three roles a relevance value plays in log-odds fusion, as distinct types so that a prior
// cannot be added twice and a logit cannot pass for a probability: evidence without a prior,
// the prior itself, and the posterior probability their sum gives.
#pragma once

#include "zoq-scoring/error.h"

namespace zoq_scoring::score_domain {

class EvidenceLogit {
 public:
  // p finite and within [0, 1]; the log-odds of p clamped to [1e-10, 1 - 1e-10].
  static error::ScoringResult<EvidenceLogit> from_prior_free_probability(double p);
  double value() const { return value_; }

 private:
  explicit EvidenceLogit(double v) : value_(v) {}
  double value_;
};

class PriorLogit {
 public:
  // p finite and strictly between 0 and 1: a certain prior would swamp every piece of evidence.
  static error::ScoringResult<PriorLogit> from_probability(double p);
  double value() const { return value_; }

 private:
  explicit PriorLogit(double v) : value_(v) {}
  double value_;
};

class PosteriorProbability {
 public:
  // The logistic function of a finite logit.
  static error::ScoringResult<PosteriorProbability> from_logit(double z);
  double value() const { return value_; }

 private:
  explicit PosteriorProbability(double v) : value_(v) {}
  double value_;
};

}  // namespace zoq_scoring::score_domain
