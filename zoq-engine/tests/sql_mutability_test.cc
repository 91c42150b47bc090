// The analyses that choose a statement's implicit transaction and its optimiser switches:
// which functions may change the engine and which are volatile, through views as well.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "sql/query_internal.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using zoq_sql::ast::FunctionVolatility;

class ConstantScalar final : public SQLScalarFunction {
 public:
  SQLResult<Value> call(std::span<const Value>) const override { return Value::integer(1); }
};

class SqlMutability : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->create_sequence("s", 1, 1, false));
  }

  // The query plan of one SELECT.
  zoq_planner::unified_plan::model::QueryPlan plan_of(const std::string& sql) {
    auto statements = zoq_sql::compiler::dispatch::compile(sql);
    EXPECT_TRUE(statements && statements->size() == 1) << sql;
    auto plan = sql::lower_statement(*engine, statements->front());
    return *std::get<zoq_planner::unified_plan::model::UnifiedPlan::Query>(plan.node).plan;
  }

  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(SqlMutability, FunctionVolatilityAndMutation) {
  // Host scalar functions are taken as volatile and engine-changing.
  ASSERT_TRUE(engine->register_scalar_function("host_fn", std::make_shared<ConstantScalar>()));
  struct Case {
    std::string name;
    std::size_t arity;
    FunctionVolatility volatility;
    bool mutates;
  };
  const std::vector<Case> cases = {
      {"nextval", 1, FunctionVolatility::Volatile, true},
      {"currval", 1, FunctionVolatility::Volatile, false},
      {"pg_catalog.random", 0, FunctionVolatility::Volatile, true},
      {"age", 1, FunctionVolatility::Volatile, false},
      {"age", 2, FunctionVolatility::Immutable, false},
      {"current_user", 0, FunctionVolatility::Stable, false},
      {"lower", 1, FunctionVolatility::Immutable, false},
      {"bayesian_match", 2, FunctionVolatility::Volatile, true},
      {"HOST_FN", 0, FunctionVolatility::Volatile, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql::function_volatility(*engine, c.name, c.arity), c.volatility) << c.name << "/" << c.arity;
    EXPECT_EQ(sql::function_may_mutate_engine(*engine, c.name), c.mutates) << c.name;
  }
}

TEST_F(SqlMutability, QueriesThroughViewsAndSubqueries) {
  ASSERT_TRUE(engine->sql("CREATE VIEW bump AS SELECT setval('s', 5) AS v"));
  ASSERT_TRUE(engine->sql("CREATE VIEW calm AS SELECT 1 AS v"));
  struct Case {
    std::string sql;
    bool mutates;
    bool is_volatile;
  };
  const std::vector<Case> cases = {
      {"SELECT 1", false, false},
      {"SELECT nextval('s')", true, true},
      {"SELECT currval('s')", false, true},
      {"SELECT v FROM bump", true, true},
      {"SELECT v FROM calm", false, false},
      {"SELECT (SELECT 1) AS one", false, true},
      {"SELECT x FROM (SELECT nextval('s') AS x) q", true, true},
  };
  for (const auto& c : cases) {
    auto plan = plan_of(c.sql);
    auto mutates = sql::query_may_mutate_engine(*engine, plan);
    ASSERT_TRUE(mutates) << c.sql;
    EXPECT_EQ(*mutates, c.mutates) << c.sql;
    auto is_volatile = sql::query_contains_volatile_function(*engine, plan);
    ASSERT_TRUE(is_volatile) << c.sql;
    EXPECT_EQ(*is_volatile, c.is_volatile) << c.sql;
  }
}

TEST_F(SqlMutability, MutatingQueryCommitsItsChange) {
  // A read-only transaction could not keep the sequence step; the driver gives it a writer.
  for (std::int64_t expected : {1, 2}) {
    auto r = engine->sql("SELECT nextval('s') AS v");
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows.front().at("v"), Value::integer(expected));
  }
  auto reopened = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(reopened);
  auto r = reopened->sql("SELECT nextval('s') AS v");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->rows.front().at("v"), Value::integer(3));
}

TEST_F(SqlMutability, CachedQueryFollowsAReplacedView) {
  // The statement cache remembers whether a text may change the engine; replacing the view it
  // reads with one that steps a sequence must make the same text a writer again.
  ASSERT_TRUE(engine->sql("CREATE VIEW w AS SELECT 7::bigint AS v"));
  for (int run = 0; run < 2; ++run) {
    auto r = engine->sql("SELECT v FROM w");
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows.front().at("v"), Value::integer(7));
  }
  ASSERT_TRUE(engine->sql("CREATE OR REPLACE VIEW w AS SELECT nextval('s') AS v"));
  for (std::int64_t expected : {1, 2}) {
    auto r = engine->sql("SELECT v FROM w");
    ASSERT_TRUE(r) << r.error().to_string();
    ASSERT_EQ(r->rows.size(), 1u);
    EXPECT_EQ(r->rows.front().at("v"), Value::integer(expected));
  }
  auto reopened = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(reopened);
  auto r = reopened->sql("SELECT nextval('s') AS v");
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->rows.front().at("v"), Value::integer(3));
}

}  // namespace
}  // namespace zoq_engine
