#include "zoq-core/ranked_view.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace zoq_core::ranked_view {

namespace {

// A key whose signed order is the IEEE-754 total order of the float.
std::int64_t total_order_key(double d) {
  auto bits = std::bit_cast<std::int64_t>(d);
  bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits;
}

bool ptr_ranks_before(const PostingEntry* a, const PostingEntry* b) { return ranks_before(*a, *b); }

}  // namespace

bool ranks_before(const PostingEntry& a, const PostingEntry& b) {
  const auto ka = total_order_key(a.payload.score);
  const auto kb = total_order_key(b.payload.score);
  if (ka != kb) return ka > kb;
  return a.doc_id < b.doc_id;
}

void RankedView::rank_entries() {
  if (ranking_) return;
  std::vector<const PostingEntry*> refs;
  refs.reserve(list_->size());
  for (const auto& e : list_->entries()) refs.push_back(&e);
  std::stable_sort(refs.begin(), refs.end(), ptr_ranks_before);
  ranking_ = std::move(refs);
}

std::vector<PostingEntry> RankedView::select_top_k(std::size_t k) && {
  const auto& entries = list_->entries();
  if (k == 0) return {};
  if (k >= entries.size()) return entries;
  std::vector<const PostingEntry*> chosen;
  if (ranking_) {
    chosen.assign(ranking_->begin(), ranking_->begin() + static_cast<std::ptrdiff_t>(k));
  } else {
    std::vector<const PostingEntry*> refs;
    refs.reserve(entries.size());
    for (const auto& e : entries) refs.push_back(&e);
    std::nth_element(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(k), refs.end(), ptr_ranks_before);
    chosen.assign(refs.begin(), refs.begin() + static_cast<std::ptrdiff_t>(k));
  }
  std::vector<PostingEntry> out;
  out.reserve(k);
  for (const auto* e : chosen) out.push_back(*e);
  std::stable_sort(out.begin(), out.end(), [](const PostingEntry& a, const PostingEntry& b) { return a.doc_id < b.doc_id; });
  return out;
}

}  // namespace zoq_core::ranked_view
