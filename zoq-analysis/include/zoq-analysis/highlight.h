// Highlighting of query terms in stored text, for display in search results: the whole text
// with every matching word wrapped in tags, or the densest fragments of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-analysis/analyzer.h"
#include "zoq-analysis/error.h"

namespace zoq_analysis::highlight {

struct HighlightOptions {
  std::string start_tag;
  std::string end_tag;
  std::size_t max_fragments = 0;  // 0: the whole text
  std::size_t fragment_size = 0;  // characters per fragment
};

// A matched word: character indices into the text, end exclusive.
using Span = std::pair<std::size_t, std::size_t>;

// The text with every word that matches a query term wrapped in the tags, or its fragments
// joined by one space. Without an analyzer, terms and words are compared lower-cased.
error::AnalysisResult<std::string> highlight(std::string_view text, const std::vector<std::string>& terms,
                                             const analyzer::Analyzer* analyzer, const HighlightOptions& options);

// `text` with each span (character indices, increasing, not overlapping) wrapped in the tags.
std::string wrap_full(std::string_view text, const std::vector<Span>& spans, std::string_view start_tag,
                      std::string_view end_tag);

}  // namespace zoq_analysis::highlight
