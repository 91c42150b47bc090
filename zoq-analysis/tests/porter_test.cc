#include "zoq-analysis/porter.h"

#include <gtest/gtest.h>

namespace zoq_analysis::porter {
namespace {

TEST(PorterTest, StemsWords) {
  const std::pair<const char*, const char*> words[] = {
      {"caresses", "caress"},      {"ponies", "poni"},          {"ties", "ti"},
      {"cats", "cat"},             {"feed", "feed"},            {"agreed", "agre"},
      {"plastered", "plaster"},    {"bled", "bled"},            {"motoring", "motor"},
      {"sing", "sing"},            {"conflated", "conflat"},    {"troubled", "troubl"},
      {"sized", "size"},           {"hopping", "hop"},          {"tanned", "tan"},
      {"falling", "fall"},         {"hissing", "hiss"},         {"fizzed", "fizz"},
      {"failing", "fail"},         {"filing", "file"},          {"happy", "happi"},
      {"sky", "sky"},              {"relational", "relat"},     {"conditional", "condit"},
      {"rational", "ration"},      {"hopefulness", "hope"},     {"goodness", "good"},
      {"adoption", "adopt"},       {"generalizations", "gener"}, {"oscillators", "oscil"},
      {"controll", "control"},     {"roll", "roll"},            {"is", "is"},
      {"as", "as"},                {"a", "a"},                  {"ies", "i"},
      {"sses", "ss"},              {"eed", "eed"},              {"ing", "ing"},
      {"yyy", "yyi"},              {"Cats", "Cat"},             {"CATS", "CATS"},
      {"été", "été"},              {"naïve", "naïv"},           {"dying", "dy"},
      {"flies", "fli"},            {"electrical", "electr"},    {"formative", "form"},
      {"running", "run"},          {"dogs", "dog"},             {"probate", "probat"},
      {"rate", "rate"},            {"cease", "ceas"},           {"effective", "effect"},
      {"sensibiliti", "sensibl"},  {"vileli", "vile"},          {"", ""},
  };
  for (const auto& [word, expected] : words) {
    EXPECT_EQ(stem(word), expected) << word;
  }
}

TEST(PorterTest, Measure) {
  const std::pair<const char32_t*, int> cases[] = {
      {U"tree", 0}, {U"by", 0}, {U"trouble", 1}, {U"oats", 1}, {U"troubles", 2}, {U"private", 2}, {U"", 0},
  };
  for (const auto& [word, m] : cases) {
    const std::u32string w(word);
    EXPECT_EQ(measure(w, static_cast<long>(w.size()) - 1), m);
  }
  EXPECT_TRUE(cvc(U"hop", 2));
  EXPECT_FALSE(cvc(U"how", 2));
  EXPECT_FALSE(cvc(U"ho", 1));
  EXPECT_FALSE(vowel_in_stem(U"sky", 1));
  EXPECT_TRUE(vowel_in_stem(U"sky", 2));  // a y after a consonant is a vowel
  EXPECT_TRUE(vowel_in_stem(U"syzygy", 1));
}

}  // namespace
}  // namespace zoq_analysis::porter
