#include "zoq-analysis/token_filter.h"

#include <array>
#include <cstring>
#include <unordered_set>

#include "text.h"
#include "zoq-analysis/porter.h"
#include "zoq-core/utf8.h"

namespace zoq_analysis::token_filter {

using error::AnalysisError;
using error::AnalysisResult;
namespace json = zoq_core::json;

std::string default_stop_language() { return "english"; }

namespace {

constexpr std::array<std::string_view, 73> kEnglishStopWords = {
    "a",    "an",   "and",  "are",   "as",    "at",   "be",   "but",   "by",   "for",   "if",    "in",   "into",
    "is",   "it",   "no",   "not",   "of",    "on",   "or",   "such",  "that", "the",   "their", "then", "there",
    "these", "they", "this", "to",   "was",   "were", "will", "with",  "would", "can",  "could", "do",   "does",
    "did",  "had",  "has",  "have",  "he",    "her",  "him",  "his",   "how",  "i",     "its",   "may",  "me",
    "my",   "nor",  "our",  "own",   "she",   "should", "so", "some",  "than", "too",   "us",    "very", "we",
    "what", "when", "which", "who",  "whom",  "why",  "you",  "your"};

bool all_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  // Eight bytes at a time: any byte with its high bit set ends the fast path.
  while (n >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, 8);
    if (word & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  while (n > 0) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
    ++p;
    --n;
  }
  return true;
}

AnalysisResult<void> check_bounds(std::string_view component, std::uint64_t min_gram, std::uint64_t max_gram) {
  if (min_gram < 1 || max_gram < min_gram) {
    return std::unexpected(AnalysisError::invalid_gram_bounds(component, min_gram, max_gram));
  }
  return {};
}

constexpr std::string_view kNgramComponent = "n-gram token filter";
constexpr std::string_view kEdgeNgramComponent = "edge n-gram token filter";

std::vector<std::string> stop(std::vector<std::string> tokens, const Stop& f) {
  std::unordered_set<std::string_view> words;
  if (f.language == "english") words.insert(kEnglishStopWords.begin(), kEnglishStopWords.end());
  for (const auto& w : f.custom_words) words.insert(w);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (words.contains(tokens[i])) continue;
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  tokens.resize(kept);
  return tokens;
}

void append_synonyms(std::vector<std::string>& out, std::vector<std::string> tokens, const SynonymRules& rules) {
  for (auto& token : tokens) {
    auto it = rules.find(token);
    out.push_back(std::move(token));
    if (it != rules.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
}

std::vector<std::string> ngrams(const std::vector<std::string>& tokens, const Ngram& f) {
  std::vector<std::string> out;
  for (const auto& token : tokens) {
    const std::u32string chars = text::decode(token);
    const std::uint64_t len = chars.size();
    if (len < f.min_gram) {
      if (f.keep_short) out.push_back(token);
      continue;
    }
    for (std::uint64_t n = f.min_gram; n <= f.max_gram && n <= len; ++n) {
      for (std::uint64_t i = 0; i + n <= len; ++i) out.push_back(text::encode(std::u32string_view(chars).substr(i, n)));
    }
  }
  return out;
}

std::vector<std::string> edge_ngrams(const std::vector<std::string>& tokens, const EdgeNgram& f) {
  std::vector<std::string> out;
  for (const auto& token : tokens) {
    const std::vector<std::size_t> offsets = text::char_offsets(token);
    const std::uint64_t len = offsets.size() - 1;
    const std::uint64_t h = std::min(len, f.max_gram);
    for (std::uint64_t n = f.min_gram; n <= h; ++n) out.push_back(token.substr(0, offsets[n]));
  }
  return out;
}

std::vector<std::string> by_length(std::vector<std::string> tokens, const Length& f) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::uint64_t len = text::char_count(tokens[i]);
    if (len < f.min_length || (f.max_length != 0 && len > f.max_length)) continue;
    if (kept != i) tokens[kept] = std::move(tokens[i]);
    ++kept;
  }
  tokens.resize(kept);
  return tokens;
}

}  // namespace

std::string ascii_fold(std::string_view s) {
  if (all_ascii(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  char32_t c = 0;
  for (;;) {
    const std::size_t at = pos;
    if (!zoq_core::utf8::next(s, pos, c)) break;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    std::string ascii;
    for (char d : text::nfkd(c)) {
      if (static_cast<unsigned char>(d) < 0x80) ascii += d;
    }
    if (!ascii.empty()) {
      out += ascii;
    } else {
      out.append(s.substr(at, pos - at));
    }
  }
  return out;
}

AnalysisResult<std::vector<std::string>> TokenFilter::filter(std::vector<std::string> tokens) const {
  struct Visitor {
    std::vector<std::string>& tokens;
    AnalysisResult<std::vector<std::string>> operator()(const Lowercase&) const {
      for (auto& t : tokens) t = text::lowercase(t);
      return std::move(tokens);
    }
    AnalysisResult<std::vector<std::string>> operator()(const Stop& f) const { return stop(std::move(tokens), f); }
    AnalysisResult<std::vector<std::string>> operator()(const PorterStem&) const {
      for (auto& t : tokens) t = porter::stem(t);
      return std::move(tokens);
    }
    AnalysisResult<std::vector<std::string>> operator()(const ASCIIFolding&) const {
      for (auto& t : tokens) {
        if (!all_ascii(t)) t = ascii_fold(t);
      }
      return std::move(tokens);
    }
    AnalysisResult<std::vector<std::string>> operator()(const Synonym& f) const {
      std::vector<std::string> out;
      out.reserve(tokens.size());
      if (f.synonyms_path) {
        auto rules = TokenFilter::parse_synonym_file(*f.synonyms_path);
        if (!rules) return std::unexpected(AnalysisError::synonym(std::move(rules.error())));
        append_synonyms(out, std::move(tokens), *rules);
      } else {
        append_synonyms(out, std::move(tokens), f.synonyms);
      }
      return out;
    }
    AnalysisResult<std::vector<std::string>> operator()(const Ngram& f) const {
      if (auto ok = check_bounds(kNgramComponent, f.min_gram, f.max_gram); !ok) return std::unexpected(ok.error());
      return ngrams(tokens, f);
    }
    AnalysisResult<std::vector<std::string>> operator()(const EdgeNgram& f) const {
      if (auto ok = check_bounds(kEdgeNgramComponent, f.min_gram, f.max_gram); !ok) {
        return std::unexpected(ok.error());
      }
      return edge_ngrams(tokens, f);
    }
    AnalysisResult<std::vector<std::string>> operator()(const Length& f) const {
      return by_length(std::move(tokens), f);
    }
  };
  return std::visit(Visitor{tokens}, kind_);
}

AnalysisResult<void> TokenFilter::validate() const {
  if (const auto* f = std::get_if<Ngram>(&kind_)) return check_bounds(kNgramComponent, f->min_gram, f->max_gram);
  if (const auto* f = std::get_if<EdgeNgram>(&kind_)) {
    return check_bounds(kEdgeNgramComponent, f->min_gram, f->max_gram);
  }
  if (const auto* f = std::get_if<Synonym>(&kind_); f && f->synonyms_path) {
    if (auto rules = parse_synonym_file(*f->synonyms_path); !rules) {
      return std::unexpected(AnalysisError::synonym(std::move(rules.error())));
    }
  }
  return {};
}

// ---- JSON ----

constexpr auto json_describe(json::Type<Stop>) {
  return json::record<Stop>("Stop", json::defaulted("language", &Stop::language),
                            json::defaulted("custom_words", &Stop::custom_words));
}

constexpr auto json_describe(json::Type<Synonym>) {
  return json::record<Synonym>("Synonym", json::defaulted("synonyms", &Synonym::synonyms),
                               json::field("synonyms_path", &Synonym::synonyms_path));
}

constexpr auto json_describe(json::Type<Ngram>) {
  return json::record<Ngram>("Ngram", json::field("min_gram", &Ngram::min_gram),
                             json::field("max_gram", &Ngram::max_gram),
                             json::defaulted("keep_short", &Ngram::keep_short));
}

constexpr auto json_describe(json::Type<EdgeNgram>) {
  return json::record<EdgeNgram>("EdgeNgram", json::field("min_gram", &EdgeNgram::min_gram),
                                 json::field("max_gram", &EdgeNgram::max_gram));
}

constexpr auto json_describe(json::Type<Length>) {
  return json::record<Length>("Length", json::defaulted("min_length", &Length::min_length),
                              json::defaulted("max_length", &Length::max_length));
}

namespace {

constexpr std::array<std::string_view, 8> kTags = {"lowercase", "stop",  "porter_stem", "a_s_c_i_i_folding",
                                                   "synonym",   "ngram", "edge_ngram",  "length"};

template <class T>
json::JsonResult<TokenFilter> read_fields(const json::Content& object) {
  auto value = json::from_content<T>(object);
  if (!value) return std::unexpected(std::move(value.error()));
  return TokenFilter(std::move(*value));
}

}  // namespace

json::JsonResult<TokenFilter> token_filter_from_content(const json::Content& object) {
  auto tag = component_json::read_tag(object, kTags);
  if (!tag) return std::unexpected(std::move(tag.error()));
  switch (*tag) {
    case 0: return TokenFilter(Lowercase{});
    case 1: return read_fields<Stop>(object);
    case 2: return TokenFilter(PorterStem{});
    case 3: return TokenFilter(ASCIIFolding{});
    case 4: return read_fields<Synonym>(object);
    case 5: return read_fields<Ngram>(object);
    case 6: return read_fields<EdgeNgram>(object);
    default: return read_fields<Length>(object);
  }
}

void write_token_filter(json::Writer& w, const TokenFilter& f) {
  w.begin_object();
  w.key("type");
  w.string(kTags[f.kind().index()]);
  std::visit(
      [&w](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Stop>) {
          w.key("language");
          w.string(v.language);
          w.key("custom_words");
          json::write_value(w, v.custom_words);
        } else if constexpr (std::is_same_v<V, Synonym>) {
          if (!v.synonyms.empty()) {
            w.key("synonyms");
            json::write_value(w, v.synonyms);
          }
          if (v.synonyms_path) {
            w.key("synonyms_path");
            w.string(*v.synonyms_path);
          }
        } else if constexpr (std::is_same_v<V, Ngram>) {
          w.key("min_gram");
          w.u64(v.min_gram);
          w.key("max_gram");
          w.u64(v.max_gram);
          w.key("keep_short");
          w.boolean(v.keep_short);
        } else if constexpr (std::is_same_v<V, EdgeNgram>) {
          w.key("min_gram");
          w.u64(v.min_gram);
          w.key("max_gram");
          w.u64(v.max_gram);
        } else if constexpr (std::is_same_v<V, Length>) {
          w.key("min_length");
          w.u64(v.min_length);
          w.key("max_length");
          w.u64(v.max_length);
        }
      },
      f.kind());
  w.end_object();
}

}  // namespace zoq_analysis::token_filter
