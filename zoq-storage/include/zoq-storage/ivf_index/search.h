// Turning the scores of an IVF search into its result: one score per document, the k best
// when a limit is given, in ascending document id.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "zoq-core/posting_list.h"

namespace zoq_storage::ivf_index::search {

// (document id, score) pairs in the order scored; a document may occur several times.
using ScoreList = std::vector<std::pair<std::uint64_t, float>>;

// Keeps each document's best score (a NaN never beats a number), then the k best documents
// (score descending in the IEEE 754 total order, smaller id first on ties) when k is given.
zoq_core::posting_list::PostingList posting_list_from_scores(const ScoreList& scores, std::optional<std::size_t> k);

}  // namespace zoq_storage::ivf_index::search
