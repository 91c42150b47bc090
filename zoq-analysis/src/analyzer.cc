#include "zoq-analysis/analyzer.h"

namespace zoq_analysis::analyzer {

using error::AnalysisResult;
namespace json = zoq_core::json;

AnalysisResult<std::vector<std::string>> Analyzer::analyze(std::string_view text) const {
  std::string current(text);
  for (const auto& filter : char_filters_) {
    auto next = filter.filter(current);
    if (!next) return std::unexpected(std::move(next.error()));
    current = std::move(*next);
  }
  auto tokens = tokenizer_.tokenize(current);
  if (!tokens) return tokens;
  for (const auto& filter : token_filters_) {
    tokens = filter.filter(std::move(*tokens));
    if (!tokens) return tokens;
  }
  return tokens;
}

AnalysisResult<void> Analyzer::validate() const {
  for (const auto& filter : char_filters_) {
    if (auto ok = filter.validate(); !ok) return ok;
  }
  if (auto ok = tokenizer_.validate(); !ok) return ok;
  for (const auto& filter : token_filters_) {
    if (auto ok = filter.validate(); !ok) return ok;
  }
  return {};
}

std::string Analyzer::to_json() const { return json::to_json(*this); }

json::JsonResult<Analyzer> Analyzer::from_json(std::string_view text) { return json::from_json<Analyzer>(text); }

Analyzer standard_analyzer(std::string_view language) {
  using namespace token_filter;
  return Analyzer(tokenizer::Tokenizer(tokenizer::Standard{}),
                  {TokenFilter(Lowercase{}), TokenFilter(ASCIIFolding{}), TokenFilter(Stop{std::string(language), {}}),
                   TokenFilter(PorterStem{})});
}

Analyzer standard_cjk_analyzer(std::string_view language) {
  using namespace token_filter;
  return Analyzer(tokenizer::Tokenizer(tokenizer::Standard{}),
                  {TokenFilter(Lowercase{}), TokenFilter(ASCIIFolding{}), TokenFilter(Stop{std::string(language), {}}),
                   TokenFilter(PorterStem{}), TokenFilter(Ngram{2, 3, true})});
}

}  // namespace zoq_analysis::analyzer
