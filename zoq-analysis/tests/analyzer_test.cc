#include "zoq-analysis/analyzer.h"

#include <gtest/gtest.h>

#include <thread>

#include "synonym_fixture.h"
#include "zoq-analysis/registry.h"

namespace zoq_analysis::analyzer {
namespace {

using Tokens = std::vector<std::string>;

Analyzer built_in(std::string_view name) {
  auto a = registry::get_analyzer(name);
  EXPECT_TRUE(a.has_value()) << name;
  return a ? *a : Analyzer();
}

TEST(AnalyzerTest, BuiltInAnalyzers) {
  struct Case {
    const char* analyzer;
    std::string text;
    Tokens expected;
  };
  const Case cases[] = {
      {"standard", "The Running Dogs", {"run", "dog"}},
      {"standard", "Café Zürich's naïve résumés", {"cafe", "zurich", "s", "naiv", "resum"}},
      {"standard", "ΟΔΟΣ", {"οδος"}},
      {"standard", "", {}},
      {"standard_cjk", "東京タワー", {"東京", "京タ", "タワ", "ワー", "東京タ", "京タワ", "タワー"}},
      {"standard_cjk", "a cat", {"ca", "at", "cat"}},
      {"standard_cjk", "", {}},
      {"keyword", "New York", {"New York"}},
      {"keyword", "", {}},
      {"whitespace", "New York", {"new", "york"}},
      {"whitespace", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.analyzer) + ": " + c.text);
    auto tokens = built_in(c.analyzer).analyze(c.text);
    ASSERT_TRUE(tokens.has_value()) << tokens.error().display();
    EXPECT_EQ(*tokens, c.expected);
  }
}

TEST(AnalyzerTest, RegistryMatchesNamesExactly) {
  for (const char* name : {"english", "Standard", " standard", "standard ", ""}) {
    auto a = registry::get_analyzer(name);
    ASSERT_FALSE(a.has_value()) << name;
    EXPECT_EQ(a.error().name, name);
  }
  EXPECT_EQ(built_in("standard"), standard_analyzer("english"));
  EXPECT_EQ(built_in("standard_cjk"), standard_cjk_analyzer("english"));
  EXPECT_EQ(built_in("standard").to_json(),
            R"({"tokenizer":{"type":"standard"},"token_filters":[{"type":"lowercase"},{"type":"a_s_c_i_i_folding"},)"
            R"({"type":"stop","language":"english","custom_words":[]},{"type":"porter_stem"}],"char_filters":[]})");
  EXPECT_EQ(built_in("whitespace").to_json(),
            R"({"tokenizer":{"type":"whitespace"},"token_filters":[{"type":"lowercase"}],"char_filters":[]})");
  // The language is copied unchanged; an unknown one simply has no stop words.
  auto tokens = standard_analyzer("klingon").analyze("the cat");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(*tokens, (Tokens{"the", "cat"}));
}

TEST(AnalyzerTest, ConcurrentAnalysisSharesOneAnalyzer) {
  const Analyzer a = built_in("standard");
  std::vector<std::thread> threads;
  std::vector<Tokens> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) results[i] = a.analyze("Running dogs and cats").value_or(Tokens{});
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, (Tokens{"run", "dog", "cat"}));
}

TEST(AnalyzerTest, PipelineOrder) {
  // Character filters run first, then the tokenizer, then token filters in list order.
  const Analyzer a(tokenizer::Pattern{"[,;]"},
                   {token_filter::Lowercase{}, token_filter::Synonym{{{"ny", {"new york"}}}, std::nullopt},
                    token_filter::Length{3, 0}},
                   {char_filter::HTMLStrip{}, char_filter::Mapping{{{" ", ""}}}});
  auto tokens = a.analyze("<b>NY</b>;Paris,  a");
  ASSERT_TRUE(tokens.has_value()) << tokens.error().display();
  EXPECT_EQ(*tokens, (Tokens{"new york", "paris"}));
}

TEST(AnalyzerTest, JsonRoundTrips) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", R"({"tokenizer":{"type":"whitespace"},"token_filters":[],"char_filters":[]})"},
      {R"({"tokenizer":{"type":"standard"},"note":1})",
       R"({"tokenizer":{"type":"standard"},"token_filters":[],"char_filters":[]})"},
      {R"({"char_filters":[{"type":"h_t_m_l_strip"}],"token_filters":[{"type":"length","max_length":4},)"
       R"({"type":"lowercase"}],"tokenizer":{"min_gram":1,"type":"n_gram","max_gram":2}})",
       R"({"tokenizer":{"type":"n_gram","min_gram":1,"max_gram":2},"token_filters":[{"type":"length",)"
       R"("min_length":0,"max_length":4},{"type":"lowercase"}],"char_filters":[{"type":"h_t_m_l_strip"}]})"},
      {R"({"token_filters":[{"type":"ngram","min_gram":0,"max_gram":3}]})",
       R"({"tokenizer":{"type":"whitespace"},"token_filters":[{"type":"ngram","min_gram":0,"max_gram":3,)"
       R"("keep_short":false}],"char_filters":[]})"},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(text);
    auto a = Analyzer::from_json(text);
    ASSERT_TRUE(a.has_value()) << a.error().display();
    EXPECT_EQ(a->to_json(), written);
    auto again = Analyzer::from_json(written);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *a);
  }
  auto standard = Analyzer::from_json(built_in("standard_cjk").to_json());
  ASSERT_TRUE(standard.has_value());
  EXPECT_EQ(*standard, built_in("standard_cjk"));
}

TEST(AnalyzerTest, JsonErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"tokenizer":{"type":"standard"},"tokenizer":{"type":"keyword"}})", "duplicate field `tokenizer` at line 1 column 44"},
      {R"({"token_filters":[{"type":"Lowercase"}]})", "unknown variant `Lowercase`, expected one of `lowercase`, `stop`, `porter_stem`, "
       "`a_s_c_i_i_folding`, `synonym`, `ngram`, `edge_ngram`, `length` at line 1 column 38"},
      {R"({"token_filters":{"type":"lowercase"}})", "invalid type: map, expected a sequence at line 1 column 17"},
      {R"({"tokenizer":"standard"})", "invalid type: string \"standard\", expected internally tagged enum Tokenizer at line 1 column 23"},
      {R"({"char_filters":[{"type":"pattern_replace"}]})", "missing field `pattern` at line 1 column 43"},
      {R"(5)", "invalid type: integer `5`, expected struct Analyzer at line 1 column 1"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto a = Analyzer::from_json(text);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error().display(), message);
  }
}

TEST(AnalyzerTest, ValidationReportsTheFirstFailure) {
  const std::string gram_text =
      "invalid n-gram token filter gram bounds: min_gram must be at least 1 and max_gram must be greater than or "
      "equal to min_gram (got 0..=3)";
  auto read = Analyzer::from_json(R"({"token_filters":[{"type":"ngram","min_gram":0,"max_gram":3}]})");
  ASSERT_TRUE(read.has_value());
  auto valid = read->validate();
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error().display(), gram_text);
  auto analysed = read->analyze("abc");
  ASSERT_FALSE(analysed.has_value());
  EXPECT_EQ(analysed.error().display(), gram_text);

  // Character filters are checked before the tokenizer.
  const Analyzer both(tokenizer::Pattern{"["}, {}, {char_filter::PatternReplace{"(", ""}});
  valid = both.validate();
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error().component, "pattern-replace character filter");
  // The tokenizer is checked before the token filters.
  const Analyzer tok(tokenizer::NGram{0, 1}, {token_filter::EdgeNgram{0, 1}});
  EXPECT_EQ(tok.validate().error().component, "n-gram tokenizer");

  SynonymFixture dir;
  const std::string missing = (dir.path() / "absent.txt").string();
  const Analyzer syn(tokenizer::Whitespace{}, {token_filter::Synonym{{}, missing}});
  valid = syn.validate();
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error().display(), "synonym file not found: " + missing);
  const std::string present = dir.write("syn.txt", "a, b\n");
  EXPECT_TRUE(Analyzer(tokenizer::Whitespace{}, {token_filter::Synonym{{}, present}}).validate().has_value());

  for (const char* name : {"whitespace", "standard", "standard_cjk", "keyword"}) {
    EXPECT_TRUE(built_in(name).validate().has_value()) << name;
  }
}

}  // namespace
}  // namespace zoq_analysis::analyzer
