// Estimates the Bayesian BM25 calibration of a text field without relevance labels: it scores
// calibration queries with plain BM25 over the field's index, puts probability 0.5 at the 95th
// percentile of the matching documents' scores, takes their spread as the logistic scale, and
// records how both move with query length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-scoring/bayesian_bm25.h"
#include "zoq-scoring/bm25.h"
#include "zoq-storage/inverted_index/contract.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_scoring::bayesian_estimator {

using zoq_storage::backend::StorageResult;
using zoq_storage::inverted_index::contract::InvertedIndex;

// Queries are lists of already-analysed terms of the field.
using CalibrationQuery = std::vector<std::string>;

struct UnsupervisedBm25ScoreEstimator {
  std::size_t n_samples = 0;         // queries of the base length the vocabulary sample holds
  std::size_t tokens_per_query = 0;  // the base query length T
  std::uint64_t seed = 0;            // seed of the term sampler; equal inputs give equal results

  // Half, whole and double the base length, without repeats: 5 gives 2, 5, 10.
  std::vector<std::size_t> calibration_lengths() const;

  // Samples calibration queries from the field's vocabulary, then estimates from them.
  StorageResult<bayesian_bm25::BayesianBM25Params> estimate(const InvertedIndex& index, std::string_view field,
                                                            const bm25::BM25Params& params) const;

  // Thin data (no queries, no documents, fewer than ten scores of one length) give the fallback
  // parameters rather than an error.
  StorageResult<bayesian_bm25::BayesianBM25Params> estimate_with_queries(
      const InvertedIndex& index, std::string_view field, const bm25::BM25Params& params,
      const std::vector<CalibrationQuery>& queries) const;
};

}  // namespace zoq_scoring::bayesian_estimator
