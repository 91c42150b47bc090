#include "zoq-scoring/bayesian_bm25.h"

#include <cmath>

#include "float_text.h"

namespace zoq_scoring::bayesian_bm25 {

using detail::float_text;
using error::ScoringError;
using error::ScoringResult;

BayesianBM25Params BayesianBM25Params::evidence_params() const {
  BayesianBM25Params out = *this;
  if (base_rate > 0.0) {
    const double r = detail::clamp_probability(base_rate);
    out.beta = beta + std::log(r / (1.0 - r)) / alpha;
    out.base_rate = 0.0;
  }
  return out;
}

ScoringResult<BayesianBM25Scorer> BayesianBM25Scorer::create(BayesianBM25Params params, scorer::StatsHandle stats) {
  if (!std::isfinite(params.alpha) || !(params.alpha > 0.0)) {
    return std::unexpected(
        ScoringError::invalid_input("alpha must be a positive finite value, got " + float_text(params.alpha)));
  }
  if (!std::isfinite(params.beta)) {
    return std::unexpected(ScoringError::invalid_input("beta must be a finite value, got " + float_text(params.beta)));
  }
  if (!std::isfinite(params.base_rate) || params.base_rate < 0.0 || params.base_rate >= 1.0) {
    return std::unexpected(
        ScoringError::invalid_input("base_rate must be in [0, 1), got " + float_text(params.base_rate)));
  }
  if (!std::isfinite(params.calibration_tokens) || params.calibration_tokens < 0.0) {
    return std::unexpected(ScoringError::invalid_input("calibration_tokens must be finite and non-negative, got " +
                                                       float_text(params.calibration_tokens)));
  }
  if (!std::isfinite(params.beta_slope) || !std::isfinite(params.sigma_slope)) {
    return std::unexpected(ScoringError::invalid_input("Bayesian BM25 calibration slopes must be finite"));
  }
  const bm25::BM25Params base = params.bm25_params();
  if (auto valid = base.validate(); !valid) return std::unexpected(std::move(valid.error()));
  const double avgdl = stats->avg_doc_length;
  if (!std::isfinite(avgdl) || avgdl < 0.0) {
    return std::unexpected(ScoringError::invalid_input(
        "average document length must be finite and non-negative, got " + float_text(avgdl)));
  }
  return BayesianBM25Scorer(bm25::BM25Scorer(base, std::move(stats)), params);
}

double BayesianBM25Scorer::idf(std::uint64_t doc_freq) const { return bm25_.idf(doc_freq); }

double BayesianBM25Scorer::term_score(std::uint64_t term_freq, std::uint64_t doc_length,
                                      std::uint64_t doc_freq) const {
  return bm25_.term_score(term_freq, doc_length, doc_freq);
}

double BayesianBM25Scorer::term_score_with_idf(std::uint64_t term_freq, std::uint64_t doc_length,
                                               double idf) const {
  return bm25_.term_score_with_idf(term_freq, doc_length, idf);
}

double BayesianBM25Scorer::term_upper_bound(std::uint64_t doc_freq) const { return bm25_.term_upper_bound(doc_freq); }

double BayesianBM25Scorer::finalize_score(std::span<const double> term_scores) const {
  const double t = bm25::ordered_sum(term_scores);
  // The base rate is deliberately not applied here: fusion adds it as a separate prior.
  return detail::stable_sigmoid(params_.alpha * (t - params_.beta));
}

double BayesianBM25Scorer::finalize_upper_bound(std::span<const double> term_bounds) const {
  return finalize_score(term_bounds);
}

}  // namespace zoq_scoring::bayesian_bm25
