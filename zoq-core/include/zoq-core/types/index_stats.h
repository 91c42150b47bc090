// Corpus statistics of a full-text index for cost estimation and query features: how many
// documents, their average length, and how many documents hold each (field, term) pair.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace zoq_core::types::index_stats {

// Orders (field, term) pairs by field then term, bytewise, and finds them without copying.
struct FieldTermLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    const std::string_view af(a.first), bf(b.first);
    if (af != bf) return af < bf;
    return std::string_view(a.second) < std::string_view(b.second);
  }
};

struct IndexStats {
  std::uint64_t total_docs = 0;
  double avg_doc_length = 0.0;
  std::map<std::pair<std::string, std::string>, std::uint64_t, FieldTermLess> doc_freqs;

  // 0 for a pair never set.
  std::uint64_t doc_freq(std::string_view field, std::string_view term) const {
    auto it = doc_freqs.find(std::pair<std::string_view, std::string_view>(field, term));
    return it == doc_freqs.end() ? 0 : it->second;
  }
  void set_doc_freq(std::string field, std::string term, std::uint64_t freq) {
    doc_freqs.insert_or_assign(std::pair<std::string, std::string>(std::move(field), std::move(term)), freq);
  }
};

}  // namespace zoq_core::types::index_stats
