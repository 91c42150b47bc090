#include "zoq-analysis/token_filter.h"

#include <gtest/gtest.h>

#include "synonym_fixture.h"

namespace zoq_analysis::token_filter {
namespace {

using Tokens = std::vector<std::string>;

struct Case {
  const char* name;
  TokenFilter filter;
  Tokens input;
  Tokens expected;
};

TEST(TokenFilterTest, RewritesTokenLists) {
  const Case cases[] = {
      {"lowercase ascii and accents", Lowercase{}, {"HeLLo", "ÉCOLE"}, {"hello", "école"}},
      {"lowercase final sigma", Lowercase{}, {"ΟΔΟΣ", "ΣΑΣ ΟΔΟΣ"}, {"οδος", "σας οδος"}},
      {"lowercase dotted capital I grows", Lowercase{}, {"İ"}, {"i\u0307"}},
      {"lowercase no Turkish tailoring", Lowercase{}, {"I"}, {"i"}},
      {"stop default english is case-sensitive", Stop{}, {"the", "The", "cat"}, {"The", "cat"}},
      {"stop other language uses only custom words", Stop{"french", {"le"}}, {"le", "chat", "the"}, {"chat", "the"}},
      {"stop language name is exact", Stop{"English", {}}, {"the", "a"}, {"the", "a"}},
      {"stop custom words are exact", Stop{"none", {"Le"}}, {"le", "Le"}, {"le"}},
      {"porter stem", PorterStem{}, {"running", "dogs", "a"}, {"run", "dog", "a"}},
      {"ascii folding", ASCIIFolding{},
       {"café", "naïve", "\uFB01", "½", "™", "\uFF21", "a\u00a0b", "ß", "Æ", "ø", "日本", "plain"},
       {"cafe", "naive", "fi", "12", "TM", "A", "a b", "ß", "Æ", "ø", "日本", "plain"}},
      {"ascii folding hangul keeps syllable", ASCIIFolding{}, {"한"}, {"한"}},
      {"ascii folding combining mark alone", ASCIIFolding{}, {"e\u0301"}, {"e\u0301"}},
      {"synonym inline", Synonym{{{"quick", {"fast", "speedy"}}}, std::nullopt},
       {"the", "quick", "fox"}, {"the", "quick", "fast", "speedy", "fox"}},
      {"synonym one level deep", Synonym{{{"a", {"b"}}, {"b", {"c"}}}, std::nullopt}, {"a"}, {"a", "b"}},
      {"synonym inline duplicates kept", Synonym{{{"a", {"b", "b"}}}, std::nullopt}, {"a"}, {"a", "b", "b"}},
      {"synonym key with blank never matches", Synonym{{{"new york", {"ny"}}}, std::nullopt},
       {"new", "york"}, {"new", "york"}},
      {"ngram", Ngram{2, 3, false}, {"abcd"}, {"ab", "bc", "cd", "abc", "bcd"}},
      {"ngram drops short", Ngram{3, 4, false}, {"ab", "abc"}, {"abc"}},
      {"ngram keeps short", Ngram{3, 4, true}, {"ab", "abc"}, {"ab", "abc"}},
      {"ngram all sizes", Ngram{1, 5, false}, {"abc"}, {"a", "b", "c", "ab", "bc", "abc"}},
      {"ngram characters", Ngram{2, 2, false}, {"日本語", "éé"}, {"日本", "本語", "éé"}},
      {"edge ngram", EdgeNgram{2, 3}, {"abcd", "a"}, {"ab", "abc"}},
      {"edge ngram short bounds", EdgeNgram{1, 2}, {"abc", ""}, {"a", "ab"}},
      {"edge ngram characters", EdgeNgram{1, 2}, {"ñandú"}, {"ñ", "ña"}},
      {"length min only", Length{2, 0}, {"a", "ab", "é", "éé", "abcdefgh"}, {"ab", "éé", "abcdefgh"}},
      {"length both bounds", Length{2, 3}, {"a", "ab", "abc", "abcd"}, {"ab", "abc"}},
      {"length defaults pass all", Length{}, {"", "a"}, {"", "a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = c.filter.filter(c.input);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(TokenFilterTest, GramBoundsFailValidationAndFiltering) {
  const std::pair<TokenFilter, std::string> cases[] = {
      {Ngram{0, 3, false}, "invalid n-gram token filter gram bounds: min_gram must be at least 1 and max_gram must "
                           "be greater than or equal to min_gram (got 0..=3)"},
      {Ngram{3, 2, true}, "invalid n-gram token filter gram bounds: min_gram must be at least 1 and max_gram must "
                          "be greater than or equal to min_gram (got 3..=2)"},
      {EdgeNgram{0, 0}, "invalid edge n-gram token filter gram bounds: min_gram must be at least 1 and max_gram "
                        "must be greater than or equal to min_gram (got 0..=0)"},
  };
  for (const auto& [filter, text] : cases) {
    auto valid = filter.validate();
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error().display(), text);
    // Even an empty token list is refused: the bounds are checked before any token.
    auto out = filter.filter({});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().display(), text);
  }
  EXPECT_TRUE(TokenFilter(Ngram{2, 2, false}).validate().has_value());
}

TEST(TokenFilterTest, SynonymFileReplacesInlineRules) {
  SynonymFixture dir;
  const std::string path = dir.write("syn.txt", "ny => new york, nyc\n");
  const TokenFilter filter(Synonym{{{"ny", {"inline"}}}, path});
  auto out = filter.filter({"ny", "nyc"});
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, (Tokens{"ny", "new york", "nyc", "nyc"}));

  const std::string missing = (dir.path() / "gone.txt").string();
  const TokenFilter broken(Synonym{{{"ny", {"inline"}}}, missing});
  for (int i = 0; i < 2; ++i) {
    auto failed = broken.filter({"ny"});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), "synonym file not found: " + missing);
  }
  auto valid = broken.validate();
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error().kind, error::AnalysisErrorKind::SynonymFile);
  // Without a path nothing is read, so nothing can fail.
  EXPECT_TRUE(TokenFilter(Synonym{}).validate().has_value());
}

TEST(TokenFilterTest, JsonForms) {
  const std::pair<TokenFilter, const char*> forms[] = {
      {Lowercase{}, R"({"type":"lowercase"})"},
      {PorterStem{}, R"({"type":"porter_stem"})"},
      {ASCIIFolding{}, R"({"type":"a_s_c_i_i_folding"})"},
      {Stop{}, R"({"type":"stop","language":"english","custom_words":[]})"},
      {Stop{"french", {"le", "la"}}, R"({"type":"stop","language":"french","custom_words":["le","la"]})"},
      {Synonym{}, R"({"type":"synonym"})"},
      {Synonym{{{"a", {"b"}}, {"B", {}}}, "syn.txt"},
       R"({"type":"synonym","synonyms":{"B":[],"a":["b"]},"synonyms_path":"syn.txt"})"},
      {Ngram{2, 3, true}, R"({"type":"ngram","min_gram":2,"max_gram":3,"keep_short":true})"},
      {EdgeNgram{1, 2}, R"({"type":"edge_ngram","min_gram":1,"max_gram":2})"},
      {Length{2, 0}, R"({"type":"length","min_length":2,"max_length":0})"},
  };
  for (const auto& [filter, text] : forms) {
    EXPECT_EQ(zoq_core::json::to_json(filter), text);
    auto back = zoq_core::json::from_json<TokenFilter>(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, filter);
  }
  const std::pair<const char*, TokenFilter> reads[] = {
      {R"({"type":"stop"})", Stop{}},
      {R"({"type":"synonym","synonyms_path":null})", Synonym{}},
      {R"({"synonyms":{"b":["1"],"a":["x"],"b":["2"]},"type":"synonym"})", Synonym{{{"a", {"x"}}, {"b", {"2"}}}, {}}},
      {R"({"type":"ngram","min_gram":1,"max_gram":2})", Ngram{1, 2, false}},
      {R"({"type":"edge_ngram","min_gram":1,"max_gram":2,"keep_short":true})", EdgeNgram{1, 2}},
      {R"({"type":"length"})", Length{}},
      {R"({"type":"lowercase","note":{"x":[1,2]}})", Lowercase{}},
  };
  for (const auto& [text, filter] : reads) {
    auto read = zoq_core::json::from_json<TokenFilter>(text);
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().display();
    EXPECT_EQ(*read, filter) << text;
  }
}

TEST(TokenFilterTest, JsonErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"ascii_folding"})", "unknown variant `ascii_folding`, expected one of `lowercase`, `stop`, "
                                      "`porter_stem`, `a_s_c_i_i_folding`, `synonym`, `ngram`, `edge_ngram`, `length`"},
      {R"({"type":"n_gram","min_gram":1,"max_gram":2})", "unknown variant `n_gram`"},
      {R"({"type":"ngram","max_gram":2})", "missing field `min_gram`"},
      {R"({"type":"edge_ngram","min_gram":2})", "missing field `max_gram`"},
      {R"({"type":"ngram","min_gram":1,"max_gram":2,"keep_short":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"type":"stop","custom_words":"le"})", "invalid type: string \"le\", expected a sequence"},
      {R"({"type":"synonym","synonyms":{"a":"b"}})", "invalid type: string \"b\", expected a sequence"},
      {R"({"type":"length","min_length":1,"min_length":2})", "duplicate field `min_length`"},
      {R"({"type":"stop","type":"stop"})", "duplicate field `type`"},
  };
  for (const auto& [text, prefix] : cases) {
    SCOPED_TRACE(text);
    auto read = zoq_core::json::from_json<TokenFilter>(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message.substr(0, std::string_view(prefix).size()), prefix) << read.error().message;
  }
}

}  // namespace
}  // namespace zoq_analysis::token_filter
