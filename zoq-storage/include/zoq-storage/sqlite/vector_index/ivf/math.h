// The arithmetic of a persisted IVF search: which stored centroids to probe, and the result
// from the candidate vectors read for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "zoq-core/posting_list.h"

namespace zoq_storage::sqlite::vector_index::ivf::math {

// Positions of the min(|centroids|, max(nprobe, 1)) centroids most similar to the unit-length
// query, best first (IEEE 754 total order; equal scores by position).
std::vector<std::size_t> nearest_centroids(std::span<const float> query, const std::vector<std::vector<float>>& centroids,
                                           std::size_t nprobe);

// Each document's best cosine score among the candidates, the k best of them (ties to the
// smaller id), in ascending document id.
zoq_core::posting_list::PostingList scored_posting_list(
    std::span<const float> query, const std::vector<std::pair<std::uint64_t, std::vector<float>>>& candidates,
    std::size_t k);

}  // namespace zoq_storage::sqlite::vector_index::ivf::math
