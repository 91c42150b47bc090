// One analysed field of one document, ready to be written to the SQLite full-text tables:
// analysis happens before a connection is taken, so writes hold it only for the SQL.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zoq_storage::sqlite::inverted_index {

struct StagedField {
  // (term, positions blob), one per distinct term, in ascending byte order of the term.
  std::vector<std::pair<std::string, std::string>> postings;
  // Tokens the field's analyzer produced, empty-text fields included (0).
  std::uint64_t token_count = 0;

  bool operator==(const StagedField&) const = default;
};

// Field name → analysed field, one entry per field of the input document.
using StagedDocument = std::map<std::string, StagedField>;

}  // namespace zoq_storage::sqlite::inverted_index
