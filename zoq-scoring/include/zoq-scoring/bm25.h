// BM25 relevance: a saturating term-frequency weight, normalised by document length and
// scaled by the term's idf, summed over the query terms.
#pragma once

#include <cstdint>
#include <span>

#include "zoq-scoring/error.h"
#include "zoq-scoring/scorer.h"
#include "zoq-storage/block_max_index.h"

namespace zoq_scoring::bm25 {

struct BM25Params {
  double k1 = 1.2;     // term-frequency saturation
  double b = 0.75;     // document-length normalisation strength
  double boost = 1.0;  // multiplier of every term score

  // The first failing check wins: k1 positive and finite, b finite within [0, 1], boost finite
  // and not negative.
  error::ScoringResult<void> validate() const;
};

// Also the scorer through which per-block maxima are computed for Block-Max WAND.
class BM25Scorer : public scorer::Scorer, public zoq_storage::block_max_index::BlockMaxScorer {
 public:
  // `params` must have passed validate(); whoever builds a scorer validates first.
  BM25Scorer(BM25Params params, scorer::StatsHandle stats);

  double idf(std::uint64_t doc_freq) const override;
  double term_score(std::uint64_t term_freq, std::uint64_t doc_length, std::uint64_t doc_freq) const override;
  double term_score_with_idf(std::uint64_t term_freq, std::uint64_t doc_length, double idf) const override;
  double finalize_score(std::span<const double> term_scores) const override;
  double term_upper_bound(std::uint64_t doc_freq) const override;
  double finalize_upper_bound(std::span<const double> term_bounds) const override;
  // term_score, for block maxima.
  double score(std::uint64_t term_freq, std::uint64_t doc_length, std::uint64_t doc_freq) const override;

  const BM25Params& params() const { return params_; }
  const scorer::StatsHandle& stats() const { return stats_; }

 private:
  BM25Params params_;
  scorer::StatsHandle stats_;
  // Both statistics are fixed for the scorer's lifetime.
  double total_docs_;
  double avg_doc_length_;
};

// Adds the scores in list order starting from -0, so that the rounding is fixed and an empty
// list gives -0.
double ordered_sum(std::span<const double> values);

}  // namespace zoq_scoring::bm25
