#include "zoq-analysis/registry.h"

#include <array>
#include <utility>

namespace zoq_analysis::registry {

using analyzer::Analyzer;

namespace {

struct BuiltIn {
  std::string_view name;
  Analyzer analyzer;
};

// Built on the first lookup; static initialisation of a local waits for a concurrent builder.
const std::array<BuiltIn, 4>& built_ins() {
  static const std::array<BuiltIn, 4> table = {
      BuiltIn{"whitespace", Analyzer(tokenizer::Tokenizer(tokenizer::Whitespace{}),
                                     {token_filter::TokenFilter(token_filter::Lowercase{})})},
      BuiltIn{"standard", analyzer::standard_analyzer("english")},
      BuiltIn{"standard_cjk", analyzer::standard_cjk_analyzer("english")},
      BuiltIn{"keyword", Analyzer(tokenizer::Tokenizer(tokenizer::Keyword{}), {})},
  };
  return table;
}

}  // namespace

std::expected<Analyzer, AnalyzerNotFound> get_analyzer(std::string_view name) {
  for (const auto& entry : built_ins()) {
    if (entry.name == name) return entry.analyzer;
  }
  return std::unexpected(AnalyzerNotFound{std::string(name)});
}

}  // namespace zoq_analysis::registry
