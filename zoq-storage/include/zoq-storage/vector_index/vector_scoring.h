// Scoring shared by the vector indexes: the cosine score of one stored vector, the best score
// of a document, the exact top-k selection and the checked vector count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::vector_index {

// A document id with its score.
using ScoredDoc = std::pair<std::uint64_t, float>;

// IEEE 754 total order of single-precision values: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
bool total_order_less(float a, float b);

// Cosine similarity computed in single precision in component order, unclamped; 0 for an
// empty query, a length mismatch or a zero norm.
float cosine_score(std::span<const float> query, std::span<const float> stored);

// The best cosine score of a document's vectors under the total order; none without vectors.
std::optional<float> best_vector_score(std::span<const float> query, const std::vector<std::vector<float>>& vectors);

// Keeps the k best pairs (score descending under the total order, equal scores to the smaller
// id) in linear time; the survivors are left in no particular order.
void select_top_k_scored(std::vector<ScoredDoc>& scored, std::size_t k);

// Sorts pairs by document id (stably) and turns them into a posting list carrying the scores.
zoq_core::posting_list::PostingList scored_posting_list(std::vector<ScoredDoc> scored);

// The total number of vectors given each document's count; fails with "vector count overflow"
// when it does not fit a machine word.
backend::StorageResult<std::size_t> checked_vector_count(std::span<const std::size_t> per_document);

// The same sum, accumulated one document at a time.
class VectorCounter {
 public:
  // False once the sum has overflowed.
  bool add(std::size_t n) {
    if (__builtin_add_overflow(total_, n, &total_)) overflowed_ = true;
    return !overflowed_;
  }
  backend::StorageResult<std::size_t> result() const;

 private:
  std::size_t total_ = 0;
  bool overflowed_ = false;
};

}  // namespace zoq_storage::vector_index
