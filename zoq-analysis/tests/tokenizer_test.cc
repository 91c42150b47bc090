#include "zoq-analysis/tokenizer.h"

#include <gtest/gtest.h>

namespace zoq_analysis::tokenizer {
namespace {

using Tokens = std::vector<std::string>;

struct Case {
  const char* name;
  Tokenizer tokenizer;
  std::string text;
  Tokens expected;
};

TEST(TokenizerTest, SplitsTextIntoTokens) {
  const Case cases[] = {
      {"whitespace empty", Whitespace{}, "", {}},
      {"whitespace blanks", Whitespace{}, "   \t\n ", {}},
      {"whitespace keeps punctuation", Whitespace{}, "Hello, world!", {"Hello,", "world!"}},
      {"whitespace tab and ideographic space", Whitespace{}, "a\tb\u3000c", {"a", "b", "c"}},
      {"whitespace no-break space", Whitespace{}, "a\u00a0b", {"a", "b"}},
      {"whitespace other unicode spaces", Whitespace{}, "a\u2028b\u0085c\u202fd", {"a", "b", "c", "d"}},
      {"standard apostrophe", Standard{}, "don't stop", {"don", "t", "stop"}},
      {"standard underscore and digits", Standard{}, "snake_case 3.14", {"snake_case", "3", "14"}},
      {"standard accents keep case", Standard{}, "Café Zürich", {"Café", "Zürich"}},
      {"standard CJK run", Standard{}, "日本語のテキスト、東京", {"日本語のテキスト", "東京"}},
      {"standard combining mark", Standard{}, "cafe\u0301 ok", {"cafe\u0301", "ok"}},
      {"standard Greek", Standard{}, "ΟΔΟΣ-οδός", {"ΟΔΟΣ", "οδός"}},
      {"standard join control", Standard{}, "a\u200db c", {"a\u200db", "c"}},
      {"letter ascii only", Letter{}, "café123abc", {"caf", "abc"}},
      {"letter accented start", Letter{}, "ÀB", {"B"}},
      {"ngram words", NGram{2, 3}, "abcd ef", {"ab", "bc", "cd", "abc", "bcd", "ef"}},
      {"ngram short word", NGram{2, 3}, "x", {}},
      {"ngram counts characters", NGram{2, 3}, "日本語", {"日本", "本語", "日本語"}},
      {"pattern drops empty pieces", Pattern{"[,;]"}, "a,,b;c", {"a", "b", "c"}},
      {"pattern edges", Pattern{"[,;]"}, ",a,", {"a"}},
      {"pattern empty text", Pattern{"[,;]"}, "", {}},
      {"pattern only separators", Pattern{"[,;]"}, ",,,", {}},
      {"pattern no match", Pattern{"[,;]"}, "abc", {"abc"}},
      {"pattern unicode word class", Pattern{"\\W+"}, "añb-ç d", {"añb", "ç", "d"}},
      {"pattern unicode space class", Pattern{"\\s+"}, "a\u3000b c", {"a", "b", "c"}},
      {"pattern empty matches", Pattern{"x*"}, "axb", {"a", "b"}},
      {"keyword keeps blanks", Keyword{}, " New York ", {" New York "}},
      {"keyword empty", Keyword{}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tokens = c.tokenizer.tokenize(c.text);
    ASSERT_TRUE(tokens.has_value()) << tokens.error().display();
    EXPECT_EQ(*tokens, c.expected);
  }
}

TEST(TokenizerTest, InvalidConfigurationsFailValidationAndEveryTokenization) {
  struct Bad {
    Tokenizer tokenizer;
    std::string prefix;
  };
  const Bad cases[] = {
      {NGram{0, 3},
       "invalid n-gram tokenizer gram bounds: min_gram must be at least 1 and max_gram must be greater than or equal "
       "to min_gram (got 0..=3)"},
      {NGram{4, 3},
       "invalid n-gram tokenizer gram bounds: min_gram must be at least 1 and max_gram must be greater than or equal "
       "to min_gram (got 4..=3)"},
      {Pattern{"("}, "invalid pattern tokenizer regular expression `(`: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto valid = c.tokenizer.validate();
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error().display().substr(0, c.prefix.size()), c.prefix);
    for (int i = 0; i < 2; ++i) {
      auto tokens = c.tokenizer.tokenize("some text");
      ASSERT_FALSE(tokens.has_value());
      EXPECT_EQ(tokens.error(), valid.error());
    }
  }
  auto bad = Tokenizer(Pattern{"("}).validate();
  EXPECT_EQ(bad.error().kind, error::AnalysisErrorKind::InvalidRegex);
  EXPECT_EQ(bad.error().pattern, "(");
  EXPECT_FALSE(bad.error().message.empty());
  EXPECT_TRUE(Tokenizer(NGram{2, 2}).validate().has_value());
}

TEST(TokenizerTest, JsonForms) {
  const std::pair<Tokenizer, const char*> forms[] = {
      {Whitespace{}, R"({"type":"whitespace"})"},
      {Standard{}, R"({"type":"standard"})"},
      {Letter{}, R"({"type":"letter"})"},
      {Keyword{}, R"({"type":"keyword"})"},
      {NGram{2, 3}, R"({"type":"n_gram","min_gram":2,"max_gram":3})"},
      {Pattern{"[,;]"}, R"({"type":"pattern","pattern":"[,;]"})"},
  };
  for (const auto& [tokenizer, text] : forms) {
    EXPECT_EQ(zoq_core::json::to_json(tokenizer), text);
    auto back = zoq_core::json::from_json<Tokenizer>(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, tokenizer);
  }
  auto reordered = zoq_core::json::from_json<Tokenizer>(R"({"max_gram":3,"type":"n_gram","min_gram":1,"x":[1]})");
  ASSERT_TRUE(reordered.has_value());
  EXPECT_EQ(*reordered, Tokenizer(NGram{1, 3}));
}

TEST(TokenizerTest, JsonErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"keyword","type":"keyword"})", "duplicate field `type`"},
      {R"({"min_gram":1})", "missing field `type`"},
      {R"({"type":"Keyword"})",
       "unknown variant `Keyword`, expected one of `whitespace`, `standard`, `letter`, `n_gram`, `pattern`, `keyword`"},
      {R"({"type":"ngram","min_gram":1,"max_gram":2})", "unknown variant `ngram`"},
      {R"({"type":"n_gram","min_gram":1})", "missing field `max_gram`"},
      {R"({"type":"n_gram","min_gram":1,"min_gram":1,"max_gram":2})", "duplicate field `min_gram`"},
      {R"({"type":"n_gram","min_gram":-1,"max_gram":2})", "invalid value: integer `-1`"},
      {R"({"type":"pattern"})", "missing field `pattern`"},
      {R"({"type":"pattern","pattern":5})", "invalid type: integer `5`, expected a string"},
      {R"("keyword")", "invalid type: string \"keyword\""},
  };
  for (const auto& [text, prefix] : cases) {
    SCOPED_TRACE(text);
    auto read = zoq_core::json::from_json<Tokenizer>(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message.substr(0, std::string_view(prefix).size()), prefix) << read.error().message;
  }
}

}  // namespace
}  // namespace zoq_analysis::tokenizer
