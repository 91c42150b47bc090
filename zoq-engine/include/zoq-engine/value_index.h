// The in-memory value index of one column of one table: every non-null value with the ids of
// the documents holding it, and the documents whose value is NULL (or missing) kept apart.
// It answers single-column predicates and their match counts without reading rows; the
// engine keeps one per indexable column in `TableState::value_indexes`.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-core/posting_list.h"
#include "zoq-core/predicate.h"
#include "zoq-core/types/value.h"
#include "zoq-storage/btree_index.h"

namespace zoq_engine::value_index {

using zoq_core::posting_list::PostingList;
using zoq_core::predicate::Predicate;
using zoq_core::types::value::Value;
using ValueIndexRows = std::vector<std::pair<std::uint64_t, Value>>;

// `Lazy` builds in memory only (stored entries are read when present, never written);
// `Persist` also writes the stored form when it is missing or had to be repaired.
enum class ValueIndexBuildMode : std::uint8_t { Lazy = 0, Persist = 1 };

class ColumnValueIndex {
 public:
  explicit ColumnValueIndex(std::string field) : index_(std::move(field)) {}

  // Rows are (doc id, value) in any order; a NULL value goes to the null list.
  static ColumnValueIndex build(std::string field, ValueIndexRows rows);

  void insert(std::uint64_t doc_id, Value value);
  // Takes the document out of the value's entry (or the null list); absent ids are a no-op.
  // A removal never clears `has_temporal`.
  void remove(std::uint64_t doc_id, const Value& value);
  // Empties the index in place, the temporal mark included.
  void truncate();

  bool supports(const Predicate& predicate) const;
  std::optional<PostingList> scan(const Predicate& predicate) const;
  std::optional<std::uint64_t> estimate_cardinality(const Predicate& predicate) const;

  const zoq_storage::btree_index::BTreeIndex& index() const { return index_; }
  const std::vector<std::uint64_t>& null_doc_ids() const { return null_doc_ids_; }
  bool has_temporal() const { return has_temporal_; }

 private:
  zoq_storage::btree_index::BTreeIndex index_;
  std::vector<std::uint64_t> null_doc_ids_;
  bool has_temporal_ = false;
};

// What the open-time repair of the stored indexes has to do.
struct PersistentValueIndexRepairPlan {
  // Unqualified relation keys under which stored index fields still exist.
  std::set<std::string> legacy_keys;
  // Tables whose stored index fields differ from their indexable fields, or with legacy entries.
  std::set<std::string> tables;
  // The backend's pending repairs, (table, field).
  std::set<std::pair<std::string, std::string>> repairs;

  bool empty() const { return legacy_keys.empty() && tables.empty() && repairs.empty(); }
  bool operator==(const PersistentValueIndexRepairPlan&) const = default;
};

// The part of a relation name after its first dot outside double quotes (a doubled quote
// inside quotes stays quoted), unchanged; none when there is no such dot.
std::optional<std::string_view> unqualified_relation_key(std::string_view name);

}  // namespace zoq_engine::value_index
