#include <gtest/gtest.h>

#include "plan_support.h"
#include "zoq-planner/optimizer/access_path.h"
#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/optimizer/scalar.h"

namespace zoq_planner::testing {
namespace {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using optimizer::api::OptimizerOptions;
using zoq_core::debug_text::to_debug_string;
using S = ScalarExpr;

S c(const char* n) { return S::Column{n}; }
S b(bool v) { return S::Literal{Value::boolean(v)}; }
S null() { return S::Literal{Value::null()}; }
S and_(std::vector<S> v) { return S::And{std::move(v)}; }
S or_(std::vector<S> v) { return S::Or{std::move(v)}; }
S not_(S e) { return S::Not{std::move(e)}; }
S knn(const char* field, const char* vec, Value threshold) {
  S::Func f;
  f.name = "knn_match";
  f.args = {S::Literal{Value::str(field)}, c(vec), S::Literal{std::move(threshold)}};
  return f;
}
S gt(S l, S r) { return S::Binary{zoq_sql::ast::expressions::BinaryOp::Greater, std::move(l), std::move(r)}; }

TEST(ScalarOptimization, BooleanRules) {
  OptimizerOptions on;
  struct Case {
    S in, out;
  };
  std::vector<Case> cases = {
      {not_(b(true)), b(false)},
      {not_(not_(c("a"))), c("a")},
      {not_(null()), not_(null())},
      {and_({c("a"), b(true)}), c("a")},
      {and_({c("a"), b(false)}), b(false)},
      {and_({b(true), b(true)}), b(true)},
      {or_({c("a"), b(false)}), c("a")},
      {or_({c("a"), b(true)}), b(true)},
      {or_({b(false), b(false)}), b(false)},
      {and_({and_({c("a"), c("b")}), c("c")}), and_({c("a"), c("b"), c("c")})},
      {and_({or_({c("a"), c("b")}), c("c")}), and_({or_({c("a"), c("b")}), c("c")})},
      {and_({c("a"), null()}), and_({c("a"), null()})},
  };
  for (auto& k : cases) {
    EXPECT_EQ(to_debug_string(optimizer::scalar::optimize_scalar(k.in, on)), to_debug_string(k.out)) << to_debug_string(k.in);
  }
  OptimizerOptions off;
  off.simplify_boolean_logic = false;
  EXPECT_EQ(optimizer::scalar::optimize_scalar(not_(b(true)), off), not_(b(true)));
}

TEST(ScalarOptimization, VectorThresholds) {
  using optimizer::scalar::merge_vector_thresholds;
  struct Case {
    S in, out;
  };
  std::vector<Case> cases = {
      {and_({knn("emb", "qa", Value::floating(0.5)), gt(c("x"), c("y")), knn("emb", "qb", Value::floating(0.8))}),
       and_({gt(c("x"), c("y")), knn("emb", "qa", Value::floating(0.8))})},
      {and_({knn("emb", "qa", Value::floating(0.5)), knn("emb", "qb", Value::floating(0.7))}),
       knn("emb", "qa", Value::floating(0.7))},
      {and_({knn("b", "v", Value::floating(0.1)), c("z"), knn("a", "v", Value::floating(0.2))}),
       and_({c("z"), knn("a", "v", Value::floating(0.2)), knn("b", "v", Value::floating(0.1))})},
      // Two different vectors' neighbour counts are not thresholds and both stay.
      {and_({knn("emb", "v", Value::integer(10)), knn("emb", "w", Value::integer(5))}),
       and_({knn("emb", "v", Value::integer(10)), knn("emb", "w", Value::integer(5))})},
      {not_(and_({knn("e", "v", Value::floating(0.2)), knn("e", "v", Value::floating(0.4))})),
       not_(knn("e", "v", Value::floating(0.4)))},
  };
  for (auto& k : cases) EXPECT_EQ(to_debug_string(merge_vector_thresholds(k.in)), to_debug_string(k.out));
}

QueryBlockPlan block(std::optional<SourcePlan> from, std::optional<S> where) {
  QueryBlockPlan q;
  q.from = std::move(from);
  q.where = std::move(where);
  return q;
}

S fn(const char* name, std::vector<S> args) {
  S::Func f;
  f.name = name;
  f.args = std::move(args);
  return f;
}

TEST(AccessPath, Choice) {
  using optimizer::access_path::choose_access_path;
  const SourcePlan t = SourcePlan::Table{"t", std::nullopt};
  const S match = fn("TEXT_MATCH", {c("body"), S::Literal{Value::str("x")}});
  auto scored = [&](bool desc, const char* score) {
    QueryBlockPlan q = block(t, match);
    q.limit = S::Literal{Value::integer(10)};
    q.order_by.push_back(OrderPlan{c(score), desc, std::nullopt});
    return q;
  };
  EXPECT_EQ(choose_access_path(block(t, std::nullopt)), AccessPathPlan(AccessPathPlan::Row{}));
  EXPECT_EQ(choose_access_path(scored(true, "_score")), AccessPathPlan(AccessPathPlan::OperatorTree{true}));
  EXPECT_EQ(choose_access_path(scored(false, "_score")), AccessPathPlan(AccessPathPlan::OperatorTree{false}));
  EXPECT_EQ(choose_access_path(scored(true, "_SCORE")), AccessPathPlan(AccessPathPlan::OperatorTree{false}));
  EXPECT_EQ(choose_access_path(block(t, gt(fn("upper", {c("n")}), c("m")))), AccessPathPlan(AccessPathPlan::Row{}));
  EXPECT_EQ(choose_access_path(block(t, and_({gt(fn("upper", {c("n")}), c("m")), match}))),
            AccessPathPlan(AccessPathPlan::Hybrid{}));
  EXPECT_FALSE(optimizer::access_path::operator_compatible(and_({})));

  S conj = and_({gt(fn("upper", {c("a")}), c("x")), gt(c("b"), c("y")), match, gt(fn("lower", {c("d")}), c("z"))});
  optimizer::access_path::prioritize_access_predicates(conj);
  const auto& ops = std::get<S::And>(conj.node).operands;
  EXPECT_EQ(ops[0], gt(c("b"), c("y")));
  EXPECT_EQ(ops[1], match);
  EXPECT_EQ(ops[2], gt(fn("upper", {c("a")}), c("x")));
}

class Stats final : public optimizer::api::SourceStatistics {
 public:
  std::optional<optimizer::api::RelationStatistics> relation_statistics(std::string_view table) const override {
    if (table == "big") return optimizer::api::RelationStatistics{1000000, {}};
    if (table == "small") return optimizer::api::RelationStatistics{10, {}};
    return std::nullopt;
  }
};

TEST(JoinReordering, CommaJoinBecomesHashJoin) {
  // SELECT * FROM big AS a, small AS b WHERE a.id = b.aid AND a.x > 1
  ast::SelectStmt s = select({Expr::Star{}});
  s.from = join(table("big", "a"), table("small", "b"), ast::JoinKind::Cross, std::nullopt);
  s.where = Expr::And{{eq(qcol("a", "id"), qcol("b", "aid")),
                       binary(ast::expressions::BinaryOp::Greater, qcol("a", "x"), lit(1))}};
  const optimizer::api::NoRegisteredAggregates none;
  UnifiedPlan plan = UnifiedPlan::lower_with(ast::Statement(ast::Box<ast::SelectStmt>(std::move(s))), none);
  auto out = optimizer::api::optimize_with_aggregates_and_statistics(std::move(plan), OptimizerOptions{}, none, Stats{});
  ASSERT_TRUE(out);
  QueryPlan& q = *std::get<UnifiedPlan::Query>(out->node).plan;
  QueryBlockPlan& blk = std::get<RelationalPlan::QueryBlock>(q.root.node).block;
  const auto& j = std::get<SourcePlan::Join>(blk.from->node);
  EXPECT_EQ(j.kind, ast::JoinKind::Inner);
  EXPECT_EQ(j.strategy, JoinExecutionStrategy::Hash);
  // The split keeps the group's first table on the left.
  EXPECT_EQ(std::get<SourcePlan::Table>(j.left->node).name, "big");
  ASSERT_TRUE(j.on);
  EXPECT_EQ(to_debug_string(*j.on), to_debug_string(S(S::Binary{zoq_sql::ast::expressions::BinaryOp::Equal,
                                                                  zoq_execution::scalar::qualified_column("a", "id"),
                                                                  zoq_execution::scalar::qualified_column("b", "aid")})));
  ASSERT_TRUE(blk.where);
  EXPECT_TRUE(std::holds_alternative<S::Binary>(blk.where->node));
}

TEST(JoinReordering, ConjunctsLandOnLowestJoin) {
  // a JOIN b ON a.id = b.aid JOIN c ON b.id = c.bid AND a.x < c.y
  ast::FromClause from = join(join(table("a"), table("b"), ast::JoinKind::Inner, eq(qcol("a", "id"), qcol("b", "aid"))),
                              table("c"), ast::JoinKind::Inner,
                              Expr::And{{eq(qcol("b", "id"), qcol("c", "bid")),
                                         binary(ast::expressions::BinaryOp::Less, qcol("a", "x"), qcol("c", "y"))}});
  ast::SelectStmt s = select({Expr::Star{}});
  s.from = std::move(from);
  const optimizer::api::NoRegisteredAggregates none;
  auto out = optimizer::api::optimize_with_aggregates_and_statistics(
      UnifiedPlan::lower_with(ast::Statement(ast::Box<ast::SelectStmt>(std::move(s))), none), OptimizerOptions{}, none,
      Stats{});
  ASSERT_TRUE(out);
  QueryBlockPlan& blk =
      std::get<RelationalPlan::QueryBlock>(std::get<UnifiedPlan::Query>(out->node).plan->root.node).block;
  const auto& top = std::get<SourcePlan::Join>(blk.from->node);
  EXPECT_EQ(top.strategy, JoinExecutionStrategy::Hash);
  const auto& inner = std::get<SourcePlan::Join>(top.left->node);
  EXPECT_EQ(inner.strategy, JoinExecutionStrategy::Hash);
  ASSERT_TRUE(inner.on);
  ASSERT_TRUE(top.on);
  // The non-equi conjunct sits on the topmost join beside the equi-join that first sees c.
  EXPECT_EQ(std::get<S::And>(top.on->node).operands.size(), 2u);

  // Without reordering the tree keeps its shape and strategies.
  OptimizerOptions keep;
  keep.reorder_joins = false;
  ast::SelectStmt s2 = select({Expr::Star{}});
  s2.from = join(table("a"), table("b"), ast::JoinKind::Inner, eq(qcol("a", "id"), qcol("b", "aid")));
  auto same = optimizer::api::optimize_with_aggregates_and_statistics(
      UnifiedPlan::lower_with(ast::Statement(ast::Box<ast::SelectStmt>(std::move(s2))), none), keep, none, Stats{});
  ASSERT_TRUE(same);
  const auto& kept = std::get<SourcePlan::Join>(
      std::get<RelationalPlan::QueryBlock>(std::get<UnifiedPlan::Query>(same->node).plan->root.node).block.from->node);
  EXPECT_EQ(kept.strategy, JoinExecutionStrategy::Auto);
}

}  // namespace
}  // namespace zoq_planner::testing
