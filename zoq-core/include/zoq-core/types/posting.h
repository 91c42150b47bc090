// The entries of posting lists, the currency of every retrieval result: a document id with its
// payload (term positions, a relevance score, named field values), and the generalised entry of
// join results, keyed by a tuple of document ids.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "zoq-core/types/value.h"

namespace zoq_core::types::posting {

using value::ValueMap;

struct Payload {
  // Positions of the matched term in the document's field; empty for results without them.
  std::vector<std::uint32_t> positions;
  double score = 0.0;
  // Named values attached to the result (graph payloads, join keys, computed columns).
  ValueMap fields;

  // Only a score: merging such payloads is a single addition.
  bool is_bare() const { return positions.empty() && fields.empty(); }
};

struct PostingEntry {
  std::uint64_t doc_id = 0;
  Payload payload;
};

struct GeneralizedPostingEntry {
  std::vector<std::uint64_t> doc_ids;
  ValueMap fields;
};

// Tuples element by element (a proper prefix first), then fields entry by entry in key order
// (key bytes, then the value order; a proper prefix first).
std::strong_ordering compare_doc_ids(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);
std::strong_ordering compare_fields(const ValueMap& a, const ValueMap& b);
std::strong_ordering compare_entries(const GeneralizedPostingEntry& a, const GeneralizedPostingEntry& b);

}  // namespace zoq_core::types::posting
