#include <gtest/gtest.h>

#include "plan_support.h"
#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/unified_plan/plan_json.h"
#include "zoq-planner/unified_plan/rewrite.h"
#include "zoq-planner/unified_plan/scalar.h"

namespace zoq_planner::testing {
namespace {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using zoq_core::debug_text::to_debug_string;
using S = ScalarExpr;

const optimizer::api::NoRegisteredAggregates kNone;

QueryBlockPlan& block_of(QueryPlan& q) { return std::get<RelationalPlan::QueryBlock>(q.root.node).block; }

TEST(Lowering, ComputeMode) {
  struct Case {
    const char* name;
    ast::SelectStmt select;
    ComputePlan expected;
  };
  ast::SelectStmt having = select({col("a")});
  having.having = binary(ast::expressions::BinaryOp::Greater, col("a"), lit(1));
  Expr::WindowCall rank;
  rank.name = "rank";
  std::vector<Case> cases;
  cases.push_back({"count", select({call("count", {Expr::Star{}})}), ComputePlan::Aggregate});
  cases.push_back({"SUM upper case", select({call("SUM", {col("x")})}), ComputePlan::Aggregate});
  cases.push_back({"having", std::move(having), ComputePlan::Aggregate});
  cases.push_back({"window", select({rank}), ComputePlan::Window});
  cases.push_back({"both", select({call("sum", {col("x")}), rank}), ComputePlan::Aggregate});
  cases.push_back({"host aggregate", select({call("my_agg", {col("x")})}), ComputePlan::Aggregate});
  cases.push_back({"plain", select({lit(1)}), ComputePlan::Project});
  const Aggregates host({"my_agg"});
  for (auto& c : cases) {
    QueryPlan q = QueryPlan::lower_with(c.select, host);
    EXPECT_EQ(block_of(q).compute, c.expected) << c.name;
  }
  QueryPlan unknown = QueryPlan::lower_with(select({call("my_agg", {col("x")})}), kNone);
  EXPECT_EQ(block_of(unknown).compute, ComputePlan::Project);
  EXPECT_TRUE(unified_plan::scalar::is_builtin_aggregate("Stddev_Samp"));
  EXPECT_TRUE(unified_plan::scalar::is_builtin_aggregate("JSONB_OBJECT_AGG"));
  EXPECT_FALSE(unified_plan::scalar::is_builtin_aggregate(""));
  EXPECT_FALSE(unified_plan::scalar::is_builtin_aggregate("counts"));
}

TEST(Lowering, SubqueryIndexesFollowLoweringOrder) {
  // SELECT (SELECT 1) + (SELECT 2) FROM t WHERE a IN (SELECT b FROM u) ORDER BY (SELECT 3)
  ast::SelectStmt s = select({binary(ast::expressions::BinaryOp::Add, subquery(select({lit(1)})), subquery(select({lit(2)})))});
  s.from = table("t");
  s.where = Expr::InSubquery{col("a"), select({col("b")}), false};
  s.order_by.push_back(ast::OrderBy{subquery(select({lit(3)})), false, std::nullopt});
  QueryPlan q = QueryPlan::lower_with(std::move(s), kNone);
  QueryBlockPlan& b = block_of(q);
  ASSERT_EQ(b.subqueries.size(), 4u);
  const auto& add = std::get<S::Binary>(b.projections[0].expr.node);
  EXPECT_EQ(std::get<S::ScalarSubquery>(add.lhs->node).index, 0u);
  EXPECT_EQ(std::get<S::ScalarSubquery>(add.rhs->node).index, 1u);
  EXPECT_EQ(std::get<S::InSubquery>(b.where->node).subquery, 2u);
  EXPECT_EQ(std::get<S::ScalarSubquery>(b.order_by[0].expr.node).index, 3u);
  EXPECT_EQ(block_of(b.subqueries[3]).projections[0].expr, S(S::Literal{Value::integer(3)}));
  EXPECT_EQ(b.access, AccessPathPlan(AccessPathPlan::Row{}));
}

TEST(Lowering, SetOperationWithoutExplicitLeft) {
  ast::SelectStmt s = select({col("a")});
  s.from = table("t");
  ast::CTE cte;
  cte.name = "w";
  cte.query = select({lit(1)});
  s.with.push_back(cte);
  ast::SetOp op;
  op.kind = ast::SetOpKind::Union;
  op.right = select({col("b")});
  op.combined_order_by.push_back(ast::OrderBy{subquery(select({lit(9)})), true, std::nullopt});
  op.combined_limit = lit(5);
  s.set_op = ast::Box<ast::SetOp>(std::move(op));
  QueryPlan q = QueryPlan::lower_with(std::move(s), kNone);
  ASSERT_EQ(q.ctes.size(), 1u);
  const auto& set = std::get<RelationalPlan::SetOp>(q.root.node);
  EXPECT_TRUE(set.left->ctes.empty());
  EXPECT_EQ(std::get<RelationalPlan::QueryBlock>(set.left->root.node).block.from,
            std::optional<SourcePlan>(SourcePlan::Table{"t", std::nullopt}));
  ASSERT_EQ(set.subqueries.size(), 1u);
  EXPECT_EQ(std::get<S::ScalarSubquery>(set.order_by[0].expr.node).index, 0u);
  EXPECT_TRUE(set.limit.has_value());
}

TEST(PlanModel, CollectTablesAndExpressions) {
  // a JOIN (b JOIN c) JOIN (SELECT ... FROM d) AS s
  ast::FromClause sub = ast::FromClause::Subquery{[] {
    auto s = select({lit(1)});
    s.from = table("d");
    return s;
  }(), std::string("s"), {}};
  ast::FromClause from = join(join(table("a"), join(table("b"), table("c"), ast::JoinKind::Inner, eq(col("x"), lit(1))),
                                   ast::JoinKind::Inner, std::nullopt),
                              std::move(sub), ast::JoinKind::Left, eq(col("y"), lit(2)));
  SubqueryList subs;
  SourcePlan plan = SourcePlan::lower_with(std::move(from), kNone, subs);
  std::vector<TableRef> tables;
  plan.collect_tables(tables);
  ASSERT_EQ(tables.size(), 3u);
  EXPECT_EQ(tables[0].first, "a");
  EXPECT_EQ(tables[2].first, "c");
  std::vector<const ScalarExpr*> exprs;
  plan.push_expressions(exprs);
  ASSERT_EQ(exprs.size(), 2u);
  EXPECT_EQ(to_debug_string(*exprs[0]), to_debug_string(S(S::Binary{zoq_sql::ast::expressions::BinaryOp::Equal, S(S::Column{"x"}),
                                                                      S(S::Literal{Value::integer(1)})})));
  const auto& top = std::get<SourcePlan::Join>(plan.node);
  EXPECT_EQ(top.strategy, JoinExecutionStrategy::Auto);

  SourcePlan copy = plan;
  std::get<SourcePlan::Join>(copy.node).kind = zoq_sql::ast::JoinKind::Inner;
  EXPECT_EQ(top.kind, zoq_sql::ast::JoinKind::Left);
}

TEST(PlanText, SingleLineForm) {
  ast::SelectStmt s = select({col("a")});
  s.projections[0].alias = "x\"y";
  s.from = table("t");
  QueryPlan q = QueryPlan::lower_with(std::move(s), kNone);
  EXPECT_EQ(to_debug_string(q),
            "QueryPlan { ctes: [], root: QueryBlock(QueryBlockPlan { projections: [ProjectionPlan { expr: Column(\"a\"), "
            "alias: Some(\"x\\\"y\") }], from: Some(Table { name: \"t\", alias: None }), where: None, compute: Project, "
            "group_by: [], grouping_sets: [], having: None, order_by: [], limit: None, offset: None, distinct: false, "
            "distinct_on: [], subqueries: [], access: Row }) }");
  EXPECT_EQ(to_debug_string(AccessPathPlan(AccessPathPlan::OperatorTree{true})), "OperatorTree { score_limit_pushdown: true }");
}

TEST(PlanText, CommandsAndDisplayNames) {
  ast::InsertStmt insert;
  insert.table = "t";
  insert.select_source = ast::Box<ast::SelectStmt>(select({lit(1)}));
  ast::OnConflict conflict;
  conflict.action = ast::OnConflictAction::Nothing{};
  insert.on_conflict = conflict;
  ast::Statement::Explain explain;
  explain.body = ast::Statement(std::move(insert));
  UnifiedPlan plan = UnifiedPlan::lower_with(ast::Statement(std::move(explain)), kNone);
  const auto& cmd = *std::get<UnifiedPlan::Command>(plan.node).plan;
  EXPECT_EQ(cmd.display_name(), "Explain");
  const auto& body = *std::get<CommandPlan::Explain>(cmd.node).body;
  const auto& inner = *std::get<UnifiedPlan::Command>(body.node).plan;
  EXPECT_EQ(inner.display_name(), "Insert");
  const InsertPlan& ins = *std::get<CommandPlan::Insert>(inner.node).plan;
  EXPECT_TRUE(ins.rows.empty());
  EXPECT_TRUE(ins.source.has_value());
  EXPECT_TRUE(ins.on_conflict->conflict_columns.empty());
  EXPECT_TRUE(std::holds_alternative<ConflictActionPlan::Nothing>(ins.on_conflict->action.node));
  EXPECT_EQ(to_debug_string(CommandPlan(CommandPlan::ShowVariable{"work_mem"})), "ShowVariable { name: \"work_mem\" }");
  EXPECT_EQ(to_debug_string(UnifiedPlan(UnifiedPlan::Command{CommandPlan(CommandPlan::Deallocate{std::nullopt})})),
            "Command(Deallocate { name: None })");
}

TEST(PlanJson, RoundTripIsByteIdentical) {
  ast::SelectStmt s = select({binary(ast::expressions::BinaryOp::Add, col("a"), subquery(select({lit(2)})))});
  s.projections[0].alias = "line\nbreak";
  s.from = join(table("t", "x"), ast::FromClause::Values{{{lit(1)}}, std::string("v"), {"c"}}, ast::JoinKind::Inner,
                eq(qcol("x", "id"), qcol("v", "c")));
  s.where = call("text_match", {col("body"), Expr::Literal{Value::str("q")}});
  s.limit = Expr::Param{1};
  QueryPlan q = QueryPlan::lower_with(std::move(s), kNone);
  auto text = query_plan_to_json(q);
  ASSERT_TRUE(text);
  auto back = query_plan_from_json(*text);
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, q);
  auto again = query_plan_to_json(*back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *text);
  EXPECT_NE(text->find("\"strategy\":\"Auto\""), std::string::npos);
  EXPECT_NE(text->find("line\\nbreak"), std::string::npos);
}

TEST(PlanJson, ReaderRules) {
  const std::string block =
      R"("projections":[],"where":null,"compute":"Project","group_by":[],"grouping_sets":[],"having":null,)"
      R"("order_by":[],"limit":null,"offset":null,"distinct":false,"distinct_on":[],"subqueries":[])";
  auto plan_with = [](const std::string& body) { return R"({"ctes":[],"root":{"QueryBlock":{)" + body + "}}}"; };
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const std::string join_prefix = R"("from":{"Join":{"left":{"Table":{"name":"a","alias":null}},"right":{"Table":{"name":"b","alias":null}},"kind":"Inner","on":null,"lateral":false)";
  std::vector<Case> cases = {
      {plan_with(block + R"(,"access":"Row","extra":[1,{"x":2}])"), ""},
      {plan_with(block + R"(,"access":{"Row":null})"), ""},
      {plan_with(block), "missing field `access`"},
      {plan_with(block + R"(,"access":"OperatorTree")"), "invalid type"},
      {plan_with(block + R"(,"access":"Row","access":"Row")"), "duplicate field `access`"},
      {plan_with(block + R"(,"access":"Row",)" + join_prefix + "}}"), ""},
      {plan_with(block + R"(,"access":"Row",)" + join_prefix + R"(,"strategy":null}})"), " at line 1 column "},
      {plan_with(block + R"(,"access":"Row","from":{"Tabel":{}})"),
       "unknown variant `Tabel`, expected one of `Table`, `Join`, `Values`, `Function`, `Subquery`"},
      {plan_with(block + R"(,"access":"Row")") + " {}", "trailing characters"},
  };
  for (const auto& c : cases) {
    auto r = query_plan_from_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.text << ": " << r.error().display();
    } else {
      ASSERT_FALSE(r) << c.text;
      SCOPED_TRACE(c.text);
      EXPECT_NE(r.error().display().find(c.error), std::string::npos) << r.error().display();
      EXPECT_NE(r.error().display().find(" at line 1 column "), std::string::npos) << r.error().display();
    }
  }
}

TEST(Rewrite, PostOrderOverWholePlan) {
  // SELECT a + 1 FROM t WHERE b: the callback sees b, a, 1, then the addition.
  ast::SelectStmt s = select({binary(ast::expressions::BinaryOp::Add, col("a"), lit(1))});
  s.from = table("t");
  s.where = col("b");
  QueryPlan q = QueryPlan::lower_with(std::move(s), kNone);
  std::vector<std::string> seen;
  q.rewrite_scalar_expressions([&](S& e) { seen.push_back(to_debug_string(e)); });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], "Column(\"b\")");
  EXPECT_EQ(seen[1], "Column(\"a\")");

  // Parameters inside EXECUTE arguments, CTEs and subqueries are reached.
  ast::SelectStmt inner = select({Expr::Param{2}});
  ast::SelectStmt withp = select({subquery(inner)});
  ast::CTE cte;
  cte.name = "c";
  cte.query = select({Expr::Param{1}});
  withp.with.push_back(cte);
  ast::Statement::Execute exec{"p", {Expr::Param{3}, subquery(select({Expr::Param{4}}))}};
  for (ast::Statement st : {ast::Statement(ast::Box<ast::SelectStmt>(withp)), ast::Statement(exec)}) {
    UnifiedPlan plan = UnifiedPlan::lower_with(std::move(st), kNone);
    int params = 0;
    plan.rewrite_scalar_expressions([&](S& e) {
      if (std::holds_alternative<S::Param>(e.node)) {
        ++params;
        e = S::Literal{Value::integer(0)};
      }
    });
    EXPECT_EQ(params, 2);
  }
}

}  // namespace
}  // namespace zoq_planner::testing
