#include "zoq-analysis/analyzer.h"

#include <gtest/gtest.h>

#include "zoq-analysis/registry.h"

namespace zoq_analysis::analyzer {
namespace {

TEST(AnalyzerTest, KeywordKeepsWholeText) {
  auto a = registry::get_analyzer("keyword");
  ASSERT_TRUE(a.has_value());
  auto tokens = a->analyze("New York");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(*tokens, (std::vector<std::string>{"New York"}));
}

}  // namespace
}  // namespace zoq_analysis::analyzer
