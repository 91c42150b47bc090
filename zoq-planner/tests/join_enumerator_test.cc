#include "zoq-planner/join_enumerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zoq_planner::join_enumerator {
namespace {

using cost_model::OperatorKind;
using join_graph::JoinGraphErrorKind;

JoinGraph graph_of(const std::vector<double>& cards, const std::vector<std::tuple<std::size_t, std::size_t, double>>& edges) {
  JoinGraph g;
  for (std::size_t i = 0; i < cards.size(); ++i) EXPECT_TRUE(g.add_relation("r" + std::to_string(i), cards[i]));
  for (auto [a, b, s] : edges) EXPECT_TRUE(g.add_edge(a, b, s));
  return g;
}

bool connected(const JoinGraph& g, RelationSet s) {
  if (s == 0) return false;
  RelationSet reached = s & (~s + 1);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& e : g.edges()) {
      if ((e.left & reached) && (e.right & s) && !(e.right & reached)) reached |= e.right, grew = true;
      if ((e.right & reached) && (e.left & s) && !(e.left & reached)) reached |= e.left, grew = true;
    }
  }
  return reached == s;
}

// Every (left, right) split of a connected set into connected halves with an edge between,
// the lowest relation on the left, found by trying all subsets.
std::map<std::pair<RelationSet, RelationSet>, int> brute_force(const JoinGraph& g) {
  std::map<std::pair<RelationSet, RelationSet>, int> out;
  const RelationSet all = (RelationSet{1} << g.size()) - 1;
  for (RelationSet s = 1; s <= all; ++s) {
    if (!connected(g, s) || (s & (s - 1)) == 0) continue;
    const RelationSet low = s & (~s + 1);
    for (RelationSet s1 = (s - 1) & s; s1 != 0; s1 = (s1 - 1) & s) {
      const RelationSet s2 = s & ~s1;
      if (!(s1 & low) || !connected(g, s1) || !connected(g, s2) || g.edges_between(s1, s2).empty()) continue;
      out[{s1, s2}] = 1;
    }
  }
  return out;
}

struct Shape {
  const char* name;
  std::size_t n;
  std::vector<std::pair<std::size_t, std::size_t>> edges;
};

std::vector<Shape> shapes() {
  std::vector<Shape> out;
  for (std::size_t n : {2u, 4u, 7u}) {
    Shape chain{"chain", n, {}}, star{"star", n, {}}, cycle{"cycle", n, {}}, clique{"clique", n, {}};
    for (std::size_t i = 0; i + 1 < n; ++i) chain.edges.emplace_back(i, i + 1);
    for (std::size_t i = 1; i < n; ++i) star.edges.emplace_back(n / 2, i == n / 2 ? 0 : i);
    cycle.edges = chain.edges;
    if (n > 2) cycle.edges.emplace_back(n - 1, 0);
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) clique.edges.emplace_back(j, i);
    out.push_back(chain);
    out.push_back(star);
    out.push_back(cycle);
    out.push_back(clique);
  }
  return out;
}

TEST(EnumerateCsgCmpPairs, EachConnectedPairExactlyOnce) {
  for (const auto& shape : shapes()) {
    JoinGraph g;
    for (std::size_t i = 0; i < shape.n; ++i) ASSERT_TRUE(g.add_relation("r" + std::to_string(i), 10));
    for (auto [a, b] : shape.edges) ASSERT_TRUE(g.add_edge(a, b, 0.5));
    std::map<std::pair<RelationSet, RelationSet>, int> seen;
    enumerate_csg_cmp_pairs(g, [&](RelationSet l, RelationSet r, RelationSet set) {
      EXPECT_EQ(l | r, set);
      ++seen[{l, r}];
    });
    EXPECT_EQ(seen, brute_force(g)) << shape.name << " of " << shape.n;
  }
}

TEST(DPccp, KnownPlansWithTheirCosts) {
  // Chain A-B-C is a star with hub B: (B join A) join C; (B join C) join A ties and is later.
  JoinGraph g = graph_of({1000, 10, 1000}, {{0, 1, 0.01}, {1, 2, 0.01}});
  auto plan = DPccp(g).optimize();
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->cardinality, 1000);
  EXPECT_EQ(plan->cost, 4120);
  const JoinPlan& inner = **plan->left;
  EXPECT_EQ(inner.relations, 0b011u);
  EXPECT_EQ((*inner.left)->relations, 0b010u);
  EXPECT_EQ(inner.cardinality, 100);
  EXPECT_EQ(inner.cost, 2020);
  EXPECT_EQ((*plan->right)->relations, 0b100u);
  EXPECT_EQ(plan->strategy, OperatorKind::HashJoinInner);

  // A chain of four without a hub: (A join B) join (C join D).
  JoinGraph chain = graph_of({100, 1000, 10, 500}, {{0, 1, 0.01}, {1, 2, 0.1}, {2, 3, 0.002}});
  auto p4 = DPccp(chain).optimize();
  ASSERT_TRUE(p4);
  EXPECT_EQ((*p4->left)->relations, 0b0011u);
  EXPECT_EQ((*p4->right)->relations, 0b1100u);
  EXPECT_DOUBLE_EQ(p4->cardinality, 1000);
  EXPECT_DOUBLE_EQ(p4->cost, 4230);
}

TEST(DPccp, CrossProductsAndSmallGraphs) {
  struct Case {
    std::vector<double> cards;
    double cardinality, cost;
    RelationSet left;
  };
  for (const Case& c : {Case{{5, 3}, 15, 23, 0b10}, Case{{4, 4}, 16, 24, 0b01}}) {
    auto plan = DPccp(graph_of(c.cards, {})).optimize();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->cardinality, c.cardinality);
    EXPECT_EQ(plan->cost, c.cost);
    EXPECT_EQ((*plan->left)->relations, c.left);
    EXPECT_EQ(plan->strategy, OperatorKind::CrossJoin);
  }
  auto one = DPccp(graph_of({0}, {})).optimize();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->cardinality, 0);
  EXPECT_EQ(one->cost, 0);
  EXPECT_FALSE(one->strategy);
  EXPECT_FALSE(DPccp(JoinGraph{}).optimize());

  // Two chains: one cross product, the smaller component on the left.
  auto two = DPccp(graph_of({100, 100, 5, 5}, {{0, 1, 0.5}, {2, 3, 0.5}})).optimize();
  ASSERT_TRUE(two);
  EXPECT_EQ(two->strategy, OperatorKind::CrossJoin);
  EXPECT_EQ((*two->left)->relations, 0b1100u);
  EXPECT_EQ((*two->right)->relations, 0b0011u);
  EXPECT_EQ((*two->left)->strategy, OperatorKind::HashJoinInner);
}

TEST(DPccp, TriangleKeepsLowestRelationLeft) {
  auto plan = DPccp(graph_of({10, 20, 30}, {{0, 1, 0.1}, {1, 2, 0.1}, {0, 2, 0.1}})).optimize();
  ASSERT_TRUE(plan);
  std::function<void(const JoinPlan&)> check = [&](const JoinPlan& p) {
    if (!p.left) return;
    const RelationSet low = p.relations & (~p.relations + 1);
    EXPECT_TRUE((*p.left)->relations & low);
    check(**p.left);
    check(**p.right);
  };
  check(*plan);
  EXPECT_EQ(plan->relations, 0b111u);
}

TEST(DPccp, ExactUpToSixteenGreedyBeyond) {
  for (std::size_t n : {16u, 17u, 20u}) {
    std::vector<double> cards;
    std::vector<std::tuple<std::size_t, std::size_t, double>> edges;
    for (std::size_t i = 0; i < n; ++i) cards.push_back(10.0 * static_cast<double>(i + 1));
    for (std::size_t i = 0; i + 1 < n; ++i) edges.emplace_back(i, i + 1, 0.1);
    JoinGraph g = graph_of(cards, edges);
    auto plan = DPccp(g).optimize();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->relations, (RelationSet{1} << n) - 1);
    std::function<void(const JoinPlan&)> no_cross = [&](const JoinPlan& p) {
      if (!p.left) return;
      EXPECT_EQ(p.strategy, OperatorKind::HashJoinInner);
      no_cross(**p.left);
      no_cross(**p.right);
    };
    no_cross(*plan);
  }
}

TEST(JoinGraph, RefusesInvalidInput) {
  JoinGraph g;
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(g.add_relation("t" + std::to_string(i), 1));
  auto full = g.add_relation("extra", 1);
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().kind, JoinGraphErrorKind::TooManyRelations);
  EXPECT_EQ(full.error().display(), "JoinGraph supports at most 64 relations; cannot add `extra` at index 64");

  struct Case {
    double value;
    std::string text;
  };
  JoinGraph h;
  for (const Case& c : {Case{std::nan(""), "NaN"}, Case{INFINITY, "inf"}, Case{-1, "-1"}}) {
    auto st = h.add_relation("a", c.value);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(),
              "relation `a` has invalid cardinality estimate " + c.text + "; expected a finite non-negative value");
  }
  EXPECT_TRUE(h.add_relation("z", -0.0));
  ASSERT_TRUE(h.add_relation("b", 2));
  ASSERT_TRUE(h.add_relation("c", 2));
  for (const Case& c : {Case{1.5, "1.5"}, Case{std::nan(""), "NaN"}}) {
    auto st = h.add_edge(0, 1, c.value);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "join selectivity must be finite and between 0 and 1, got " + c.text);
  }
  EXPECT_TRUE(h.add_edge(0, 1, 1));
  EXPECT_TRUE(h.add_edge(0, 1, 0));
  auto range = h.add_edge(5, 1, 0.5);
  ASSERT_FALSE(range);
  EXPECT_EQ(range.error().display(), "join edge references relation index 5, but the graph contains 3 relations");
  EXPECT_EQ(h.neighbors(0), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(h.neighbors(9).empty());
}

TEST(PlainDecimal, Forms) {
  for (auto [v, text] : std::vector<std::pair<double, std::string>>{
           {0.005, "0.005"}, {1e20, "100000000000000000000"}, {2, "2"}, {-0.25, "-0.25"}, {1.5e-7, "0.00000015"}}) {
    EXPECT_EQ(join_graph::plain_decimal(v), text);
  }
}

}  // namespace
}  // namespace zoq_planner::join_enumerator
