#include "zoq-engine/value_index.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace zoq_engine::value_index {

using zoq_core::posting_list::PostingEntry;
using zoq_core::types::value::ValueKind;

namespace {

// A constant the ordered map cannot answer for: temporal values compare with text by reading
// the text (the predicate's order is not the index's), and NaN has no place among numbers.
bool unorderable(const Value& v) {
  if (v.kind() == ValueKind::Temporal) return true;
  return v.kind() == ValueKind::Float && std::isnan(v.as_float());
}

}  // namespace

ColumnValueIndex ColumnValueIndex::build(std::string field, ValueIndexRows rows) {
  ColumnValueIndex out(std::move(field));
  for (auto& [id, value] : rows) {
    if (value.is_null()) {
      out.null_doc_ids_.push_back(id);
      continue;
    }
    if (value.kind() == ValueKind::Temporal) out.has_temporal_ = true;
    out.index_.insert(id, std::move(value));
  }
  std::sort(out.null_doc_ids_.begin(), out.null_doc_ids_.end());
  out.null_doc_ids_.erase(std::unique(out.null_doc_ids_.begin(), out.null_doc_ids_.end()), out.null_doc_ids_.end());
  return out;
}

void ColumnValueIndex::insert(std::uint64_t doc_id, Value value) {
  if (value.is_null()) {
    auto pos = std::lower_bound(null_doc_ids_.begin(), null_doc_ids_.end(), doc_id);
    if (pos == null_doc_ids_.end() || *pos != doc_id) null_doc_ids_.insert(pos, doc_id);
    return;
  }
  if (value.kind() == ValueKind::Temporal) has_temporal_ = true;
  index_.insert(doc_id, std::move(value));
}

void ColumnValueIndex::remove(std::uint64_t doc_id, const Value& value) {
  if (value.is_null()) {
    auto pos = std::lower_bound(null_doc_ids_.begin(), null_doc_ids_.end(), doc_id);
    if (pos != null_doc_ids_.end() && *pos == doc_id) null_doc_ids_.erase(pos);
    return;
  }
  index_.remove(doc_id, value);
}

void ColumnValueIndex::truncate() {
  index_.clear();
  null_doc_ids_.clear();
  has_temporal_ = false;
}

bool ColumnValueIndex::supports(const Predicate& predicate) const {
  return std::visit(
      [&](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Predicate::IsNull> || std::is_same_v<P, Predicate::IsNotNull>) {
          return true;
        } else if constexpr (std::is_same_v<P, Predicate::NotEquals>) {
          return false;
        } else if constexpr (std::is_same_v<P, Predicate::InSet>) {
          if (has_temporal_) return false;
          return std::none_of(p.values.begin(), p.values.end(), unorderable);
        } else if constexpr (std::is_same_v<P, Predicate::Between>) {
          return !has_temporal_ && !unorderable(p.low) && !unorderable(p.high);
        } else {
          return !has_temporal_ && !unorderable(p.value);
        }
      },
      predicate.node);
}

std::optional<PostingList> ColumnValueIndex::scan(const Predicate& predicate) const {
  if (!supports(predicate)) return std::nullopt;
  if (std::holds_alternative<Predicate::IsNull>(predicate.node)) {
    std::vector<PostingEntry> entries;
    entries.reserve(null_doc_ids_.size());
    for (auto id : null_doc_ids_) entries.push_back(PostingEntry{id, {}});
    return PostingList(std::move(entries));
  }
  return index_.scan(predicate);
}

std::optional<std::uint64_t> ColumnValueIndex::estimate_cardinality(const Predicate& predicate) const {
  if (!supports(predicate)) return std::nullopt;
  if (std::holds_alternative<Predicate::IsNull>(predicate.node)) return null_doc_ids_.size();
  return index_.estimate_cardinality(predicate);
}

std::optional<std::string_view> unqualified_relation_key(std::string_view name) {
  bool quoted = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '"') {
      if (quoted && i + 1 < name.size() && name[i + 1] == '"') {
        ++i;  // a doubled quote is one quote inside the quoted part
        continue;
      }
      quoted = !quoted;
    } else if (c == '.' && !quoted) {
      return name.substr(i + 1);
    }
  }
  return std::nullopt;
}

}  // namespace zoq_engine::value_index
