#include <gtest/gtest.h>

#include "plan_support.h"
#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/unified_plan/plan_json.h"

namespace zoq_planner::testing {
namespace {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using zoq_core::debug_text::to_debug_string;
using zoq_core::debug_text::to_debug_string_pretty;
using S = ScalarExpr;
using Op = ast::expressions::BinaryOp;

const optimizer::api::NoRegisteredAggregates kNone;

std::uint64_t index_of(const S& e) { return std::get<S::ScalarSubquery>(e.node).index; }
std::uint64_t index_in(const S& e) {
  // `(SELECT n) > 0`: the subquery on the left.
  return index_of(*std::get<S::Binary>(e.node).lhs);
}
// The literal projected by a subquery entry `SELECT n`.
std::string projected(const QueryPlan& q) {
  return to_debug_string(std::get<RelationalPlan::QueryBlock>(q.root.node).block.projections[0].expr);
}
std::string lit_text(std::int64_t n) { return to_debug_string(S(S::Literal{Value::integer(n)})); }
Expr sub(std::int64_t n) { return subquery(select({lit(n)})); }
Expr positive(Expr e) { return binary(Op::Greater, std::move(e), lit(0)); }

TEST(PlanText, MultiLineForm) {
  ast::SelectStmt s = select({lit(1)});
  s.projections[0].alias = "o\"ne";
  s.from = table("t");
  const QueryPlan q = QueryPlan::lower_with(std::move(s), kNone);
  EXPECT_EQ(to_debug_string_pretty(q),
            "QueryPlan {\n"
            "    ctes: [],\n"
            "    root: QueryBlock(\n"
            "        QueryBlockPlan {\n"
            "            projections: [\n"
            "                ProjectionPlan {\n"
            "                    expr: Literal(\n"
            "                        Int(\n"
            "                            1,\n"
            "                        ),\n"
            "                    ),\n"
            "                    alias: Some(\n"
            "                        \"o\\\"ne\",\n"
            "                    ),\n"
            "                },\n"
            "            ],\n"
            "            from: Some(\n"
            "                Table {\n"
            "                    name: \"t\",\n"
            "                    alias: None,\n"
            "                },\n"
            "            ),\n"
            "            where: None,\n"
            "            compute: Project,\n"
            "            group_by: [],\n"
            "            grouping_sets: [],\n"
            "            having: None,\n"
            "            order_by: [],\n"
            "            limit: None,\n"
            "            offset: None,\n"
            "            distinct: false,\n"
            "            distinct_on: [],\n"
            "            subqueries: [],\n"
            "            access: Row,\n"
            "        },\n"
            "    ),\n"
            "}");
  EXPECT_EQ(to_debug_string_pretty(AccessPathPlan(AccessPathPlan::OperatorTree{false})),
            "OperatorTree {\n    score_limit_pushdown: false,\n}");
}

TEST(Lowering, MergeSubqueriesFollowTheClauseOrder) {
  // MERGE INTO t USING (VALUES ((SELECT 0))) AS v(k) ON t.id = (SELECT 1)
  //   WHEN MATCHED AND (SELECT 2) > 0 THEN DELETE
  //   WHEN MATCHED THEN UPDATE SET a = (SELECT 3)
  //   WHEN NOT MATCHED AND (SELECT 4) > 0 THEN INSERT (a) VALUES ((SELECT 5))
  //   RETURNING (SELECT 6)
  ast::MergeStmt m;
  m.target = "t";
  m.source = ast::FromClause::Values{{{sub(0)}}, std::string("v"), {"k"}};
  m.join_condition = eq(qcol("t", "id"), sub(1));
  m.when_clauses.push_back(ast::MergeWhen::DeleteMatched{positive(sub(2))});
  m.when_clauses.push_back(ast::MergeWhen::UpdateMatched{std::nullopt, {{"a", sub(3)}}});
  m.when_clauses.push_back(ast::MergeWhen::InsertNotMatched{positive(sub(4)), {"a"}, {sub(5)}});
  m.returning.push_back(ast::Projection{sub(6), std::nullopt});
  UnifiedPlan plan = UnifiedPlan::lower_with(ast::Statement(std::move(m)), kNone);
  const MergePlan& mp = *std::get<CommandPlan::Merge>(std::get<UnifiedPlan::Command>(plan.node).plan->node).plan;
  ASSERT_EQ(mp.subqueries.size(), 7u);
  for (std::int64_t i = 0; i < 7; ++i) EXPECT_EQ(projected(mp.subqueries[i]), lit_text(i)) << i;
  EXPECT_EQ(index_of(std::get<SourcePlan::Values>(mp.source->node).rows[0][0]), 0u);
  EXPECT_EQ(index_of(*std::get<S::Binary>(mp.join_condition.node).rhs), 1u);
  ASSERT_EQ(mp.when_clauses.size(), 3u);
  const auto& del = std::get<MergeWhenPlan::DeleteMatched>(mp.when_clauses[0].node);
  ASSERT_TRUE(del.condition);
  EXPECT_EQ(index_in(*del.condition), 2u);
  const auto& upd = std::get<MergeWhenPlan::UpdateMatched>(mp.when_clauses[1].node);
  EXPECT_FALSE(upd.condition);
  EXPECT_EQ(index_of(upd.assignments[0].value), 3u);
  const auto& ins = std::get<MergeWhenPlan::InsertNotMatched>(mp.when_clauses[2].node);
  EXPECT_EQ(index_in(*ins.condition), 4u);
  EXPECT_EQ(ins.columns, std::vector<std::string>{"a"});
  EXPECT_EQ(index_of(ins.values[0]), 5u);
  EXPECT_EQ(index_of(mp.returning[0].expr), 6u);
}

TEST(Lowering, OnConflictSubqueriesFollowTheSourceRows) {
  struct Case {
    const char* name;
    bool query_source;
  };
  for (const Case c : {Case{"VALUES rows", false}, Case{"SELECT source", true}}) {
    SCOPED_TRACE(c.name);
    // INSERT INTO t (a) {VALUES ((SELECT 0)) | SELECT (SELECT 0)}
    //   ON CONFLICT (a) DO UPDATE SET v = (SELECT 1) WHERE (SELECT 2) > 0 RETURNING (SELECT 3)
    ast::InsertStmt insert;
    insert.table = "t";
    insert.columns = {"a"};
    if (c.query_source) {
      insert.select_source = ast::Box<ast::SelectStmt>(select({sub(0)}));
    } else {
      insert.rows = {{sub(0)}};
    }
    ast::OnConflict conflict;
    conflict.conflict_columns = {"a"};
    conflict.action = ast::OnConflictAction::Update{{{"v", sub(1)}}, positive(sub(2))};
    insert.on_conflict = conflict;
    insert.returning.push_back(ast::Projection{sub(3), std::nullopt});
    UnifiedPlan plan = UnifiedPlan::lower_with(ast::Statement(std::move(insert)), kNone);
    const InsertPlan& ip = *std::get<CommandPlan::Insert>(std::get<UnifiedPlan::Command>(plan.node).plan->node).plan;
    const std::uint64_t first = c.query_source ? 0 : 1;  // the index of (SELECT 1)
    ASSERT_EQ(ip.subqueries.size(), 3 + first);
    const auto& update = std::get<ConflictActionPlan::Update>(ip.on_conflict->action.node);
    EXPECT_EQ(index_of(update.assignments[0].value), first);
    EXPECT_EQ(index_in(*update.predicate), first + 1);
    EXPECT_EQ(index_of(ip.returning[0].expr), first + 2);
    for (std::int64_t i = 1; i <= 3; ++i) EXPECT_EQ(projected(ip.subqueries[first + i - 1]), lit_text(i));
    if (c.query_source) {
      // The source query keeps its own subquery.
      const auto& src = std::get<RelationalPlan::QueryBlock>((*ip.source)->root.node).block;
      ASSERT_EQ(src.subqueries.size(), 1u);
      EXPECT_EQ(index_of(src.projections[0].expr), 0u);
    } else {
      EXPECT_EQ(index_of(ip.rows[0][0]), 0u);
    }
  }
}

class NoStatistics final : public optimizer::api::SourceStatistics {
 public:
  std::optional<optimizer::api::RelationStatistics> relation_statistics(std::string_view) const override {
    return std::nullopt;
  }
};

TEST(PlanJson, OptimizedPlanWithScalarSubqueriesRoundTrips) {
  // SELECT (SELECT max(u.v) FROM u) AS m FROM a, b WHERE a.id = b.aid AND a.x > (SELECT 1)
  ast::SelectStmt inner = select({call("max", {qcol("u", "v")})});
  inner.from = table("u");
  ast::SelectStmt s = select({subquery(std::move(inner))});
  s.projections[0].alias = "m";
  s.from = join(table("a"), table("b"), ast::JoinKind::Cross, std::nullopt);
  s.where = Expr::And{{eq(qcol("a", "id"), qcol("b", "aid")), binary(Op::Greater, qcol("a", "x"), sub(1))}};
  auto out = optimizer::api::optimize_with_aggregates_and_statistics(
      UnifiedPlan::lower_with(ast::Statement(ast::Box<ast::SelectStmt>(std::move(s))), kNone),
      optimizer::api::OptimizerOptions{}, kNone, NoStatistics{});
  ASSERT_TRUE(out);
  const QueryPlan& q = *std::get<UnifiedPlan::Query>(out->node).plan;
  auto text = query_plan_to_json(q);
  ASSERT_TRUE(text);
  auto back = query_plan_from_json(*text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, q);
  auto again = query_plan_to_json(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);
  const auto& b = std::get<RelationalPlan::QueryBlock>(back->root.node).block;
  ASSERT_EQ(b.subqueries.size(), 2u);
  EXPECT_EQ(index_of(b.projections[0].expr), 0u);
  EXPECT_EQ(std::get<RelationalPlan::QueryBlock>(b.subqueries[0].root.node).block.compute, ComputePlan::Aggregate);
  ASSERT_TRUE(b.where);
  EXPECT_EQ(index_of(*std::get<S::Binary>(b.where->node).rhs), 1u);
  EXPECT_EQ(projected(b.subqueries[1]), lit_text(1));
  EXPECT_EQ(std::get<SourcePlan::Join>(b.from->node).strategy, JoinExecutionStrategy::Hash);
}

}  // namespace
}  // namespace zoq_planner::testing
