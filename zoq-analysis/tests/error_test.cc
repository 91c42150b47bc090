#include "zoq-analysis/error.h"

#include <gtest/gtest.h>

namespace zoq_analysis::error {
namespace {

using token_filter::SynonymFileError;

TEST(AnalysisErrorTest, DisplayTextsAndCauses) {
  struct Case {
    AnalysisError error;
    const char* display;
    const char* cause;  // nullptr: none
  };
  const Case cases[] = {
      {AnalysisError::invalid_regex("pattern tokenizer", "(", "missing ): ("),
       "invalid pattern tokenizer regular expression `(`: missing ): (", "missing ): ("},
      {AnalysisError::built_in_regex("HTML tag filter", "out of memory"),
       "failed to initialize built-in HTML tag filter regular expression: out of memory", nullptr},
      {AnalysisError::invalid_gram_bounds("n-gram tokenizer", 0, 3),
       "invalid n-gram tokenizer gram bounds: min_gram must be at least 1 and max_gram must be greater than or equal "
       "to min_gram (got 0..=3)",
       nullptr},
      {AnalysisError::synonym(SynonymFileError::not_found("syn.txt")), "synonym file not found: syn.txt", nullptr},
      {AnalysisError::synonym(SynonymFileError::io("dir", "Is a directory (os error 21)")),
       "failed to read synonym file `dir`: Is a directory (os error 21)", "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    auto cause = c.error.cause();
    if (c.cause == nullptr) {
      EXPECT_EQ(cause, nullptr) << c.display;
    } else {
      ASSERT_NE(cause, nullptr) << c.display;
      EXPECT_EQ(cause->text, c.cause);
    }
  }
}

TEST(AnalysisErrorTest, DebugNamesVariantAndFields) {
  EXPECT_EQ(AnalysisError::invalid_gram_bounds("n-gram token filter", 0, 3).debug(),
            "InvalidGramBounds { component: \"n-gram token filter\", min_gram: 0, max_gram: 3 }");
  EXPECT_EQ(AnalysisError::synonym(SynonymFileError::not_found("a\"b")).debug(), "SynonymFile(NotFound(\"a\\\"b\"))");
}

}  // namespace
}  // namespace zoq_analysis::error
