#include "zoq-analysis/char_filter.h"

#include <gtest/gtest.h>

namespace zoq_analysis::char_filter {
namespace {

struct Case {
  const char* name;
  CharFilter filter;
  std::string input;
  std::string expected;
};

TEST(CharFilterTest, RewritesText) {
  const Case cases[] = {
      {"tags become one space each", HTMLStrip{}, "<p>Hello</p><p>World</p>", " Hello  World "},
      {"a bracketed run counts as a tag", HTMLStrip{}, "a < b > c", "a   c"},
      {"lone angle bracket stays", HTMLStrip{}, "1 < 2", "1 < 2"},
      {"empty brackets stay", HTMLStrip{}, "x <> y", "x <> y"},
      {"tag across a line break", HTMLStrip{}, "<a\nhref=x>link</a>", " link "},
      {"entities", HTMLStrip{}, "Tom &amp; Jerry &quot;x&quot; &#39;y&apos;&nbsp;z", "Tom & Jerry \"x\" 'y' z"},
      {"entities chain in table order", HTMLStrip{}, "&amp;lt;", "<"},
      {"other entities stay", HTMLStrip{}, "&AMP; &#34; &eacute;", "&AMP; &#34; &eacute;"},
      {"encoded tags decoded after stripping", HTMLStrip{}, "&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"script contents stay", HTMLStrip{}, "<script>x()</script>", " x() "},
      {"non-ascii between tags", HTMLStrip{}, "<i>ΟΔΟΣ</i>日本", " ΟΔΟΣ 日本"},
      {"longer key first", Mapping{{{"ab", "X"}, {"a", "Y"}}}, "aab", "YX"},
      {"replacements chain", Mapping{{{"bb", "c"}, {"a", "b"}}}, "abb", "bc"},
      {"empty map", Mapping{}, "anything", "anything"},
      {"empty key", Mapping{{{"", "-"}}}, "ab", "-a-b-"},
      {"empty key counts characters", Mapping{{{"", "-"}}}, "é日", "-é-日-"},
      {"inserted text not searched again", Mapping{{{"a", "aa"}}}, "aba", "aabaa"},
      {"multi-byte keys", Mapping{{{"ß", "ss"}, {"&", " and "}}}, "Straße & Co", "Strasse  and  Co"},
      {"swap groups", PatternReplace{"(\\d+)-(\\d+)", "$2/$1"}, "10-20 and 3-4", "20/10 and 4/3"},
      {"no replacement deletes", PatternReplace{"\\d", ""}, "a1b22c", "abc"},
      {"braced and named groups", PatternReplace{"(?P<y>\\d{4})-(\\d\\d)", "${2}a $y $$ $9 $"},
       "2024-05", "05a 2024 $  $"},
      {"name runs over letters and digits", PatternReplace{"(a)", "$1a|${1}a"}, "a", "|aa"},
      {"unicode digits", PatternReplace{"\\d+", "#"}, "x٣٤y", "x#y"},
      {"empty matches", PatternReplace{"x*", "-"}, "abc", "-a-b-c-"},
      {"empty match after a match", PatternReplace{"a*", "-"}, "baaac", "-b-c-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = c.filter.filter(c.input);
    ASSERT_TRUE(out.has_value()) << out.error().display();
    EXPECT_EQ(*out, c.expected);
  }
}

TEST(CharFilterTest, MappingOrder) {
  const std::map<std::string, std::string> mapping = {{"b", "1"}, {"", "2"}, {"abc", "3"}, {"a", "4"}, {"zz", "5"}};
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"abc", "3"}, {"zz", "5"}, {"a", "4"}, {"b", "1"}, {"", "2"}};
  EXPECT_EQ(mapping_longest_first(mapping), expected);
}

TEST(CharFilterTest, InvalidPatternFailsValidationAndEveryFilter) {
  const CharFilter filter(PatternReplace{"(", "x"});
  auto valid = filter.validate();
  ASSERT_FALSE(valid.has_value());
  EXPECT_EQ(valid.error().kind, error::AnalysisErrorKind::InvalidRegex);
  EXPECT_EQ(valid.error().component, "pattern-replace character filter");
  EXPECT_EQ(valid.error().pattern, "(");
  const std::string prefix = "invalid pattern-replace character filter regular expression `(`: ";
  EXPECT_EQ(valid.error().display().substr(0, prefix.size()), prefix);
  EXPECT_GT(valid.error().display().size(), prefix.size());
  for (int i = 0; i < 2; ++i) {
    auto out = filter.filter("text");
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), valid.error());
  }
  EXPECT_TRUE(CharFilter(HTMLStrip{}).validate().has_value());
  EXPECT_TRUE(CharFilter(Mapping{{{"", ""}}}).validate().has_value());
}

TEST(CharFilterTest, JsonForms) {
  const std::pair<CharFilter, const char*> forms[] = {
      {HTMLStrip{}, R"({"type":"h_t_m_l_strip"})"},
      {Mapping{{{"colour", "color"}, {"&", " and "}}}, R"({"type":"mapping","mapping":{"&":" and ","colour":"color"}})"},
      {PatternReplace{"(\\d+)-(\\d+)", "$2/$1"}, R"j({"type":"pattern_replace","pattern":"(\\d+)-(\\d+)","replacement":"$2/$1"})j"},
      {PatternReplace{"a", ""}, R"({"type":"pattern_replace","pattern":"a","replacement":""})"},
  };
  for (const auto& [filter, text] : forms) {
    EXPECT_EQ(zoq_core::json::to_json(filter), text);
    auto back = zoq_core::json::from_json<CharFilter>(text);
    ASSERT_TRUE(back.has_value()) << back.error().display();
    EXPECT_EQ(*back, filter);
  }
  const std::pair<const char*, CharFilter> reads[] = {
      {R"({"type":"h_t_m_l_strip","note":1})", HTMLStrip{}},
      {R"({"pattern":"\\d","type":"pattern_replace"})", PatternReplace{"\\d", ""}},
      {R"({"type":"mapping","mapping":{"a":"1","a":"2"}})", Mapping{{{"a", "2"}}}},
  };
  for (const auto& [text, filter] : reads) {
    auto read = zoq_core::json::from_json<CharFilter>(text);
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().display();
    EXPECT_EQ(*read, filter) << text;
  }
}

TEST(CharFilterTest, JsonErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"html_strip"})",
       "unknown variant `html_strip`, expected one of `h_t_m_l_strip`, `mapping`, `pattern_replace`"},
      {R"({"type":"pattern_replace"})", "missing field `pattern`"},
      {R"({"pattern":"a"})", "missing field `type`"},
      {R"({"type":"mapping"})", "missing field `mapping`"},
      {R"({"type":"pattern_replace","pattern":5})", "invalid type: integer `5`, expected a string"},
      {R"({"type":"mapping","mapping":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"pattern_replace","pattern":"a","pattern":"b"})", "duplicate field `pattern`"},
      {R"(["h_t_m_l_strip"])", "invalid type: sequence, expected internally tagged enum CharFilter"},
  };
  for (const auto& [text, prefix] : cases) {
    SCOPED_TRACE(text);
    auto read = zoq_core::json::from_json<CharFilter>(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message.substr(0, std::string_view(prefix).size()), prefix) << read.error().message;
  }
}

}  // namespace
}  // namespace zoq_analysis::char_filter
