#include "zoq-core/posting_list.h"

#include <algorithm>
#include <iterator>

#include "zoq-core/payload_merge.h"

namespace zoq_core::posting_list {

namespace {

using types::posting::compare_doc_ids;
using types::posting::compare_entries;

// The single linear walk behind union and intersection of both list kinds.
template <class Entry, class Less, class Combine>
std::vector<Entry> walk(const std::vector<Entry>& left, const std::vector<Entry>& right, bool keep_unmatched,
                        Less less, Combine combine) {
  std::vector<Entry> out;
  out.reserve(keep_unmatched ? left.size() + right.size() : std::min(left.size(), right.size()));
  auto l = left.begin();
  auto r = right.begin();
  while (l != left.end() && r != right.end()) {
    if (less(*r, *l)) {
      if (keep_unmatched) out.push_back(*r);
      ++r;
    } else if (less(*l, *r)) {
      if (keep_unmatched) out.push_back(*l);
      ++l;
    } else {
      out.push_back(combine(*l, *r));
      ++l;
      ++r;
    }
  }
  if (keep_unmatched) {
    out.insert(out.end(), l, left.end());
    out.insert(out.end(), r, right.end());
  }
  return out;
}

bool id_less(const PostingEntry& a, const PostingEntry& b) { return a.doc_id < b.doc_id; }

PostingEntry merged(const PostingEntry& l, const PostingEntry& r) {
  return PostingEntry{l.doc_id, merge_payloads(l.payload, r.payload)};
}

// Keeps the entries of `entries` whose id occurs in `other`, closing up in place; `keep`
// updates a kept entry from its partner on the right.
template <class Keep>
void intersect_in_place(std::vector<PostingEntry>& entries, const std::vector<PostingEntry>& other, Keep keep) {
  auto r = other.begin();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    while (r != other.end() && r->doc_id < entries[i].doc_id) ++r;
    if (r == other.end()) break;
    if (r->doc_id != entries[i].doc_id) continue;
    keep(entries[i], *r);
    if (kept != i) entries[kept] = std::move(entries[i]);
    ++kept;
    ++r;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end());
}

}  // namespace

PostingList PostingList::from_unsorted(std::vector<PostingEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), id_less);
  auto last = std::unique(entries.begin(), entries.end(),
                          [](const PostingEntry& a, const PostingEntry& b) { return a.doc_id == b.doc_id; });
  entries.erase(last, entries.end());
  return PostingList(std::move(entries));
}

PostingList PostingList::merge_union(const PostingList& other) const {
  return PostingList(walk(entries_, other.entries_, true, id_less, merged));
}

PostingList PostingList::merge_intersection(const PostingList& other) const {
  return PostingList(walk(entries_, other.entries_, false, id_less, merged));
}

PostingList PostingList::merge_intersection_reusing_left(const PostingList& other) && {
  intersect_in_place(entries_, other.entries_, [](PostingEntry& left, const PostingEntry& right) {
    left.payload = merge_payloads(left.payload, right.payload);
  });
  return PostingList(std::move(entries_));
}

PostingList PostingList::merge_support_intersection_owned(const PostingList& other) && {
  intersect_in_place(entries_, other.entries_, [](PostingEntry& left, const PostingEntry&) { left.payload = Payload(); });
  return PostingList(std::move(entries_));
}

const PostingEntry* PostingList::get_entry(std::uint64_t doc_id) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), doc_id,
                             [](const PostingEntry& e, std::uint64_t id) { return e.doc_id < id; });
  if (it == entries_.end() || it->doc_id != doc_id) return nullptr;
  return &*it;
}

GeneralizedPostingList GeneralizedPostingList::from_unsorted(std::vector<GeneralizedPostingEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const GeneralizedPostingEntry& a, const GeneralizedPostingEntry& b) {
    return compare_entries(a, b) < 0;
  });
  auto last = std::unique(entries.begin(), entries.end(), [](const GeneralizedPostingEntry& a, const GeneralizedPostingEntry& b) {
    return compare_doc_ids(a.doc_ids, b.doc_ids) == 0;
  });
  entries.erase(last, entries.end());
  return GeneralizedPostingList(std::move(entries));
}

namespace {
bool tuple_less(const GeneralizedPostingEntry& a, const GeneralizedPostingEntry& b) {
  return compare_doc_ids(a.doc_ids, b.doc_ids) < 0;
}
GeneralizedPostingEntry left_alone(const GeneralizedPostingEntry& l, const GeneralizedPostingEntry&) { return l; }
}  // namespace

GeneralizedPostingList GeneralizedPostingList::merge_union(const GeneralizedPostingList& other) const {
  return GeneralizedPostingList(walk(entries_, other.entries_, true, tuple_less, left_alone));
}

GeneralizedPostingList GeneralizedPostingList::merge_intersection(const GeneralizedPostingList& other) const {
  return GeneralizedPostingList(walk(entries_, other.entries_, false, tuple_less, left_alone));
}

}  // namespace zoq_core::posting_list
