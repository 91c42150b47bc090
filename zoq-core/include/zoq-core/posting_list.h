// Posting lists: entries sorted by document id without repeats, merged by union and
// intersection as retrieval operators combine their results, and the generalised lists whose
// entries are keyed by tuples of ids (join results). When both sides of a merge hold a
// document, merge_payloads (payload_merge.h) makes one payload of the two.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "zoq-core/types/posting.h"

namespace zoq_core::posting_list {

using types::posting::GeneralizedPostingEntry;
using types::posting::Payload;
using types::posting::PostingEntry;

class PostingList {
 public:
  PostingList() = default;
  // Takes entries already sorted by id without repeats (as the inverted index produces them);
  // the order is trusted, not checked.
  explicit PostingList(std::vector<PostingEntry> sorted_entries) : entries_(std::move(sorted_entries)) {}

  // Stable sort by id; of several entries with one id the first in input order is kept and the
  // payloads of the others are dropped, not combined.
  static PostingList from_unsorted(std::vector<PostingEntry> entries);

  const std::vector<PostingEntry>& entries() const { return entries_; }
  std::vector<PostingEntry> into_entries() && { return std::move(entries_); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Both inputs stay unchanged; a shared document gets merge_payloads(this side, other side).
  PostingList merge_union(const PostingList& other) const;
  PostingList merge_intersection(const PostingList& other) const;
  // The intersection computed in this list's storage, which is consumed.
  PostingList merge_intersection_reusing_left(const PostingList& other) &&;
  // Keeps this list's entries whose id occurs in `other`, each with the default payload; only
  // the set of ids survives and other's payloads are never read.
  PostingList merge_support_intersection_owned(const PostingList& other) &&;

  // The entry with that id, by binary search; null when there is none.
  const PostingEntry* get_entry(std::uint64_t doc_id) const;

  // Copies of every entry with the score replaced by score_of(entry), in the same order.
  template <class ScoreFn>
  PostingList with_scores(ScoreFn&& score_of) const {
    std::vector<PostingEntry> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) {
      PostingEntry copy = e;
      copy.payload.score = score_of(e);
      out.push_back(std::move(copy));
    }
    return PostingList(std::move(out));
  }

 private:
  std::vector<PostingEntry> entries_;
};

class GeneralizedPostingList {
 public:
  GeneralizedPostingList() = default;
  // Takes entries already in entry order without repeated tuples; the order is trusted.
  explicit GeneralizedPostingList(std::vector<GeneralizedPostingEntry> sorted_entries)
      : entries_(std::move(sorted_entries)) {}

  // Stable sort by tuple, then fields; of several entries with one tuple the one whose fields
  // order first survives (the first in input order among equals).
  static GeneralizedPostingList from_unsorted(std::vector<GeneralizedPostingEntry> entries);

  const std::vector<GeneralizedPostingEntry>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Merged by tuple only; on equal tuples the left entry is copied alone.
  GeneralizedPostingList merge_union(const GeneralizedPostingList& other) const;
  GeneralizedPostingList merge_intersection(const GeneralizedPostingList& other) const;

 private:
  std::vector<GeneralizedPostingEntry> entries_;
};

}  // namespace zoq_core::posting_list
