// Picks the k best-scored entries of a posting list and hands them back in document order,
// for the fusion operators and the search functions that take a top-k limit.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "zoq-core/posting_list.h"

namespace zoq_core::ranked_view {

using posting_list::PostingEntry;
using posting_list::PostingList;

// Best first: higher score by the IEEE-754 total order (a positive NaN first, a negative NaN
// last, +0.0 before -0.0), then lower id. Strict, since a list's ids are distinct.
bool ranks_before(const PostingEntry& a, const PostingEntry& b);

class RankedView {
 public:
  // Borrows the list, which must outlive the view and is never changed.
  explicit RankedView(const PostingList& list) : list_(&list) {}

  // Computes (once) the ranking of all entries.
  void rank_entries();
  const std::optional<std::vector<const PostingEntry*>>& ranking() const { return ranking_; }

  // Copies of the k best entries sorted by id: a valid posting list. Consumes the view.
  std::vector<PostingEntry> select_top_k(std::size_t k) &&;

 private:
  const PostingList* list_;
  std::optional<std::vector<const PostingEntry*>> ranking_;
};

}  // namespace zoq_core::ranked_view
