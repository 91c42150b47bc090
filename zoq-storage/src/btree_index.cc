#include "zoq-storage/btree_index.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

namespace zoq_storage::btree_index {

using zoq_core::posting_list::PostingEntry;

void BTreeIndex::insert(std::uint64_t doc_id, Value value) {
  auto it = entries_.find(value);
  if (it == entries_.end()) it = entries_.emplace(std::move(value), std::vector<std::uint64_t>{}).first;
  auto& ids = it->second;
  auto pos = std::lower_bound(ids.begin(), ids.end(), doc_id);
  if (pos == ids.end() || *pos != doc_id) ids.insert(pos, doc_id);
}

void BTreeIndex::remove(std::uint64_t doc_id, const Value& value) {
  auto it = entries_.find(value);
  if (it == entries_.end()) return;
  auto& ids = it->second;
  auto pos = std::lower_bound(ids.begin(), ids.end(), doc_id);
  if (pos != ids.end() && *pos == doc_id) ids.erase(pos);
  if (ids.empty()) entries_.erase(it);
}

std::vector<const BTreeIndex::Entry*> BTreeIndex::matching_entries(const Predicate& predicate) const {
  std::vector<const Entry*> out;
  auto range = [&](Entries::const_iterator from, Entries::const_iterator to) {
    for (auto it = from; it != to; ++it) out.push_back(&*it);
  };
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Predicate::Equals>) {
          if (auto it = entries_.find(p.value); it != entries_.end()) out.push_back(&*it);
        } else if constexpr (std::is_same_v<P, Predicate::GreaterThan>) {
          range(entries_.upper_bound(p.value), entries_.end());
        } else if constexpr (std::is_same_v<P, Predicate::GreaterThanOrEqual>) {
          range(entries_.lower_bound(p.value), entries_.end());
        } else if constexpr (std::is_same_v<P, Predicate::LessThan>) {
          range(entries_.begin(), entries_.lower_bound(p.value));
        } else if constexpr (std::is_same_v<P, Predicate::LessThanOrEqual>) {
          range(entries_.begin(), entries_.upper_bound(p.value));
        } else if constexpr (std::is_same_v<P, Predicate::Between>) {
          if (Value::cmp(p.low, p.high) > 0) return;
          range(entries_.lower_bound(p.low), entries_.upper_bound(p.high));
        } else if constexpr (std::is_same_v<P, Predicate::InSet>) {
          for (const auto& v : p.values) {
            if (auto it = entries_.find(v); it != entries_.end()) out.push_back(&*it);
          }
        } else {
          range(entries_.begin(), entries_.end());
        }
      },
      predicate.node);
  return out;
}

std::vector<const BTreeIndex::Entry*> BTreeIndex::kept_entries(const Predicate& predicate) const {
  if (std::holds_alternative<Predicate::IsNull>(predicate.node)) return {};
  auto entries = matching_entries(predicate);
  if (std::holds_alternative<Predicate::NotEquals>(predicate.node) ||
      std::holds_alternative<Predicate::IsNotNull>(predicate.node)) {
    std::erase_if(entries, [&](const Entry* e) { return !predicate.evaluate(&e->first); });
  }
  return entries;
}

PostingList BTreeIndex::scan(const Predicate& predicate) const {
  std::vector<std::uint64_t> ids;
  for (const Entry* e : kept_entries(predicate)) ids.insert(ids.end(), e->second.begin(), e->second.end());
  ids = sort_and_dedup_doc_ids(std::move(ids));
  std::vector<PostingEntry> postings;
  postings.reserve(ids.size());
  for (auto id : ids) postings.push_back(PostingEntry{id, {}});
  return PostingList(std::move(postings));
}

std::uint64_t BTreeIndex::estimate_cardinality(const Predicate& predicate) const {
  std::uint64_t total = 0;
  for (const Entry* e : kept_entries(predicate)) {
    const std::uint64_t n = e->second.size();
    total = n > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                   : total + n;
  }
  return total;
}

std::vector<std::uint64_t> sort_and_dedup_doc_ids(std::vector<std::uint64_t> ids) {
  const std::size_t n = ids.size();
  if (n < 2) return ids;
  const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
  const std::uint64_t min = *lo;
  const std::uint64_t span = *hi - min;
  if (n <= std::numeric_limits<std::uint64_t>::max() / 8 && span < 8 * static_cast<std::uint64_t>(n)) {
    std::vector<std::uint64_t> words(static_cast<std::size_t>(span / 64 + 1), 0);
    for (auto id : ids) words[(id - min) / 64] |= std::uint64_t{1} << ((id - min) % 64);
    std::vector<std::uint64_t> out;
    out.reserve(n);
    for (std::size_t w = 0; w < words.size(); ++w) {
      for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        out.push_back(min + 64 * w + static_cast<std::uint64_t>(__builtin_ctzll(bits)));
      }
    }
    return out;
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace zoq_storage::btree_index
