#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "synonym_fixture.h"
#include "zoq-analysis/token_filter.h"

namespace zoq_analysis::token_filter {
namespace {

using Rules = SynonymRules;

TEST(SynonymFileTest, BodyForms) {
  struct Case {
    const char* name;
    const char* body;
    Rules expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"comments and blank lines", "# a, b\n\n   # note\n \t \r\n", {}},
      {"equivalence and mapping",
       "couch, sofa, settee\nny => new york, nyc\n",
       {{"couch", {"sofa", "settee"}},
        {"sofa", {"couch", "settee"}},
        {"settee", {"couch", "sofa"}},
        {"ny", {"new york", "nyc"}}}},
      {"crlf line ends", "a, b\r\nc => d\r\n", {{"a", {"b"}}, {"b", {"a"}}, {"c", {"d"}}}},
      {"only the first arrow splits", "a => b => c", {{"a", {"b => c"}}}},
      {"mapping without right side", "a =>", {{"a", {}}}},
      {"mapping without left side", "=> b", {}},
      {"empty pieces dropped", "a,,b", {{"a", {"b"}}, {"b", {"a"}}}},
      {"single term", "a\na,\n", {}},
      {"repeated term leads to itself", "a, b, a", {{"a", {"b", "a"}}, {"b", {"a"}}}},
      {"no trailing comments", "a, b # c", {{"a", {"b # c"}}, {"b # c", {"a"}}}},
      {"lines accumulate without duplicates", "x => y\nx => z, y", {{"x", {"y", "z"}}}},
      {"case kept", "NY => New York", {{"NY", {"New York"}}}},
      {"byte-order mark stays in the first term", "\xEF\xBB\xBF# a, b\n",
       {{"\xEF\xBB\xBF# a", {"b"}}, {"b", {"\xEF\xBB\xBF# a"}}}},
      {"unicode white space trimmed", "\u3000über,\u00a0uber\u3000", {{"über", {"uber"}}, {"uber", {"über"}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_synonym_body(c.body), c.expected) << c.name;
  }
}

TEST(SynonymFileTest, ReadsFileAtEveryUse) {
  SynonymFixture dir;
  const std::string path = dir.write("syn.txt", "quick, fast\n");
  auto rules = TokenFilter::parse_synonym_file(path);
  ASSERT_TRUE(rules.has_value()) << rules.error().display();
  EXPECT_EQ(*rules, (Rules{{"fast", {"quick"}}, {"quick", {"fast"}}}));

  const TokenFilter filter(Synonym{{}, path});
  auto tokens = filter.filter({"quick"});
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(*tokens, (std::vector<std::string>{"quick", "fast"}));
  // An edit takes effect at the next use.
  dir.write("syn.txt", "quick => speedy\n");
  tokens = filter.filter({"quick"});
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(*tokens, (std::vector<std::string>{"quick", "speedy"}));
}

TEST(SynonymFileTest, ReadErrors) {
  SynonymFixture dir;
  const std::string missing = (dir.path() / "missing.txt").string();
  auto r = read_synonym_file(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, SynonymFileErrorKind::NotFound);
  EXPECT_EQ(r.error().display(), "synonym file not found: " + missing);
  EXPECT_EQ(r.error().cause(), nullptr);

  const std::string folder = (dir.path() / "folder").string();
  std::filesystem::create_directory(folder);
  const std::string bad_utf8 = dir.write("bad.txt", "a, b\n\xff\xfe\n");
  for (const std::string& path : {folder, bad_utf8}) {
    auto e = TokenFilter::parse_synonym_file(path);
    ASSERT_FALSE(e.has_value()) << path;
    EXPECT_EQ(e.error().kind, SynonymFileErrorKind::Io);
    const std::string prefix = "failed to read synonym file `" + path + "`: ";
    EXPECT_EQ(e.error().display().substr(0, prefix.size()), prefix);
    EXPECT_GT(e.error().display().size(), prefix.size());
    ASSERT_NE(e.error().cause(), nullptr);
    EXPECT_EQ(e.error().cause()->text, e.error().source);
  }
}

}  // namespace
}  // namespace zoq_analysis::token_filter
