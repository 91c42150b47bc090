// Character filters rewrite the raw text before the tokenizer sees it: HTML tag stripping with
// a fixed set of entities, literal replacement from a table, and regular-expression replacement.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-analysis/component_json.h"
#include "zoq-analysis/error.h"

namespace zoq_analysis::char_filter {

struct HTMLStrip {
  friend bool operator==(const HTMLStrip&, const HTMLStrip&) = default;
};
struct Mapping {
  std::map<std::string, std::string> mapping;
  friend bool operator==(const Mapping&, const Mapping&) = default;
};
struct PatternReplace {
  std::string pattern;
  std::string replacement;
  friend bool operator==(const PatternReplace&, const PatternReplace&) = default;
};

class CharFilter {
 public:
  using Kind = std::variant<HTMLStrip, Mapping, PatternReplace>;

  CharFilter() = default;
  // Any variant (or the variant union) converts implicitly: `CharFilter(NGram{2, 3})` and `{Keyword{}}`.
  template <class V>
    requires(std::is_constructible_v<Kind, V> && !std::is_same_v<std::remove_cvref_t<V>, CharFilter>)
  CharFilter(V&& v) : kind_(std::forward<V>(v)) {}  // NOLINT: implicit by design

  const Kind& kind() const { return kind_; }

  error::AnalysisResult<std::string> filter(std::string_view text) const;
  // Only a pattern replacement can be invalid: its expression must compile.
  error::AnalysisResult<void> validate() const;

  friend bool operator==(const CharFilter&, const CharFilter&) = default;

 private:
  Kind kind_;
};

inline constexpr std::string_view kHtmlTagPattern = "<[^>]+>";

// The pairs of a mapping, longer keys (in bytes) first, equal lengths in byte order.
std::vector<std::pair<std::string, std::string>> mapping_longest_first(
    const std::map<std::string, std::string>& mapping);

zoq_core::json::JsonResult<CharFilter> char_filter_from_content(const zoq_core::json::Content& object);
void write_char_filter(zoq_core::json::Writer& w, const CharFilter& f);

}  // namespace zoq_analysis::char_filter

template <>
struct zoq_core::json::Codec<zoq_analysis::char_filter::CharFilter> {
  template <class Src>
  static JsonStatus read(Src& src, zoq_analysis::char_filter::CharFilter& out) {
    return zoq_analysis::component_json::read_component(src, out, "internally tagged enum CharFilter",
                                                        zoq_analysis::char_filter::char_filter_from_content);
  }
  static void write(Writer& w, const zoq_analysis::char_filter::CharFilter& f) {
    zoq_analysis::char_filter::write_char_filter(w, f);
  }
};
