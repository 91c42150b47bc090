// The term-scorer interface of full-text search. Scoring is split into per-term and
// per-document steps so that top-k search can prune: a term's contribution, an upper bound of
// it over all documents, and the step that folds contributions (or bounds) into a document
// score (or a bound of it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "zoq-core/types/index_stats.h"

namespace zoq_scoring::scorer {

// Read-only statistics of one indexed field, shared by every scorer built for it.
using StatsHandle = std::shared_ptr<const zoq_core::types::index_stats::IndexStats>;

class Scorer {
 public:
  virtual ~Scorer() = default;

  // Inverse document frequency of a term found in `doc_freq` documents.
  virtual double idf(std::uint64_t doc_freq) const = 0;
  // One term's contribution to a document's score.
  virtual double term_score(std::uint64_t term_freq, std::uint64_t doc_length, std::uint64_t doc_freq) const = 0;
  // The same with the idf computed once per term by the caller.
  virtual double term_score_with_idf(std::uint64_t term_freq, std::uint64_t doc_length, double idf) const = 0;
  // The document score from its term contributions, in term order.
  virtual double finalize_score(std::span<const double> term_scores) const = 0;
  // The largest contribution the term can make to any document.
  virtual double term_upper_bound(std::uint64_t doc_freq) const = 0;
  // A bound of the document score from the bounds of its terms.
  virtual double finalize_upper_bound(std::span<const double> term_bounds) const = 0;
};

// Scorers are immutable and shared by every term of a query and by several threads.
using ScorerHandle = std::shared_ptr<const Scorer>;

}  // namespace zoq_scoring::scorer
