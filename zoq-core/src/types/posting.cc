#include "zoq-core/types/posting.h"

namespace zoq_core::types::posting {

std::strong_ordering compare_doc_ids(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] <=> b[i];
  }
  return a.size() <=> b.size();
}

std::strong_ordering compare_fields(const ValueMap& a, const ValueMap& b) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    // std::string compares its bytes as unsigned.
    if (auto c = ia->first.compare(ib->first); c != 0) return c <=> 0;
    if (auto c = value::Value::cmp(ia->second, ib->second); c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::strong_ordering compare_entries(const GeneralizedPostingEntry& a, const GeneralizedPostingEntry& b) {
  if (auto c = compare_doc_ids(a.doc_ids, b.doc_ids); c != 0) return c;
  return compare_fields(a.fields, b.fields);
}

}  // namespace zoq_core::types::posting
