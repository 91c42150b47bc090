#include "zoq-analysis/token_filter.h"

namespace zoq_analysis::token_filter {

std::string default_stop_language() { return "english"; }

error::AnalysisResult<std::vector<std::string>> TokenFilter::filter(std::vector<std::string> tokens) const {
  return tokens;
}
error::AnalysisResult<void> TokenFilter::validate() const { return {}; }

zoq_core::json::JsonResult<TokenFilter> token_filter_from_content(const zoq_core::json::Content&) {
  return TokenFilter(Lowercase{});
}
void write_token_filter(zoq_core::json::Writer& w, const TokenFilter&) {
  w.begin_object();
  w.end_object();
}

}  // namespace zoq_analysis::token_filter
