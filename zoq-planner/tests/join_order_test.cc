#include <gtest/gtest.h>

#include <set>

#include "plan_support.h"
#include "zoq-planner/join_order.h"
#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/optimizer/join_reorder.h"

namespace zoq_planner::testing {
namespace {

using join_order::JoinOrderOptimizer;
using join_order::JoinOrderTree;
using join_order::JoinPredicate;
using join_order::JoinRelation;
using unified_plan::model::JoinExecutionStrategy;
using unified_plan::model::SourcePlan;

JoinRelation rel(std::string alias, double rows, std::size_t index,
                 std::map<std::string, std::uint64_t> distinct = {}) {
  JoinRelation r;
  r.alias = std::move(alias);
  r.cardinality = rows;
  r.index = index;
  for (const auto& [col, d] : distinct) {
    cardinality::stats::ColumnStats s;
    s.distinct_count = d;
    r.column_stats[col] = s;
  }
  return r;
}

// The aliases under a tree, and the tree in a compact form: (l ⋈ r), (l × r), alias.
std::string shape(const JoinOrderTree& t) {
  if (const auto* l = std::get_if<JoinOrderTree::Leaf>(&t.node)) return l->relation.alias;
  if (const auto* j = std::get_if<JoinOrderTree::Join>(&t.node)) return "(" + shape(*j->left) + " J " + shape(*j->right) + ")";
  const auto& c = std::get<JoinOrderTree::CrossProduct>(t.node);
  return "(" + shape(*c.left) + " X " + shape(*c.right) + ")";
}

// A chain a – b – c of equal sizes: the more selective pair is joined first, so the tree shows
// which selectivity each pair of distinct counts gave.
TEST(JoinOrderOptimizer, SelectivityFromDistinctCounts) {
  struct Case {
    const char* name;
    std::map<std::string, std::uint64_t> a, b, c;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // a–b: max(50, 200) = 200 → 0.005; b–c: no statistics → 1.
      {"both sides counted", {{"x", 50}}, {{"x", 200}}, {}, "((b J a) J c)"},
      {"other pair counted", {}, {{"y", 200}}, {{"y", 50}}, "((b J c) J a)"},
      // a–b: 0 and 0 → 1; b–c: left 10, right without statistics → 0.1.
      {"zero counts are one", {{"x", 0}}, {{"x", 0}, {"y", 10}}, {}, "((b J c) J a)"},
      // a–b: left without statistics, right 200 → 0.005; b–c: 50 on the left only → 0.02.
      {"right side alone", {}, {{"x", 200}, {"y", 50}}, {}, "((b J a) J c)"},
      // a–b: 20 on the left only → 0.05; b–c: 40 on the right only, left 1 → 0.025.
      {"left side alone", {{"x", 20}}, {}, {{"y", 40}}, "((b J c) J a)"},
  };
  for (const auto& c : cases) {
    std::vector<JoinRelation> rels = {rel("a", 100, 0, c.a), rel("b", 100, 1, c.b), rel("c", 100, 2, c.c)};
    std::vector<JoinPredicate> preds = {{"a", "x", "b", "x"}, {"b", "y", "c", "y"}};
    auto tree = JoinOrderOptimizer{}.optimize(std::move(rels), std::move(preds));
    ASSERT_TRUE(tree) << c.name;
    EXPECT_EQ(shape(*tree), c.expected) << c.name;
  }
}

TEST(JoinOrderOptimizer, TwoPredicatesOnOnePairNameTheSecond) {
  // Each predicate alone gives 1/10; together 1/100, which beats joining b and c (1/50) first.
  std::vector<JoinRelation> rels = {rel("a", 100, 0, {{"x", 10}, {"ya", 10}}), rel("b", 100, 1, {{"z", 50}}),
                                    rel("c", 100, 2, {{"z", 50}})};
  std::vector<JoinPredicate> preds = {{"a", "x", "b", "x"}, {"b", "yb", "a", "ya"}, {"b", "z", "c", "z"}};
  auto tree = JoinOrderOptimizer{}.optimize(std::move(rels), std::move(preds));
  ASSERT_TRUE(tree);
  // b is the hub of this star and leads.
  ASSERT_EQ(shape(*tree), "((b J a) J c)");
  const auto& inner = std::get<JoinOrderTree::Join>(std::get<JoinOrderTree::Join>(tree->node).left->node);
  // The second predicate's columns, the left input's first.
  EXPECT_EQ(inner.condition.left_column, "yb");
  EXPECT_EQ(inner.condition.right_column, "ya");
}

TEST(JoinOrderOptimizer, LoneRelationsAndRefusals) {
  auto run = [](std::vector<JoinRelation> r, std::vector<JoinPredicate> p) {
    return JoinOrderOptimizer{}.optimize(std::move(r), std::move(p));
  };
  auto lone = run({rel("a", 100, 7), rel("b", 100, 8), rel("c", 5, 9)}, {{"a", "x", "b", "x"}});
  ASSERT_TRUE(lone);
  EXPECT_EQ(shape(*lone), "(c X (a J b))");
  const auto& cross = std::get<JoinOrderTree::CrossProduct>(lone->node);
  EXPECT_EQ(std::get<JoinOrderTree::Leaf>(cross.left->node).relation.index, 9u);

  auto one = run({rel("a", 3, 4)}, {{"nope", "x", "gone", "y"}});
  ASSERT_TRUE(one);
  EXPECT_EQ(std::get<JoinOrderTree::Leaf>(one->node).relation.index, 4u);

  struct Refusal {
    std::vector<JoinRelation> rels;
    std::vector<JoinPredicate> preds;
    std::string text;
  };
  const std::vector<Refusal> refusals = {
      {{}, {}, "join-order optimization requires at least one relation"},
      {{rel("a", 1, 0), rel("a", 2, 1)}, {}, "duplicate join relation alias `a`"},
      {{rel("a", 1, 0), rel("b", 2, 1)}, {{"x", "c", "y", "c"}}, "join predicate references unknown relation alias `x`"},
      {{rel("a", 1, 0), rel("b", 2, 1)}, {{"a", "c", "y", "c"}}, "join predicate references unknown relation alias `y`"},
      {{rel("a", -1, 0)}, {}, "relation `a` has invalid cardinality estimate -1; expected a finite non-negative value"},
  };
  for (const auto& r : refusals) {
    auto out = run(r.rels, r.preds);
    ASSERT_FALSE(out) << r.text;
    EXPECT_EQ(out.error().display(), r.text);
  }
}

class Stats final : public optimizer::api::SourceStatistics {
 public:
  std::optional<optimizer::api::RelationStatistics> relation_statistics(std::string_view table) const override {
    if (table == "c") return optimizer::api::RelationStatistics{10, {}};
    return std::nullopt;
  }
};

const optimizer::api::NoRegisteredAggregates kNone;

SourcePlan reordered(ast::FromClause from) {
  ast::SelectStmt s = select({Expr::Star{}});
  s.from = std::move(from);
  auto q = unified_plan::model::QueryPlan::lower_with(std::move(s), kNone);
  auto st = optimizer::join_reorder::reorder_query_joins(q, Stats{});
  EXPECT_TRUE(st);
  return *std::get<unified_plan::model::RelationalPlan::QueryBlock>(q.root.node).block.from;
}

const SourcePlan::Join& join_of(const SourcePlan& s) { return std::get<SourcePlan::Join>(s.node); }
std::string table_name(const SourcePlan& s) { return std::get<SourcePlan::Table>(s.node).name; }

TEST(JoinReordering, InnerGroupsUnderAnOuterJoin) {
  // a LEFT JOIN (b JOIN c ON b.id = c.bid) ON a.id = b.aid: the outer join stays, the inner
  // group is rebuilt (the lower-numbered relation of a connected pair stays on the left).
  const SourcePlan out = reordered(join(table("a"), join(table("b"), table("c"), ast::JoinKind::Inner,
                                                         eq(qcol("b", "id"), qcol("c", "bid"))),
                                        ast::JoinKind::Left, eq(qcol("a", "id"), qcol("b", "aid"))));
  const auto& top = join_of(out);
  EXPECT_EQ(top.kind, ast::JoinKind::Left);
  EXPECT_EQ(top.strategy, JoinExecutionStrategy::Auto);
  EXPECT_EQ(table_name(*top.left), "a");
  const auto& inner = join_of(*top.right);
  EXPECT_EQ(inner.strategy, JoinExecutionStrategy::Hash);
  EXPECT_EQ(table_name(*inner.left), "b");
  EXPECT_TRUE(inner.on.has_value());

  // (a JOIN b ON …) LEFT JOIN (c JOIN d ON …) inside a subquery source that is itself joined:
  // both inner groups are reordered, the outer join and the group holding the subquery are not.
  ast::SelectStmt sub = select({Expr::Star{}});
  sub.from = join(join(table("a"), table("b"), ast::JoinKind::Inner, eq(qcol("a", "id"), qcol("b", "aid"))),
                  join(table("d"), table("c"), ast::JoinKind::Inner, eq(qcol("d", "id"), qcol("c", "did"))),
                  ast::JoinKind::Left, eq(qcol("a", "id"), qcol("d", "aid")));
  const SourcePlan nested = reordered(join(table("e"), ast::FromClause::Subquery{std::move(sub), std::string("s"), {}},
                                           ast::JoinKind::Inner, eq(qcol("e", "id"), qcol("s", "id"))));
  const auto& outer = join_of(nested);
  EXPECT_EQ(outer.strategy, JoinExecutionStrategy::Auto);
  const auto& body = *std::get<SourcePlan::Subquery>(outer.right->node).body;
  const auto& left_join = join_of(*std::get<unified_plan::model::RelationalPlan::QueryBlock>(body.root.node).block.from);
  EXPECT_EQ(left_join.kind, ast::JoinKind::Left);
  EXPECT_EQ(join_of(*left_join.left).strategy, JoinExecutionStrategy::Hash);
  EXPECT_EQ(join_of(*left_join.right).strategy, JoinExecutionStrategy::Hash);
  EXPECT_EQ(table_name(*join_of(*left_join.right).left), "d");
}

}  // namespace
}  // namespace zoq_planner::testing
