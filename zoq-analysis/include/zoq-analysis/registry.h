// The process-wide table of built-in analyzers: "whitespace", "standard", "standard_cjk" and
// "keyword". Built once on first lookup, never changed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "zoq-analysis/analyzer.h"

namespace zoq_analysis::registry {

// The name that is not a built-in analyzer.
struct AnalyzerNotFound {
  std::string name;
  std::string display() const { return "analyzer not found: " + name; }
};

// A copy of the built-in analyzer named exactly `name` (no trimming, no case folding).
std::expected<analyzer::Analyzer, AnalyzerNotFound> get_analyzer(std::string_view name);

}  // namespace zoq_analysis::registry
