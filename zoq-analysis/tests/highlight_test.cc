#include "zoq-analysis/highlight.h"

#include <gtest/gtest.h>

#include "zoq-analysis/registry.h"

namespace zoq_analysis::highlight {
namespace {

HighlightOptions options(std::size_t max_fragments, std::size_t fragment_size) {
  return HighlightOptions{"<b>", "</b>", max_fragments, fragment_size};
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> terms;
  bool standard;  // analyse with the English standard analyzer
  std::size_t max_fragments;
  std::size_t fragment_size;
  std::string expected;
};

TEST(HighlightTest, WholeTextAndFragments) {
  const std::string letters25(25, 'x');
  std::string accents25;
  for (int i = 0; i < 25; ++i) accents25 += "é";
  const std::string two_clusters = "beta one two three four five six alpha alpha end";
  const Case cases[] = {
      {"case-insensitive without analyzer", "The quick brown fox", {"QUICK"}, false, 0, 150,
       "The <b>quick</b> brown fox"},
      {"a term with a blank never matches", "The quick brown fox", {"quick brown"}, false, 0, 150,
       "The quick brown fox"},
      {"words are runs of word characters", "snake_case and e-mail", {"snake_case", "mail"}, false, 0, 150,
       "<b>snake_case</b> and e-<b>mail</b>"},
      {"empty text", "", {"x"}, false, 0, 150, ""},
      {"no terms", "some text", {}, false, 2, 10, "some text"},
      {"stop-word terms leave the text", "the cat and the hat", {"the", "and"}, true, 2, 10, "the cat and the hat"},
      {"no match cut to fragment size", letters25 + "", {"zzz"}, false, 2, 10, std::string(10, 'x') + "..."},
      {"no match counts characters", accents25, {"zzz"}, false, 2, 10, accents25.substr(0, 20) + "..."},
      {"no match short text whole", "eight ch", {"zzz"}, false, 2, 10, "eight ch"},
      {"no match whole mode", "eight ch", {"zzz"}, false, 0, 10, "eight ch"},
      {"analyzer matches stems", "The Running Dogs ran", {"run"}, true, 0, 150, "The <b>Running</b> Dogs ran"},
      {"final sigma", "Η ΟΔΟΣ και η οδος", {"ΟΔΟΣ"}, false, 0, 150, "Η <b>ΟΔΟΣ</b> και η <b>οδος</b>"},
      {"text copied unescaped", "a < b & <c>", {"b"}, false, 0, 150, "a < <b>b</b> & <c>"},
      {"adjacent words get a tag pair each", "a b", {"a", "b"}, false, 0, 150, "<b>a</b> <b>b</b>"},
      {"equal clusters keep the earlier", "alpha one two three four five six seven eight nine beta",
       {"alpha", "beta"}, false, 1, 10, "<b>alpha</b>..."},
      {"the denser cluster wins", two_clusters, {"alpha", "beta"}, false, 1, 20,
       "...six <b>alpha</b> <b>alpha</b> end"},
      {"fragments in text order joined by one space", two_clusters, {"alpha", "beta"}, false, 2, 20,
       "<b>beta</b> one... ...six <b>alpha</b> <b>alpha</b> end"},
      {"fragment widths count characters", "ΑΒΓ ΔΕΖ ΗΘΙ ΚΛΜ ΝΞΟ ΠΡΣ ΤΥΦ", {"κλμ"}, false, 1, 8, "...<b>ΚΛΜ</b>..."},
      {"cuts meeting in a tiny window", "a b c d e", {"c"}, false, 1, 2, "... <b>c</b>..."},
  };
  const auto standard = registry::get_analyzer("standard").value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = highlight(c.text, c.terms, c.standard ? &standard : nullptr, options(c.max_fragments, c.fragment_size));
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(HighlightTest, WrapFullUsesCharacterIndices) {
  EXPECT_EQ(wrap_full("日本語テキスト", {{0, 2}, {3, 7}}, "[", "]"), "[日本]語[テキスト]");
  // An index past the end stands for the end of the text.
  EXPECT_EQ(wrap_full("añb", {{1, 9}}, "<", ">"), "a<ñb>");
  EXPECT_EQ(wrap_full("abc", {}, "<", ">"), "abc");
}

TEST(HighlightTest, AnalysisErrorsEndTheCall) {
  const analyzer::Analyzer broken(tokenizer::Pattern{"("}, {});
  auto out = highlight("some text", {"text"}, &broken, options(0, 150));
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, error::AnalysisErrorKind::InvalidRegex);
  EXPECT_EQ(out.error().component, "pattern tokenizer");
}

}  // namespace
}  // namespace zoq_analysis::highlight
