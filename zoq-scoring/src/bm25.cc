#include "zoq-scoring/bm25.h"

#include <cmath>

#include "float_text.h"

namespace zoq_scoring::bm25 {

using error::ScoringError;
using error::ScoringResult;

ScoringResult<void> BM25Params::validate() const {
  using detail::float_text;
  if (!std::isfinite(k1) || !(k1 > 0.0)) {
    return std::unexpected(ScoringError::invalid_input("BM25 k1 must be a positive finite value, got " + float_text(k1)));
  }
  if (!std::isfinite(b) || b < 0.0 || b > 1.0) {
    return std::unexpected(ScoringError::invalid_input("BM25 b must be finite and in [0, 1], got " + float_text(b)));
  }
  if (!std::isfinite(boost) || boost < 0.0) {
    return std::unexpected(
        ScoringError::invalid_input("BM25 boost must be finite and non-negative, got " + float_text(boost)));
  }
  return {};
}

double ordered_sum(std::span<const double> values) {
  double sum = -0.0;
  for (double v : values) sum += v;
  return sum;
}

BM25Scorer::BM25Scorer(BM25Params params, scorer::StatsHandle stats)
    : params_(params),
      stats_(std::move(stats)),
      total_docs_(static_cast<double>(stats_->total_docs)),
      avg_doc_length_(stats_->avg_doc_length) {}

double BM25Scorer::idf(std::uint64_t doc_freq) const {
  // Counts become floats before the subtraction, so a frequency above N gives a negative idf
  // rather than an unsigned wrap.
  const double df = static_cast<double>(doc_freq);
  return std::log(((total_docs_ - df + 0.5) / (df + 0.5)) + 1.0);
}

double BM25Scorer::term_score_with_idf(std::uint64_t term_freq, std::uint64_t doc_length, double idf) const {
  const double w = idf * params_.boost;
  // An empty field (or a NaN average) must not divide by zero.
  const double a = avg_doc_length_ > 0.0 ? avg_doc_length_ : 1.0;
  const double norm = params_.k1 * ((1.0 - params_.b) + params_.b * (static_cast<double>(doc_length) / a));
  // w * tf / (tf + norm), written so that it saturates at w.
  return w - w / (1.0 + (1.0 / norm) * static_cast<double>(term_freq));
}

double BM25Scorer::term_score(std::uint64_t term_freq, std::uint64_t doc_length, std::uint64_t doc_freq) const {
  return term_score_with_idf(term_freq, doc_length, idf(doc_freq));
}

double BM25Scorer::finalize_score(std::span<const double> term_scores) const { return ordered_sum(term_scores); }

double BM25Scorer::term_upper_bound(std::uint64_t doc_freq) const { return params_.boost * idf(doc_freq); }

double BM25Scorer::finalize_upper_bound(std::span<const double> term_bounds) const {
  return ordered_sum(term_bounds);
}

double BM25Scorer::score(std::uint64_t term_freq, std::uint64_t doc_length, std::uint64_t doc_freq) const {
  return term_score(term_freq, doc_length, doc_freq);
}

}  // namespace zoq_scoring::bm25
