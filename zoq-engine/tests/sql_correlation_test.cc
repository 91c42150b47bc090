// Which subqueries depend on the outer row, told from their plans, and what that means when
// they run: an independent subquery runs once per scope (volatile calls included), a dependent
// one once per outer row. Also the expression-shape helpers that filter placement uses.
#include <gtest/gtest.h>

#include <atomic>

#include "engine_test_support.h"
#include "sql/correlation.h"
#include "sql/expression_shape.h"
#include "sql/query_internal.h"
#include "sql_render.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_engine {
namespace {

namespace pm = zoq_planner::unified_plan::model;
namespace corr = sql::correlation;
namespace shape = sql::select::expression_shape;
using zoq_execution::scalar::ScalarExpr;

// Counts its calls; host scalar functions are volatile.
class CallCounter final : public SQLScalarFunction {
 public:
  explicit CallCounter(std::shared_ptr<std::atomic<int>> calls) : calls_(std::move(calls)) {}
  SQLResult<Value> call(std::span<const Value>) const override { return Value::integer(++*calls_); }

 private:
  std::shared_ptr<std::atomic<int>> calls_;
};

class SqlCorrelation : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    for (const char* sql : {"CREATE TABLE t (x INTEGER, k INTEGER, j INTEGER)", "CREATE TABLE o (y INTEGER, k INTEGER)",
                            "CREATE SCHEMA s", "CREATE TABLE s.t2 (z INTEGER)",
                            "INSERT INTO t VALUES (1, 1, 1), (2, 2, 1), (3, 3, 2)",
                            "INSERT INTO o VALUES (10, 1), (20, 2), (30, 4)"}) {
      auto r = engine->sql(sql);
      ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
    }
  }

  pm::QueryPlan plan_of(const std::string& sql) {
    auto statements = zoq_sql::compiler::dispatch::compile(sql);
    EXPECT_TRUE(statements && statements->size() == 1) << sql;
    auto plan = sql::lower_statement(*engine, statements->front());
    return *std::get<pm::UnifiedPlan::Query>(plan.node).plan;
  }

  // The first subquery of the statement's root block.
  pm::QueryPlan first_subquery(const std::string& sql) {
    auto plan = plan_of(sql);
    const auto& block = std::get<pm::RelationalPlan::QueryBlock>(plan.root.node).block;
    EXPECT_FALSE(block.subqueries.empty()) << sql;
    return block.subqueries.empty() ? pm::QueryPlan{} : block.subqueries.front();
  }

  std::string run(const std::string& sql) {
    auto r = engine->sql(sql, {});
    if (!r) return "error: " + r.error().to_string();
    return testing::render_result(*r);
  }
};

TEST_F(SqlCorrelation, SubqueryShapes) {
  struct Case {
    std::string sql;
    bool depends;
  };
  const std::vector<Case> cases = {
      // Own columns against a column only the outer query has.
      {"SELECT (SELECT max(x) FROM t) FROM o", false},
      {"SELECT (SELECT max(y) FROM t) FROM o", true},
      // The same name inside and outside: the inner one hides the outer one.
      {"SELECT (SELECT max(k) FROM t) FROM o", false},
      {"SELECT (SELECT max(o.k) FROM t) FROM o", true},
      // Qualified references, in any letter case.
      {"SELECT (SELECT 1 FROM t a WHERE a.k = b.k) FROM o b", true},
      {"SELECT (SELECT 1 FROM t a WHERE a.k = a.j) FROM o b", false},
      {"SELECT (SELECT max(T.X) FROM t) FROM o", false},
      {"SELECT EXISTS (SELECT 1 FROM t WHERE t.k = o.k) FROM o", true},
      // A table under a schema answers to both names.
      {"SELECT (SELECT max(s.t2.z) FROM s.t2) FROM o", false},
      {"SELECT (SELECT max(t2.z) FROM s.t2) FROM o", false},
      {"SELECT (SELECT max(z) FROM s.t2) FROM o", false},
      // Functions: the four with a known column, the rest unknown.
      {"SELECT (SELECT max(generate_series) FROM generate_series(1, 3)) FROM o", false},
      {"SELECT (SELECT max(n) FROM generate_series(1, 3) g(n)) FROM o", false},
      {"SELECT (SELECT max(g.n) FROM generate_series(1, 3) g(n)) FROM o", false},
      {"SELECT (SELECT max(generate_series) FROM generate_series(1, 3) g(n)) FROM o", true},
      {"SELECT (SELECT max(value) FROM json_each('{}')) FROM o", true},
      {"SELECT (SELECT max(e.value) FROM json_each('{}') e) FROM o", false},
      // VALUES lists and derived tables.
      {"SELECT (SELECT max(column2) FROM (VALUES (1, 2)) v) FROM o", false},
      {"SELECT (SELECT max(x) FROM (SELECT x FROM t) d) FROM o", false},
      {"SELECT (SELECT max(q) FROM (SELECT x FROM t) d(q)) FROM o", false},
      {"SELECT (SELECT max(j) FROM (SELECT * FROM t) d) FROM o", true},
      // CTEs: one the subquery declares resolves; the outer query's is unknown to the plan.
      {"SELECT (WITH c AS (SELECT x FROM t) SELECT max(x) FROM c) FROM o", false},
      {"SELECT (WITH c(w) AS (SELECT x FROM t) SELECT max(w) FROM c) FROM o", false},
      {"WITH c AS (SELECT x AS w FROM t) SELECT (SELECT max(w) FROM c) FROM o", true},
      {"WITH c AS (SELECT x AS w FROM t) SELECT (SELECT max(c.w) FROM c) FROM o", false},
      // Without FROM a bare name can only be outside.
      {"SELECT (SELECT y) FROM o", true},
      {"SELECT (SELECT 1 + 2) FROM o", false},
      // Joins and LATERAL: another FROM item of the same level is inside.
      {"SELECT (SELECT count(*) FROM t a JOIN t b ON a.k = b.j) FROM o", false},
      {"SELECT (SELECT count(*) FROM t a, LATERAL (SELECT a.k) d) FROM o", false},
      {"SELECT (SELECT count(*) FROM t a, LATERAL (SELECT o.y) d) FROM o", true},
      {"SELECT (SELECT count(*) FROM t a, LATERAL generate_series(1, a.k) g) FROM o", false},
      {"SELECT (SELECT count(*) FROM t a, LATERAL generate_series(1, o.k) g) FROM o", true},
      // Nested subqueries: a reference two levels out makes the middle one dependent too.
      {"SELECT (SELECT (SELECT max(o.y) FROM t t3) FROM t t2 LIMIT 1) FROM o", true},
      {"SELECT (SELECT (SELECT max(t2.x + t3.x) FROM t t3) FROM t t2 LIMIT 1) FROM o", false},
      {"SELECT (SELECT (SELECT max(y) FROM t t3) FROM t t2 LIMIT 1) FROM o", true},
      // Set operations: ORDER BY names the left branch's output.
      {"SELECT (SELECT x FROM t UNION SELECT k FROM t ORDER BY x LIMIT 1) FROM o", false},
      {"SELECT (SELECT x FROM t UNION SELECT o.k FROM t ORDER BY x LIMIT 1) FROM o", true},
  };
  for (const auto& c : cases) {
    auto plan = first_subquery(c.sql);
    auto depends = corr::query_depends_on_outer_row(*engine, plan);
    ASSERT_TRUE(depends) << c.sql << ": " << depends.error().to_string();
    EXPECT_EQ(*depends, c.depends) << c.sql;
  }
}

TEST_F(SqlCorrelation, MaterialisedCtesOfTheStatementResolve) {
  auto plan = first_subquery("WITH c AS (SELECT x AS w FROM t) SELECT (SELECT max(w) FROM c) FROM o");
  const corr::CteColumns visible = {{"c", corr::RelationColumns{{"w"}, true}}};
  auto depends = corr::query_depends_on_outer_row(*engine, plan, visible);
  ASSERT_TRUE(depends);
  EXPECT_FALSE(*depends);
}

TEST_F(SqlCorrelation, ViewsAndForeignLookups) {
  ASSERT_TRUE(engine->sql("CREATE VIEW v AS SELECT x AS vx FROM t"));
  const std::vector<std::pair<std::string, bool>> cases = {
      {"SELECT (SELECT max(vx) FROM v) FROM o", false},
      {"SELECT (SELECT max(y) FROM v) FROM o", true},
      // A name no catalog knows has unknown columns.
      {"SELECT (SELECT max(x) FROM nowhere) FROM o", true},
      {"SELECT (SELECT max(nowhere.x) FROM nowhere) FROM o", false},
  };
  for (const auto& [sql, depends] : cases) {
    auto d = corr::query_depends_on_outer_row(*engine, first_subquery(sql));
    ASSERT_TRUE(d) << sql;
    EXPECT_EQ(*d, depends) << sql;
  }
}

TEST_F(SqlCorrelation, OutputColumnsOfPlans) {
  struct Case {
    std::string sql;
    std::set<std::string> names;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"SELECT x, x, k AS kk, 1 FROM t", {"x", "x_1", "kk", "?column?"}, true},
      {"SELECT *, x FROM t", {"*", "x"}, false},
      {"VALUES (1, 2, 3)", {"column1", "column2", "column3"}, true},
      {"SELECT x FROM t UNION SELECT y AS other FROM o", {"x"}, true},
  };
  for (const auto& c : cases) {
    auto columns = corr::query_output_columns(plan_of(c.sql));
    EXPECT_EQ(columns.names, c.names) << c.sql;
    EXPECT_EQ(columns.complete, c.complete) << c.sql;
  }
}

TEST_F(SqlCorrelation, IndependentSubqueriesRunOncePerScope) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("counted", std::make_shared<CallCounter>(calls)));
  struct Case {
    std::string sql;
    int runs;
  };
  const std::vector<Case> cases = {
      // Independent: once, even though the call is volatile.
      {"SELECT (SELECT counted()) FROM generate_series(1, 10)", 1},
      {"SELECT g FROM generate_series(1, 10) g WHERE g > (SELECT counted())", 1},
      {"SELECT EXISTS (SELECT counted()) FROM generate_series(1, 10)", 1},
      // Dependent: once per outer row.
      {"SELECT (SELECT counted() + g) FROM generate_series(1, 10) g", 10},
      // An independent subquery inside a dependent one runs once per run of its parent.
      {"SELECT (SELECT (SELECT counted()) + g) FROM generate_series(1, 10) g", 10},
  };
  for (const auto& c : cases) {
    calls->store(0);
    auto r = engine->sql(c.sql);
    ASSERT_TRUE(r) << c.sql << ": " << r.error().to_string();
    EXPECT_EQ(calls->load(), c.runs) << c.sql;
  }
}

TEST_F(SqlCorrelation, VolatileSubqueryResults) {
  // An independent scalar subquery is evaluated once: every row sees the same random value.
  EXPECT_EQ(run("SELECT count(DISTINCT r) AS n FROM (SELECT (SELECT random()) AS r FROM generate_series(1, 20)) s"),
            "n|1");
  // One that reads the outer row is evaluated again for every row.
  EXPECT_EQ(run("SELECT count(DISTINCT r) AS n FROM (SELECT (SELECT random() + 0 * g) AS r "
                "FROM generate_series(1, 20) g) s"),
            "n|20");
}

TEST_F(SqlCorrelation, ResultsOfDependentAndIndependentSubqueries) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT y, (SELECT count(*) FROM t WHERE t.k <= o.k) AS n FROM o ORDER BY y", "y,n|10,1|20,2|30,3"},
      {"SELECT y, (SELECT max(k) FROM t) AS m FROM o ORDER BY y", "y,m|10,3|20,3|30,3"},
      {"SELECT y FROM o WHERE k IN (SELECT k FROM t) ORDER BY y", "y|10|20"},
      {"SELECT y FROM o WHERE EXISTS (SELECT 1 FROM t WHERE t.j = o.k) ORDER BY y", "y|10|20"},
      {"SELECT y FROM o WHERE NOT EXISTS (SELECT 1 FROM t WHERE t.k = o.k) ORDER BY y", "y|30"},
      {"SELECT y, (SELECT (SELECT max(t3.x) FROM t t3 WHERE t3.k <= o.k) FROM t t2 LIMIT 1) AS m FROM o ORDER BY y",
       "y,m|10,1|20,2|30,3"},
      {"SELECT (SELECT x FROM t) FROM o", "error: type mismatch: scalar subquery returned more than one row"},
      {"SELECT (SELECT x FROM t WHERE false) AS e FROM o LIMIT 1", "e|NULL"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(run(sql), expected) << sql;
}

// The statement cache per (scope id, slot): the first consumer decides what is kept, a kept
// answer serves only its own kind of consumer, kept rows serve every kind, and a dependent
// subquery is marked and run again.
TEST_F(SqlCorrelation, SubqueryCacheEntriesByConsumer) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("counted", std::make_shared<CallCounter>(calls)));
  pm::SubqueryList plans;
  plans.push_back(first_subquery("SELECT (SELECT counted()) FROM o"));
  plans.push_back(first_subquery("SELECT (SELECT counted() + y) FROM o"));
  sql::select::CteScope scope;
  sql::select::ScalarSubqueryScope entered(scope, plans);
  auto aggregation = sql::select::block_aggregation(*engine, {}, scope);
  auto* runner = aggregation.scope.subquery_runner;
  ASSERT_NE(runner, nullptr);
  const zoq_sql::expr::RowMap outer{{"y", Value::integer(100)}};

  auto exists = runner->subquery_exists(0, &outer, {});
  ASSERT_TRUE(exists);
  EXPECT_TRUE(*exists);
  EXPECT_TRUE(*runner->subquery_exists(0, &outer, {}));
  EXPECT_EQ(calls->load(), 1);
  auto changed = runner->scalar_subquery_value(0, &outer, {});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().to_string(), "internal error: scalar subquery slot changed result consumer during execution");

  // The dependent slot runs for every evaluation and sees the row it is given.
  auto first = runner->scalar_subquery_value(1, &outer, {});
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(*first, Value::integer(102));
  const zoq_sql::expr::RowMap other{{"y", Value::integer(200)}};
  EXPECT_EQ(*runner->scalar_subquery_value(1, &other, {}), Value::integer(203));
  EXPECT_TRUE(*runner->subquery_exists(1, &other, {}));
  EXPECT_EQ(calls->load(), 4);

  // In a new scope, rows kept by their first consumer serve EXISTS, IN and scalar look-ups.
  calls->store(0);
  sql::select::ScalarSubqueryScope again(scope, plans);
  auto fresh = sql::select::block_aggregation(*engine, {}, scope);
  auto* rows_runner = fresh.scope.subquery_runner;
  auto member = rows_runner->subquery_membership(0, Value::integer(1), &outer, {});
  ASSERT_TRUE(member);
  EXPECT_EQ(*member, Value::boolean(true));
  EXPECT_TRUE(*rows_runner->subquery_exists(0, &outer, {}));
  EXPECT_EQ(*rows_runner->scalar_subquery_value(0, &outer, {}), Value::integer(1));
  EXPECT_EQ(*rows_runner->subquery_membership(0, Value::integer(2), &outer, {}), Value::boolean(false));
  EXPECT_EQ(calls->load(), 1);
}

TEST(ExpressionShape, ConjunctsQualifiersAndQualification) {
  using zoq_execution::scalar::qualified_column;
  using zoq_sql::ast::expressions::BinaryOp;
  auto col = [](std::string n) { return ScalarExpr(ScalarExpr::Column{std::move(n)}); };
  auto bin = [](BinaryOp op, ScalarExpr a, ScalarExpr b) { return ScalarExpr(ScalarExpr::Binary{op, a, b}); };

  const ScalarExpr a = col("a"), b = col("b"), c = col("c");
  const ScalarExpr nested(ScalarExpr::And{{a, ScalarExpr(ScalarExpr::And{{b, c}})}});
  auto parts = shape::flatten_and_filter_parts(nested);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].get(), a);
  EXPECT_EQ(parts[2].get(), c);
  EXPECT_EQ(shape::flatten_and_filter_parts(ScalarExpr(ScalarExpr::Or{{a, b}})).size(), 1u);

  const auto sum = bin(BinaryOp::Add, col("x"), qualified_column("t", "y"));
  EXPECT_EQ(shape::qualify_unqualified_columns(sum, "s"),
            bin(BinaryOp::Add, qualified_column("s", "x"), qualified_column("t", "y")));
  EXPECT_TRUE(shape::expr_has_unqualified_column(sum));
  EXPECT_FALSE(shape::expr_has_unqualified_column(shape::qualify_unqualified_columns(sum, "s")));
  std::set<std::string> qualifiers;
  shape::collect_expr_qualifiers(sum, qualifiers);
  EXPECT_EQ(qualifiers, (std::set<std::string>{"t"}));
  EXPECT_FALSE(shape::expr_contains_function(sum));
  EXPECT_TRUE(shape::expr_contains_function(ScalarExpr(ScalarExpr::Not{ScalarExpr(ScalarExpr::Func{"lower", {sum}})})));
  // Subqueries are not looked into; the probe of IN (subquery) is.
  EXPECT_FALSE(shape::expr_has_unqualified_column(ScalarExpr(ScalarExpr::ScalarSubquery{0})));
  EXPECT_TRUE(shape::expr_has_unqualified_column(ScalarExpr(ScalarExpr::InSubquery{col("p"), 0, false})));
}

}  // namespace
}  // namespace zoq_engine
