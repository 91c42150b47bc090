#include "zoq-analysis/char_filter.h"

namespace zoq_analysis::char_filter {

error::AnalysisResult<std::string> CharFilter::filter(std::string_view text) const { return std::string(text); }
error::AnalysisResult<void> CharFilter::validate() const { return {}; }

zoq_core::json::JsonResult<CharFilter> char_filter_from_content(const zoq_core::json::Content&) {
  return CharFilter(HTMLStrip{});
}
void write_char_filter(zoq_core::json::Writer& w, const CharFilter&) {
  w.begin_object();
  w.end_object();
}

}  // namespace zoq_analysis::char_filter
