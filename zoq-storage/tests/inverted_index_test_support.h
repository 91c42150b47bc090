// Helpers of the inverted-index tests: analyzers that tell themselves apart by their output,
// and a text of everything an index shows, to prove that a refused change left it as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "zoq-analysis/analyzer.h"
#include "zoq-storage/inverted_index/contract.h"

namespace zoq_storage::inverted_index::test {

using zoq_analysis::analyzer::Analyzer;
namespace tok = zoq_analysis::tokenizer;

// Splits on blanks: "a b a" gives a, b, a.
inline Analyzer whitespace() { return Analyzer(); }
// The whole text as one token.
inline Analyzer keyword() { return Analyzer(tok::Tokenizer(tok::Keyword{}), {}); }
// Splits on commas.
inline Analyzer commas() { return Analyzer(tok::Tokenizer(tok::Pattern{","}), {}); }
// Fails on every text: its expression does not compile.
inline Analyzer broken() { return Analyzer(tok::Tokenizer(tok::Pattern{"("}), {}); }

// Every field, term, posting (id and positions), length, total and count the index reports,
// for the documents `ids`.
inline std::string dump(const contract::InvertedIndex& index, const std::vector<std::uint64_t>& ids) {
  std::string out = fmt::format("docs={}\n", index.doc_count().value());
  // Each result is held in a variable: a range over a temporary's member would dangle.
  const auto fields = index.field_names().value();
  for (const auto& field : fields) {
    out += fmt::format("field {} total={} count={}\n", field, index.total_field_length(field).value(),
                       index.field_doc_count(field).value());
    const auto terms = index.vocabulary_terms(field).value();
    for (const auto& term : terms) {
      out += fmt::format("  {}:", term);
      const auto list = index.get_posting_list(field, term).value();
      for (const auto& e : list.entries()) {
        out += fmt::format(" {}{}", e.doc_id, e.payload.positions);
      }
      out += "\n";
    }
    for (auto id : ids) out += fmt::format("  len({})={}\n", id, index.get_doc_length(id, field).value());
  }
  return out;
}

}  // namespace zoq_storage::inverted_index::test
