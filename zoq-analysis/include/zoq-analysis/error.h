// The one error of text analysis: tokenizers, character filters, token filters, synonym files,
// analyzers and highlighting all fail with an AnalysisError, whose display text is fixed
// because storage errors quote it ("text analysis failed: ...").
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-analysis/synonym_file_error.h"
#include "zoq-core/error.h"

namespace zoq_analysis::error {

enum class AnalysisErrorKind : std::uint8_t {
  InvalidRegex,       // a configured expression does not compile
  BuiltInRegex,       // a built-in expression failed to compile when first used
  InvalidGramBounds,  // min_gram 0, or max_gram below min_gram
  SynonymFile,        // a synonym file could not be read
};

class AnalysisError {
 public:
  AnalysisErrorKind kind = AnalysisErrorKind::InvalidRegex;
  // InvalidRegex, BuiltInRegex, InvalidGramBounds: which component failed, a static text such
  // as "pattern tokenizer".
  std::string_view component;
  // InvalidRegex: the expression as configured.
  std::string pattern;
  // InvalidRegex: the compiler's error; BuiltInRegex: the compiler's error saved at first use.
  std::string message;
  // InvalidGramBounds.
  std::uint64_t min_gram = 0;
  std::uint64_t max_gram = 0;
  // SynonymFile.
  std::optional<token_filter::SynonymFileError> synonym_file;

  static AnalysisError invalid_regex(std::string_view component, std::string pattern,
                                     std::string compiler_error);
  static AnalysisError built_in_regex(std::string_view component, std::string saved_error);
  static AnalysisError invalid_gram_bounds(std::string_view component, std::uint64_t min_gram,
                                           std::uint64_t max_gram);
  static AnalysisError synonym(token_filter::SynonymFileError error);

  // The fixed text of the variant, e.g. "invalid pattern tokenizer regular expression `(`: ...".
  std::string display() const;
  // The underlying failure: the compiler's error of InvalidRegex, the read failure of a
  // synonym file's Io error; none otherwise.
  zoq_core::error::CausePtr cause() const;
  // Variant name and fields: `InvalidGramBounds { component: "...", min_gram: 0, max_gram: 3 }`.
  std::string debug() const;

  friend bool operator==(const AnalysisError&, const AnalysisError&) = default;
};

template <class T>
using AnalysisResult = std::expected<T, AnalysisError>;

}  // namespace zoq_analysis::error
