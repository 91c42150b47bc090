// Token filters: the last stage of an analyzer. Each takes the whole token list over and
// returns the next one: lowercasing, stop words, stemming, ASCII folding, synonyms, n-grams,
// edge n-grams and length limits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-analysis/component_json.h"
#include "zoq-analysis/error.h"
#include "zoq-analysis/synonym_file_error.h"

namespace zoq_analysis::token_filter {

// The stop-word language used when a stop filter names none.
std::string default_stop_language();

// Synonym rules: what is emitted after a token equal to the key.
using SynonymRules = std::map<std::string, std::vector<std::string>>;

struct Lowercase {
  friend bool operator==(const Lowercase&, const Lowercase&) = default;
};
struct Stop {
  std::string language = default_stop_language();
  std::vector<std::string> custom_words;
  friend bool operator==(const Stop&, const Stop&) = default;
};
struct PorterStem {
  friend bool operator==(const PorterStem&, const PorterStem&) = default;
};
struct ASCIIFolding {
  friend bool operator==(const ASCIIFolding&, const ASCIIFolding&) = default;
};
struct Synonym {
  SynonymRules synonyms;
  std::optional<std::string> synonyms_path;
  friend bool operator==(const Synonym&, const Synonym&) = default;
};
struct Ngram {
  std::uint64_t min_gram = 0;
  std::uint64_t max_gram = 0;
  bool keep_short = false;
  friend bool operator==(const Ngram&, const Ngram&) = default;
};
struct EdgeNgram {
  std::uint64_t min_gram = 0;
  std::uint64_t max_gram = 0;
  friend bool operator==(const EdgeNgram&, const EdgeNgram&) = default;
};
struct Length {
  std::uint64_t min_length = 0;
  std::uint64_t max_length = 0;  // 0: no upper bound
  friend bool operator==(const Length&, const Length&) = default;
};

class TokenFilter {
 public:
  using Kind = std::variant<Lowercase, Stop, PorterStem, ASCIIFolding, Synonym, Ngram, EdgeNgram, Length>;

  TokenFilter() = default;
  // Any variant (or the variant union) converts implicitly: `TokenFilter(NGram{2, 3})` and `{Keyword{}}`.
  template <class V>
    requires(std::is_constructible_v<Kind, V> && !std::is_same_v<std::remove_cvref_t<V>, TokenFilter>)
  TokenFilter(V&& v) : kind_(std::forward<V>(v)) {}  // NOLINT: implicit by design

  const Kind& kind() const { return kind_; }

  error::AnalysisResult<std::vector<std::string>> filter(std::vector<std::string> tokens) const;
  // Gram bounds of the n-gram filters; a synonym filter's file must be readable.
  error::AnalysisResult<void> validate() const;

  // Reads the synonym file at `path` and builds its rules.
  static std::expected<SynonymRules, SynonymFileError> parse_synonym_file(const std::string& path);

  friend bool operator==(const TokenFilter&, const TokenFilter&) = default;

 private:
  Kind kind_;
};

// Replaces each non-ASCII character by the ASCII characters of its compatibility
// decomposition, or keeps it when that has none.
std::string ascii_fold(std::string_view text);

// The whole synonym file as text; a missing file is NotFound, anything else Io.
std::expected<std::string, SynonymFileError> read_synonym_file(const std::string& path);
// The rules of a synonym file's text; never fails.
SynonymRules parse_synonym_body(std::string_view text);

zoq_core::json::JsonResult<TokenFilter> token_filter_from_content(const zoq_core::json::Content& object);
void write_token_filter(zoq_core::json::Writer& w, const TokenFilter& f);

}  // namespace zoq_analysis::token_filter

template <>
struct zoq_core::json::Codec<zoq_analysis::token_filter::TokenFilter> {
  template <class Src>
  static JsonStatus read(Src& src, zoq_analysis::token_filter::TokenFilter& out) {
    return zoq_analysis::component_json::read_component(src, out, "internally tagged enum TokenFilter",
                                                        zoq_analysis::token_filter::token_filter_from_content);
  }
  static void write(Writer& w, const zoq_analysis::token_filter::TokenFilter& f) {
    zoq_analysis::token_filter::write_token_filter(w, f);
  }
};
