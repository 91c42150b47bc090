#include "zoq-analysis/char_filter.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>

#include "built_in_regexes.h"
#include "text.h"

namespace zoq_analysis::char_filter {

using error::AnalysisError;
using error::AnalysisResult;
namespace json = zoq_core::json;

namespace {

constexpr std::string_view kPatternReplaceComponent = "pattern-replace character filter";

// Applied in this order, each over the output of the one before, so "&amp;lt;" ends as "<".
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities = {{
    {"&amp;", "&"},
    {"&lt;", "<"},
    {"&gt;", ">"},
    {"&quot;", "\""},
    {"&#39;", "'"},
    {"&apos;", "'"},
    {"&nbsp;", " "},
}};

// Every occurrence of `from` (left to right, without overlap, inserted text not searched again)
// replaced by `to`. An empty `from` occurs before every character and at the end.
std::string replace_literal(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) {
    out.reserve(text.size() + to.size() * (text.size() + 1));
    std::size_t pos = 0;
    while (pos < text.size()) {
      out.append(to);
      const std::size_t len = text::char_len_at(text, pos);
      out.append(text.substr(pos, len));
      pos += len;
    }
    out.append(to);
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t hit = text.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

AnalysisResult<std::string> strip_html(std::string_view text) {
  auto re = html_tag_re().get();
  if (!re) return std::unexpected(AnalysisError::built_in_regex("HTML tag filter", re.error()));
  std::string current = regex::replace_all(**re, text, " ");
  for (const auto& [entity, replacement] : kEntities) {
    if (current.find(entity) != std::string::npos) current = replace_literal(current, entity, replacement);
  }
  return current;
}

std::string map_literals(std::string_view text, const Mapping& m) {
  std::string current(text);
  for (const auto& [from, to] : mapping_longest_first(m.mapping)) current = replace_literal(current, from, to);
  return current;
}

AnalysisResult<std::string> replace_pattern(std::string_view text, const PatternReplace& p) {
  auto re = regex::compile(p.pattern);
  if (!re) return std::unexpected(AnalysisError::invalid_regex(kPatternReplaceComponent, p.pattern, re.error()));
  return regex::replace_all(**re, text, p.replacement);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> mapping_longest_first(const std::map<std::string, std::string>& mapping) {
  std::vector<std::pair<std::string, std::string>> pairs(mapping.begin(), mapping.end());
  // The map is already in byte order, so a stable sort by length keeps it within a length.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return pairs;
}

AnalysisResult<std::string> CharFilter::filter(std::string_view text) const {
  if (std::holds_alternative<HTMLStrip>(kind_)) return strip_html(text);
  if (const auto* m = std::get_if<Mapping>(&kind_)) return map_literals(text, *m);
  return replace_pattern(text, std::get<PatternReplace>(kind_));
}

AnalysisResult<void> CharFilter::validate() const {
  if (const auto* p = std::get_if<PatternReplace>(&kind_)) {
    if (auto re = regex::compile(p->pattern); !re) {
      return std::unexpected(AnalysisError::invalid_regex(kPatternReplaceComponent, p->pattern, re.error()));
    }
  }
  return {};
}

// ---- JSON ----

constexpr auto json_describe(json::Type<Mapping>) {
  return json::record<Mapping>("Mapping", json::field("mapping", &Mapping::mapping));
}

constexpr auto json_describe(json::Type<PatternReplace>) {
  return json::record<PatternReplace>("PatternReplace", json::field("pattern", &PatternReplace::pattern),
                                      json::defaulted("replacement", &PatternReplace::replacement));
}

namespace {
constexpr std::array<std::string_view, 3> kTags = {"h_t_m_l_strip", "mapping", "pattern_replace"};
}  // namespace

json::JsonResult<CharFilter> char_filter_from_content(const json::Content& object) {
  auto tag = component_json::read_tag(object, kTags);
  if (!tag) return std::unexpected(std::move(tag.error()));
  switch (*tag) {
    case 0: return CharFilter(HTMLStrip{});
    case 1: {
      auto m = json::from_content<Mapping>(object);
      if (!m) return std::unexpected(std::move(m.error()));
      return CharFilter(std::move(*m));
    }
    default: {
      auto p = json::from_content<PatternReplace>(object);
      if (!p) return std::unexpected(std::move(p.error()));
      return CharFilter(std::move(*p));
    }
  }
}

void write_char_filter(json::Writer& w, const CharFilter& f) {
  w.begin_object();
  w.key("type");
  w.string(kTags[f.kind().index()]);
  if (const auto* m = std::get_if<Mapping>(&f.kind())) {
    w.key("mapping");
    json::write_value(w, m->mapping);
  } else if (const auto* p = std::get_if<PatternReplace>(&f.kind())) {
    w.key("pattern");
    w.string(p->pattern);
    w.key("replacement");
    w.string(p->replacement);
  }
  w.end_object();
}

}  // namespace zoq_analysis::char_filter
