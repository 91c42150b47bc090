// Generated trees and statements of every kind go to JSON and back unchanged, print the same debug text in
// both layouts before and after, and copy into equal trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "ast_tree_generator.h"

namespace zoq_sql::ast::testing {
namespace {

template <class T>
void check_round_trip(const T& tree) {
  const std::string json = zoq_core::json::to_json(tree);
  auto back = zoq_core::json::from_json<T>(json);
  ASSERT_TRUE(back) << back.error().display() << "\n" << json;
  EXPECT_EQ(zoq_core::json::to_json(*back), json);
  EXPECT_EQ(debug(*back), debug(tree));
  EXPECT_EQ(debug_pretty(*back), debug_pretty(tree));
  auto parsed = zoq_core::json::parse(json);
  ASSERT_TRUE(parsed);
  auto from_tree = zoq_core::json::from_content<T>(*parsed);
  ASSERT_TRUE(from_tree);
  EXPECT_EQ(zoq_core::json::to_json(*from_tree), json);
  const T copy = tree;
  EXPECT_EQ(zoq_core::json::to_json(copy), json);
  EXPECT_EQ(debug(copy), debug(tree));
  EXPECT_EQ(debug_pretty(copy), debug_pretty(tree));
  auto stored = to_stored_json(tree);
  ASSERT_TRUE(stored) << stored.error().display();
  EXPECT_EQ(*stored, json);
}

TEST(AstRoundTrip, GeneratedTrees) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    Generator g(seed);
    SCOPED_TRACE(seed);
    check_round_trip(g.expr(5));
    check_round_trip(g.select(4));
    check_round_trip(g.from(4));
  }
}

TEST(AstRoundTrip, GeneratedStatements) {
  std::vector<bool> kinds_seen(std::variant_size_v<Statement::Node>);
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    Generator g(seed);
    SCOPED_TRACE(seed);
    const Statement s = g.statement(3);
    kinds_seen[s.node.index()] = true;
    check_round_trip(s);
    check_round_trip(g.statements(3));
  }
  EXPECT_EQ(std::count(kinds_seen.begin(), kinds_seen.end(), false), 0);
}

}  // namespace
}  // namespace zoq_sql::ast::testing
