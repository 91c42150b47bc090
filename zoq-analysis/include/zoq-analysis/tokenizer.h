// The tokenizer: the middle stage of an analyzer, splitting the filtered text into tokens.
// Every token is a substring of the text it is given; tokenizers never rewrite text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "zoq-analysis/component_json.h"
#include "zoq-analysis/error.h"

namespace zoq_analysis::tokenizer {

struct Whitespace {
  friend bool operator==(const Whitespace&, const Whitespace&) = default;
};
struct Standard {
  friend bool operator==(const Standard&, const Standard&) = default;
};
struct Letter {
  friend bool operator==(const Letter&, const Letter&) = default;
};
struct NGram {
  std::uint64_t min_gram = 0;
  std::uint64_t max_gram = 0;
  friend bool operator==(const NGram&, const NGram&) = default;
};
struct Pattern {
  std::string pattern;
  friend bool operator==(const Pattern&, const Pattern&) = default;
};
struct Keyword {
  friend bool operator==(const Keyword&, const Keyword&) = default;
};

class Tokenizer {
 public:
  using Kind = std::variant<Whitespace, Standard, Letter, NGram, Pattern, Keyword>;

  // The whitespace tokenizer, the default of an analyzer configuration.
  Tokenizer() = default;
  // Any variant (or the variant union) converts implicitly: `Tokenizer(NGram{2, 3})` and `{Keyword{}}`.
  template <class V>
    requires(std::is_constructible_v<Kind, V> && !std::is_same_v<std::remove_cvref_t<V>, Tokenizer>)
  Tokenizer(V&& v) : kind_(std::forward<V>(v)) {}  // NOLINT: implicit by design

  const Kind& kind() const { return kind_; }

  error::AnalysisResult<std::vector<std::string>> tokenize(std::string_view text) const;
  // Gram bounds and the pattern's expression; the built-in expressions are not touched.
  error::AnalysisResult<void> validate() const;

  friend bool operator==(const Tokenizer&, const Tokenizer&) = default;

 private:
  Kind kind_;
};

// "\w+" over the Unicode word characters and "[a-zA-Z]+", compiled once per process.
inline constexpr std::string_view kStandardWordPattern = "\\w+";
inline constexpr std::string_view kLetterPattern = "[a-zA-Z]+";

zoq_core::json::JsonResult<Tokenizer> tokenizer_from_content(const zoq_core::json::Content& object);
void write_tokenizer(zoq_core::json::Writer& w, const Tokenizer& t);

}  // namespace zoq_analysis::tokenizer

template <>
struct zoq_core::json::Codec<zoq_analysis::tokenizer::Tokenizer> {
  template <class Src>
  static JsonStatus read(Src& src, zoq_analysis::tokenizer::Tokenizer& out) {
    return zoq_analysis::component_json::read_component(src, out, "internally tagged enum Tokenizer",
                                                        zoq_analysis::tokenizer::tokenizer_from_content);
  }
  static void write(Writer& w, const zoq_analysis::tokenizer::Tokenizer& t) {
    zoq_analysis::tokenizer::write_tokenizer(w, t);
  }
};
