#include "zoq-analysis/tokenizer.h"

#include <re2/re2.h>

#include <array>

#include "built_in_regexes.h"
#include "text.h"

namespace zoq_analysis::tokenizer {

using error::AnalysisError;
using error::AnalysisResult;
namespace json = zoq_core::json;

namespace {

constexpr std::string_view kNGramComponent = "n-gram tokenizer";
constexpr std::string_view kPatternComponent = "pattern tokenizer";

AnalysisResult<void> check_bounds(const NGram& g) {
  if (g.min_gram < 1 || g.max_gram < g.min_gram) {
    return std::unexpected(AnalysisError::invalid_gram_bounds(kNGramComponent, g.min_gram, g.max_gram));
  }
  return {};
}

AnalysisResult<std::vector<std::string>> matches(std::string_view text, const regex::BuiltInRegex& built_in,
                                                 std::string_view component) {
  auto re = built_in.get();
  if (!re) return std::unexpected(AnalysisError::built_in_regex(component, re.error()));
  std::vector<std::string> out;
  for (auto [s, e] : regex::find_all(**re, text)) {
    // "\w+" and "[a-zA-Z]+" never match empty.
    if (e > s) out.emplace_back(text.substr(s, e - s));
  }
  return out;
}

std::vector<std::string> ngrams(std::string_view text, const NGram& g) {
  std::vector<std::string> out;
  for (std::string_view word : text::split_white_space(text)) {
    const std::u32string chars = text::decode(word);
    const std::uint64_t len = chars.size();
    for (std::uint64_t n = g.min_gram; n <= g.max_gram && n <= len; ++n) {
      for (std::uint64_t i = 0; i + n <= len; ++i) {
        out.push_back(text::encode(std::u32string_view(chars).substr(i, n)));
      }
    }
  }
  return out;
}

AnalysisResult<std::vector<std::string>> split_by_pattern(std::string_view text, const Pattern& p) {
  auto re = regex::compile(p.pattern);
  if (!re) return std::unexpected(AnalysisError::invalid_regex(kPatternComponent, p.pattern, re.error()));
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto [s, e] : regex::find_all(**re, text)) {
    if (s > start) out.emplace_back(text.substr(start, s - start));
    start = e;
  }
  if (text.size() > start) out.emplace_back(text.substr(start));
  return out;
}

}  // namespace

AnalysisResult<std::vector<std::string>> Tokenizer::tokenize(std::string_view text) const {
  struct Visitor {
    std::string_view text;
    AnalysisResult<std::vector<std::string>> operator()(const Whitespace&) const {
      std::vector<std::string> out;
      for (std::string_view piece : text::split_white_space(text)) out.emplace_back(piece);
      return out;
    }
    AnalysisResult<std::vector<std::string>> operator()(const Standard&) const {
      return matches(text, standard_word_re(), "standard tokenizer");
    }
    AnalysisResult<std::vector<std::string>> operator()(const Letter&) const {
      return matches(text, letter_re(), "letter tokenizer");
    }
    AnalysisResult<std::vector<std::string>> operator()(const NGram& g) const {
      if (auto ok = check_bounds(g); !ok) return std::unexpected(std::move(ok.error()));
      return ngrams(text, g);
    }
    AnalysisResult<std::vector<std::string>> operator()(const Pattern& p) const { return split_by_pattern(text, p); }
    AnalysisResult<std::vector<std::string>> operator()(const Keyword&) const {
      std::vector<std::string> out;
      if (!text.empty()) out.emplace_back(text);
      return out;
    }
  };
  return std::visit(Visitor{text}, kind_);
}

AnalysisResult<void> Tokenizer::validate() const {
  if (const auto* g = std::get_if<NGram>(&kind_)) return check_bounds(*g);
  if (const auto* p = std::get_if<Pattern>(&kind_)) {
    if (auto re = regex::compile(p->pattern); !re) {
      return std::unexpected(AnalysisError::invalid_regex(kPatternComponent, p->pattern, re.error()));
    }
  }
  return {};
}

// ---- JSON ----

constexpr auto json_describe(json::Type<NGram>) {
  return json::record<NGram>("NGram", json::field("min_gram", &NGram::min_gram),
                             json::field("max_gram", &NGram::max_gram));
}

constexpr auto json_describe(json::Type<Pattern>) {
  return json::record<Pattern>("Pattern", json::field("pattern", &Pattern::pattern));
}

namespace {
constexpr std::array<std::string_view, 6> kTags = {"whitespace", "standard", "letter", "n_gram", "pattern", "keyword"};
}  // namespace

json::JsonResult<Tokenizer> tokenizer_from_content(const json::Content& object) {
  auto tag = component_json::read_tag(object, kTags);
  if (!tag) return std::unexpected(std::move(tag.error()));
  switch (*tag) {
    case 0: return Tokenizer(Whitespace{});
    case 1: return Tokenizer(Standard{});
    case 2: return Tokenizer(Letter{});
    case 3: {
      auto g = json::from_content<NGram>(object);
      if (!g) return std::unexpected(std::move(g.error()));
      return Tokenizer(*g);
    }
    case 4: {
      auto p = json::from_content<Pattern>(object);
      if (!p) return std::unexpected(std::move(p.error()));
      return Tokenizer(std::move(*p));
    }
    default: return Tokenizer(Keyword{});
  }
}

void write_tokenizer(json::Writer& w, const Tokenizer& t) {
  w.begin_object();
  w.key("type");
  w.string(kTags[t.kind().index()]);
  if (const auto* g = std::get_if<NGram>(&t.kind())) {
    w.key("min_gram");
    w.u64(g->min_gram);
    w.key("max_gram");
    w.u64(g->max_gram);
  } else if (const auto* p = std::get_if<Pattern>(&t.kind())) {
    w.key("pattern");
    w.string(p->pattern);
  }
  w.end_object();
}

}  // namespace zoq_analysis::tokenizer
