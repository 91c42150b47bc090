// An analyzer turns one text into the ordered list of terms that the inverted indexes store and
// look up: character filters, then the tokenizer, then the token filters. It is an immutable
// value; every index and field binding keeps its own copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zoq-analysis/char_filter.h"
#include "zoq-analysis/error.h"
#include "zoq-analysis/token_filter.h"
#include "zoq-analysis/tokenizer.h"
#include "zoq-core/json/json.h"

namespace zoq_analysis::analyzer {

class Analyzer {
 public:
  // The whitespace tokenizer alone: what an empty JSON configuration reads as.
  Analyzer() = default;
  Analyzer(tokenizer::Tokenizer tokenizer, std::vector<token_filter::TokenFilter> token_filters,
           std::vector<char_filter::CharFilter> char_filters = {})
      : tokenizer_(std::move(tokenizer)),
        token_filters_(std::move(token_filters)),
        char_filters_(std::move(char_filters)) {}

  const tokenizer::Tokenizer& tokenizer() const { return tokenizer_; }
  const std::vector<token_filter::TokenFilter>& token_filters() const { return token_filters_; }
  const std::vector<char_filter::CharFilter>& char_filters() const { return char_filters_; }

  // The tokens of `text`, or the error of the first stage that failed. Safe to call from any
  // number of threads at once.
  error::AnalysisResult<std::vector<std::string>> analyze(std::string_view text) const;
  // Character filters, tokenizer, token filters, in that order; the first failure is returned.
  error::AnalysisResult<void> validate() const;

  // The compact JSON form: {"tokenizer":...,"token_filters":[...],"char_filters":[...]}.
  std::string to_json() const;
  // Reads the JSON form; absent members take their defaults. Nothing is validated.
  static zoq_core::json::JsonResult<Analyzer> from_json(std::string_view text);

  friend bool operator==(const Analyzer&, const Analyzer&) = default;

  friend constexpr auto json_describe(zoq_core::json::Type<Analyzer>) {
    namespace json = zoq_core::json;
    return json::record<Analyzer>("Analyzer", json::defaulted("tokenizer", &Analyzer::tokenizer_),
                                  json::defaulted("token_filters", &Analyzer::token_filters_),
                                  json::defaulted("char_filters", &Analyzer::char_filters_));
  }

 private:
  tokenizer::Tokenizer tokenizer_;
  std::vector<token_filter::TokenFilter> token_filters_;
  std::vector<char_filter::CharFilter> char_filters_;
};

// Standard tokenizer, lowercase, ASCII folding, stop words of `language`, Porter stem.
Analyzer standard_analyzer(std::string_view language);
// The standard chain followed by 2- to 3-character n-grams that keep shorter tokens.
Analyzer standard_cjk_analyzer(std::string_view language);

}  // namespace zoq_analysis::analyzer
