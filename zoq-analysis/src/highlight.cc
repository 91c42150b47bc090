#include "zoq-analysis/highlight.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "built_in_regexes.h"
#include "text.h"
#include "zoq-core/utf8.h"

namespace zoq_analysis::highlight {

using error::AnalysisError;
using error::AnalysisResult;

namespace {

// How far the edges of a fragment look for white space to cut at, in characters.
constexpr std::size_t kEdgeScan = 30;

using Cluster = std::vector<Span>;

AnalysisResult<std::set<std::string>> term_set(const std::vector<std::string>& terms, const analyzer::Analyzer* analyzer) {
  std::set<std::string> set;
  for (const auto& term : terms) {
    if (analyzer == nullptr) {
      set.insert(text::lowercase(term));
      continue;
    }
    auto tokens = analyzer->analyze(term);
    if (!tokens) return std::unexpected(std::move(tokens.error()));
    for (auto& t : *tokens) set.insert(std::move(t));
  }
  return set;
}

AnalysisResult<std::vector<Span>> match_spans(std::string_view text, const std::set<std::string>& terms,
                                              const analyzer::Analyzer* analyzer) {
  auto re = word_regex().get();
  if (!re) return std::unexpected(AnalysisError::built_in_regex("highlighter word scanner", re.error()));
  // Character index of every byte position, so that each word maps to characters in O(1).
  std::vector<std::size_t> char_at(text.size() + 1, 0);
  {
    std::size_t pos = 0;
    std::size_t index = 0;
    char32_t c = 0;
    for (;;) {
      const std::size_t at = pos;
      if (!zoq_core::utf8::next(text, pos, c)) break;
      for (std::size_t b = at; b < pos; ++b) char_at[b] = index;
      ++index;
    }
    char_at[text.size()] = index;
  }
  std::vector<Span> spans;
  for (auto [s, e] : regex::find_all(**re, text)) {
    if (e == s) continue;
    const std::string_view word = text.substr(s, e - s);
    bool matched = false;
    if (analyzer == nullptr) {
      matched = terms.contains(text::lowercase(word));
    } else {
      auto tokens = analyzer->analyze(word);
      if (!tokens) return std::unexpected(std::move(tokens.error()));
      matched = std::any_of(tokens->begin(), tokens->end(), [&](const std::string& t) { return terms.contains(t); });
    }
    if (matched) spans.emplace_back(char_at[s], char_at[e]);
  }
  return spans;
}

std::string first_chars(std::string_view text, std::size_t fragment_size) {
  const std::vector<std::size_t> offsets = text::char_offsets(text);
  const std::size_t n = offsets.size() - 1;
  if (fragment_size >= n) return std::string(text);
  std::string out(text.substr(0, offsets[fragment_size]));
  out += "...";
  return out;
}

std::string build_fragments(std::string_view text, const std::vector<Span>& spans, const HighlightOptions& options) {
  const std::u32string chars = text::decode(text);
  const std::size_t n = chars.size();
  const std::size_t half = std::max<std::size_t>(options.fragment_size / 2, 1);

  std::vector<Cluster> clusters;
  for (const Span& span : spans) {
    if (!clusters.empty()) {
      const std::size_t last_end = clusters.back().back().second;
      const std::size_t gap = span.first > last_end ? span.first - last_end : 0;
      if (gap <= half) {
        clusters.back().push_back(span);
        continue;
      }
    }
    clusters.push_back({span});
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.size() > b.size(); });
  if (clusters.size() > options.max_fragments) clusters.resize(options.max_fragments);
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.front().first < b.front().first; });

  std::string out;
  for (const Cluster& cluster : clusters) {
    const std::size_t s = cluster.front().first;
    const std::size_t e = std::max(cluster.back().second, s);
    const std::size_t center = s + (e - s) / 2;
    const std::size_t raw_start = center > half ? center - half : 0;
    const std::size_t raw_end = std::min(center + half, n);
    std::size_t start = raw_start;
    std::size_t end = raw_end;
    // Cut at white space near the edges so that a fragment does not begin or end inside a word.
    if (center > half) {
      for (std::size_t k = raw_start; k < std::min(raw_start + kEdgeScan, n); ++k) {
        if (text::is_white_space(chars[k])) {
          start = k + 1;
          break;
        }
      }
    }
    if (center + half < n && raw_end > 0) {
      const std::size_t low = raw_end > kEdgeScan ? raw_end - kEdgeScan : 0;
      for (std::size_t m = raw_end; m-- > low;) {
        if (text::is_white_space(chars[m])) {
          end = m;
          break;
        }
      }
    }
    // Both cuts can meet the same blank in a tiny window; then the uncut window is used.
    if (start > end) {
      start = raw_start;
      end = raw_end;
    }
    std::vector<Span> inside;
    for (const Span& span : cluster) {
      if (span.first >= start && span.second <= end) inside.emplace_back(span.first - start, span.second - start);
    }
    if (!out.empty()) out += ' ';
    if (start > 0) out += "...";
    out += wrap_full(text::encode(std::u32string_view(chars).substr(start, end - start)), inside, options.start_tag,
                     options.end_tag);
    if (end < n) out += "...";
  }
  return out;
}

}  // namespace

std::string wrap_full(std::string_view text, const std::vector<Span>& spans, std::string_view start_tag,
                      std::string_view end_tag) {
  const std::vector<std::size_t> offsets = text::char_offsets(text);
  const std::size_t n = offsets.size() - 1;
  auto byte_at = [&](std::size_t index) { return offsets[std::min(index, n)]; };
  std::string out;
  out.reserve(text.size() + spans.size() * (start_tag.size() + end_tag.size()));
  std::size_t cursor = 0;
  for (const auto& [s, e] : spans) {
    const std::size_t bs = std::max(byte_at(s), cursor);
    const std::size_t be = std::max(byte_at(e), bs);
    out.append(text.substr(cursor, bs - cursor));
    out.append(start_tag);
    out.append(text.substr(bs, be - bs));
    out.append(end_tag);
    cursor = be;
  }
  out.append(text.substr(cursor));
  return out;
}

AnalysisResult<std::string> highlight(std::string_view text, const std::vector<std::string>& terms,
                                      const analyzer::Analyzer* analyzer, const HighlightOptions& options) {
  if (text.empty() || terms.empty()) return std::string(text);
  auto set = term_set(terms, analyzer);
  if (!set) return std::unexpected(std::move(set.error()));
  if (set->empty()) return std::string(text);
  auto spans = match_spans(text, *set, analyzer);
  if (!spans) return std::unexpected(std::move(spans.error()));
  if (spans->empty()) {
    if (options.max_fragments == 0) return std::string(text);
    return first_chars(text, options.fragment_size);
  }
  if (options.max_fragments == 0) return wrap_full(text, *spans, options.start_tag, options.end_tag);
  return build_fragments(text, *spans, options);
}

}  // namespace zoq_analysis::highlight
