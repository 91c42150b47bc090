// Bayesian BM25: the BM25 sum mapped through a fitted logistic function to a calibrated
// probability of relevance, so that lexical evidence can be fused with other probabilities.
#pragma once

#include <cstdint>
#include <span>

#include "zoq-scoring/bm25.h"
#include "zoq-scoring/error.h"
#include "zoq-scoring/scorer.h"

namespace zoq_scoring::bayesian_bm25 {

struct BayesianBM25Params {
  double k1 = 1.2;
  double b = 0.75;
  double boost = 1.0;
  double alpha = 1.0;      // slope of the logistic map from BM25 sum to probability
  double beta = 0.0;       // BM25 sum at which the probability is 0.5
  double base_rate = 0.0;  // prior probability of relevance; 0 means no separate prior
  // How the calibration moves with query length; the search layer applies these before it
  // builds a scorer, the scorer itself ignores them.
  double calibration_tokens = 0.0;
  double beta_slope = 0.0;
  double sigma_slope = 0.0;

  // The parameters of the prior-free evidence: the base rate folded into beta, so that the
  // prior is not counted twice when evidence is fused with it.
  BayesianBM25Params evidence_params() const;

  bm25::BM25Params bm25_params() const { return {k1, b, boost}; }
};

class BayesianBM25Scorer : public scorer::Scorer {
 public:
  static error::ScoringResult<BayesianBM25Scorer> create(BayesianBM25Params params, scorer::StatsHandle stats);

  // The BM25 operations, unchanged: term bounds stay in the BM25 domain.
  double idf(std::uint64_t doc_freq) const override;
  double term_score(std::uint64_t term_freq, std::uint64_t doc_length, std::uint64_t doc_freq) const override;
  double term_score_with_idf(std::uint64_t term_freq, std::uint64_t doc_length, double idf) const override;
  double term_upper_bound(std::uint64_t doc_freq) const override;
  // The logistic map of the BM25 sum; increasing, so it also maps bounds to bounds.
  double finalize_score(std::span<const double> term_scores) const override;
  double finalize_upper_bound(std::span<const double> term_bounds) const override;

  const BayesianBM25Params& params() const { return params_; }
  const bm25::BM25Scorer& bm25() const { return bm25_; }

 private:
  BayesianBM25Scorer(bm25::BM25Scorer bm25, BayesianBM25Params params)
      : bm25_(std::move(bm25)), params_(params) {}

  bm25::BM25Scorer bm25_;
  BayesianBM25Params params_;
};

}  // namespace zoq_scoring::bayesian_bm25
