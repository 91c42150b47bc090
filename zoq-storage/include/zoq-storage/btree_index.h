// The in-memory ordered index of one field: each value (in the engine's total order of
// values) maps to the ascending ids of the documents holding it. Answers a predicate with a
// posting list, and estimates match counts without building one.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-core/predicate.h"
#include "zoq-core/types/value.h"

namespace zoq_storage::btree_index {

using zoq_core::posting_list::PostingList;
using zoq_core::predicate::Predicate;
using zoq_core::types::value::Value;

class BTreeIndex {
 public:
  // Values equal under the total order share one entry, keyed by the value that made it.
  using Entries = std::map<Value, std::vector<std::uint64_t>, zoq_core::types::value::ValueLess>;
  using Entry = Entries::value_type;

  explicit BTreeIndex(std::string field) : field_(std::move(field)) {}

  const std::string& field() const { return field_; }
  const Entries& entries() const { return entries_; }

  void insert(std::uint64_t doc_id, Value value);
  // An id or value not in the index is a no-op; the last id of a value removes the value.
  void remove(std::uint64_t doc_id, const Value& value);
  void clear() { entries_.clear(); }

  // The entries that can satisfy the predicate, ascending by value. NotEquals, IsNull and
  // IsNotNull yield every entry: the caller filters.
  std::vector<const Entry*> matching_entries(const Predicate& predicate) const;
  // Matching ids, ascending, without repeats; IsNull matches nothing here (Nulls are kept
  // outside the index).
  PostingList scan(const Predicate& predicate) const;
  // Matching (value, id) pairs, not deduplicated, saturating.
  std::uint64_t estimate_cardinality(const Predicate& predicate) const;

 private:
  std::vector<const Entry*> kept_entries(const Predicate& predicate) const;

  std::string field_;
  Entries entries_;
};

// Ascending without repeats: a bitmap pass when the ids are dense, else a sort.
std::vector<std::uint64_t> sort_and_dedup_doc_ids(std::vector<std::uint64_t> ids);

}  // namespace zoq_storage::btree_index
