// SQL end to end through Engine::sql over a real database file: SELECT with WHERE, ORDER BY and
// LIMIT, every join kind, set operations, subqueries (NULL logic of IN and NOT IN included),
// CTEs, LATERAL, SELECT without FROM, and the driver's cache, transactions and cancellation.
#include <gtest/gtest.h>

#include <atomic>

#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "sql_render.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine {
namespace {

using testing::CancellingScalar;
using zoq_sql::error::SQLErrorKind;
using zoq_sql::params::SQLParam;

// Floats in fmt's shortest form, as this file's expectations read them.
constexpr testing::RenderStyle kStyle{.quote_text = false, .shortest_floats = true};

// Counts its calls and answers true.
class CountingPredicate final : public SQLScalarFunction {
 public:
  explicit CountingPredicate(std::shared_ptr<std::atomic<int>> calls) : calls_(std::move(calls)) {}
  SQLResult<Value> call(std::span<const Value>) const override {
    ++*calls_;
    return Value::boolean(true);
  }

 private:
  std::shared_ptr<std::atomic<int>> calls_;
};

// A host aggregate: the largest argument, written out with a marker.
class MaxMarkAggregate final : public SQLAggregateFunction {
  struct State final : SQLAggregateState {
    std::optional<std::int64_t> best;
    SQLResult<void> observe(std::span<const Value> args) override {
      if (!args.empty() && !args[0].is_null()) best = std::max(best.value_or(args[0].as_int()), args[0].as_int());
      return {};
    }
    SQLResult<Value> finish() override {
      return best ? Value::str(fmt::format("#{}", *best)) : Value::null();
    }
  };

 public:
  std::unique_ptr<SQLAggregateState> create_state() const override { return std::make_unique<State>(); }
};

class SqlDriver : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    make_table("users", {"id", "name", "dept"},
               {{Value::integer(1), Value::str("ann"), Value::integer(10)},
                {Value::integer(2), Value::str("bob"), Value::integer(20)},
                {Value::integer(3), Value::str("cy"), Value::null()},
                {Value::integer(4), Value::str("dee"), Value::integer(10)}});
    make_table("depts", {"id", "title"},
               {{Value::integer(10), Value::str("eng")},
                {Value::integer(20), Value::str("ops")},
                {Value::integer(30), Value::str("hr")}});
  }

  // "id" and "dept" integer (and "id" the key), every other column text.
  void make_table(const std::string& name, const std::vector<std::string>& columns,
                  const std::vector<std::vector<Value>>& rows) {
    using zoq_sql::ast::ColumnType;
    std::vector<zoq_sql::ast::ColumnDef> defs;
    for (const auto& c : columns) {
      defs.push_back(testing::column_def(
          c, c == "id" || c == "dept" ? ColumnType(ColumnType::Integer{}) : ColumnType(ColumnType::Text{}), c == "id"));
    }
    ASSERT_TRUE(testing::make_table(*engine, name, defs, rows));
  }

  std::string run(const std::string& sql, std::vector<SQLParam> params = {}) {
    auto r = engine->sql(sql, params);
    if (!r) return "error: " + r.error().to_string();
    return testing::render_result(*r, kStyle);
  }
};

struct Case {
  std::string sql;
  std::string expected;
};

class SqlDriverCases : public SqlDriver {
 public:
  void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run(c.sql), c.expected) << c.sql;
  }
};

TEST_F(SqlDriverCases, SingleTableSelect) {
  check({
      {"SELECT id, name FROM users WHERE dept = 10 ORDER BY id", "id,name|1,ann|4,dee"},
      {"SELECT name FROM users ORDER BY id DESC LIMIT 2", "name|dee|cy"},
      {"SELECT name FROM users ORDER BY id LIMIT 2 OFFSET 1", "name|bob|cy"},
      {"SELECT * FROM depts ORDER BY id", "id,title|10,eng|20,ops|30,hr"},
      {"SELECT name AS n FROM users ORDER BY n DESC", "n|dee|cy|bob|ann"},
      {"SELECT name FROM users ORDER BY 1 LIMIT 1", "name|ann"},
      {"SELECT name FROM users WHERE dept IS NULL", "name|cy"},
      {"SELECT name FROM users WHERE dept <> 10 ORDER BY dept", "name|bob"},
      {"SELECT id * 2 AS twice FROM users WHERE name = 'bob'", "twice|4"},
      {"SELECT DISTINCT dept FROM users ORDER BY dept", "dept|10|20|NULL"},
      {"SELECT dept, count(*) AS n FROM users GROUP BY dept ORDER BY dept", "dept,n|10,2|20,1|NULL,1"},
      {"SELECT count(*) AS n, max(id) AS top FROM users WHERE id > 1", "n,top|3,4"},
      {"SELECT dept FROM users GROUP BY dept HAVING count(*) > 1", "dept|10"},
      {"SELECT count(DISTINCT dept) AS n, sum(id) AS s FROM users", "n,s|2,10"},
      {"SELECT string_agg(name, ',' ORDER BY name DESC) AS s FROM users", "s|dee,cy,bob,ann"},
      {"SELECT dept, sum(id) AS s FROM users GROUP BY dept HAVING max(id) > 1 ORDER BY count(*) DESC, dept",
       "dept,s|10,5|20,2|NULL,3"},
      {"SELECT name FROM users ORDER BY 2", "error: type mismatch: ORDER BY position 2 is not in the select list"},
      {"SELECT * FROM missing", "error: unknown table: missing"},
  });
}

TEST_F(SqlDriverCases, Joins) {
  check({
      {"SELECT u.name, d.title FROM users u JOIN depts d ON u.dept = d.id ORDER BY u.id",
       "name,title|ann,eng|bob,ops|dee,eng"},
      {"SELECT u.name, d.title FROM users u LEFT JOIN depts d ON u.dept = d.id ORDER BY u.id",
       "name,title|ann,eng|bob,ops|cy,NULL|dee,eng"},
      {"SELECT u.name, d.title FROM users u RIGHT JOIN depts d ON u.dept = d.id ORDER BY d.id, u.id",
       "name,title|ann,eng|dee,eng|bob,ops|NULL,hr"},
      {"SELECT u.name, d.title FROM users u FULL JOIN depts d ON u.dept = d.id ORDER BY u.id, d.id",
       "name,title|ann,eng|bob,ops|cy,NULL|dee,eng|NULL,hr"},
      {"SELECT count(*) AS n FROM users CROSS JOIN depts", "n|12"},
      {"SELECT u.name, d.title FROM users u, depts d WHERE u.dept = d.id ORDER BY u.id",
       "name,title|ann,eng|bob,ops|dee,eng"},
      {"SELECT u.name, d.title FROM users u JOIN depts d ON u.dept < d.id WHERE u.id = 2 ORDER BY d.id",
       "name,title|bob,hr"},
      {"SELECT u.name, d.title FROM users u LEFT JOIN depts d ON u.dept = d.id AND d.title = 'ops' ORDER BY u.id",
       "name,title|ann,NULL|bob,ops|cy,NULL|dee,NULL"},
      {"SELECT d.title, x.name FROM depts d LEFT JOIN LATERAL (SELECT name FROM users u WHERE u.dept = d.id "
       "ORDER BY u.id LIMIT 1) x ON true ORDER BY d.id",
       "title,name|eng,ann|ops,bob|hr,NULL"},
      {"SELECT s.v FROM (SELECT id AS v FROM depts) s WHERE s.v > 10 ORDER BY s.v", "v|20|30"},
      {"SELECT g FROM generate_series(1, 3) g", "g|1|2|3"},
      {"SELECT d.id, g FROM depts d, generate_series(1, 2) g WHERE d.id = 10 ORDER BY g", "id,g|10,1|10,2"},
  });
}

TEST_F(SqlDriverCases, SetOperationsAndValues) {
  check({
      {"SELECT dept FROM users UNION SELECT id FROM depts", "dept|NULL|10|20|30"},
      {"SELECT 1 AS x UNION SELECT 1 AS y", "x|1"},
      {"SELECT 1 AS x UNION ALL SELECT 1 AS y", "x|1|1"},
      {"SELECT dept FROM users INTERSECT SELECT id FROM depts", "dept|10|20"},
      {"SELECT id FROM depts EXCEPT SELECT dept FROM users", "id|30"},
      {"SELECT x FROM (VALUES (1), (1), (1)) a(x) INTERSECT ALL SELECT x FROM (VALUES (1), (1)) b(x)", "x|1|1"},
      {"SELECT x FROM (VALUES (1), (1), (1)) a(x) INTERSECT SELECT x FROM (VALUES (1), (1)) b(x)", "x|1"},
      {"SELECT x FROM (VALUES (1), (1), (1)) a(x) EXCEPT ALL SELECT x FROM (VALUES (1), (1)) b(x)", "x|1"},
      {"SELECT x FROM (VALUES (1), (1), (1)) a(x) EXCEPT SELECT x FROM (VALUES (1), (1)) b(x)", "x"},
      {"SELECT x FROM (VALUES (1), (1), (1)) a(x) UNION ALL SELECT x FROM (VALUES (1), (1)) b(x)", "x|1|1|1|1|1"},
      {"SELECT NULL AS n UNION SELECT NULL", "n|NULL"},
      {"SELECT id FROM depts UNION SELECT dept FROM users ORDER BY id DESC LIMIT 2", "id|NULL|30"},
      {"VALUES (1, 'a'), (2, 'b')", "column1,column2|1,a|2,b"},
      {"VALUES (1), (2, 3)", "error: type mismatch: VALUES row width 2 does not match first row width 1"},
      {"SELECT 1, 2 UNION SELECT 1", "error: internal error: set-operation inputs have different widths: 2 and 1"},
  });
}

TEST_F(SqlDriverCases, Subqueries) {
  check({
      {"SELECT 1 AS one WHERE 1 NOT IN (SELECT NULL)", "one"},
      {"SELECT 1 AS one WHERE 2 NOT IN (SELECT 1)", "one|1"},
      {"SELECT 1 AS one WHERE NULL IN (SELECT 1)", "one"},
      {"SELECT (NULL IN (SELECT 1)) IS NULL AS unknown", "unknown|t"},
      {"SELECT (1 IN (SELECT 1 WHERE false)) AS empty", "empty|f"},
      {"SELECT title FROM depts WHERE id NOT IN (SELECT dept FROM users)", "title"},
      {"SELECT title FROM depts WHERE id NOT IN (SELECT dept FROM users WHERE dept IS NOT NULL)", "title|hr"},
      {"SELECT name FROM users WHERE dept IN (SELECT id FROM depts WHERE title = 'eng') ORDER BY id",
       "name|ann|dee"},
      {"SELECT d.title, (SELECT count(*) FROM users u WHERE u.dept = d.id) AS n FROM depts d ORDER BY d.id",
       "title,n|eng,2|ops,1|hr,0"},
      {"SELECT title FROM depts d WHERE EXISTS (SELECT 1 FROM users u WHERE u.dept = d.id) ORDER BY id",
       "title|eng|ops"},
      {"SELECT title FROM depts d WHERE NOT EXISTS (SELECT 1 FROM users u WHERE u.dept = d.id)", "title|hr"},
      {"SELECT (SELECT max(id) FROM users) AS top", "top|4"},
      {"SELECT (SELECT id FROM users) AS one", "error: type mismatch: scalar subquery returned more than one row"},
  });
}

TEST_F(SqlDriverCases, WithoutFromAndCtes) {
  check({
      {"SELECT 1 + 2 AS three, 'x' AS s", "three,s|3,x"},
      {"SELECT 1 AS x, 2 AS x", "x,x_1|1,2"},
      {"SELECT 1 AS one WHERE false", "one"},
      {"SELECT $1 AS p", "error: No value supplied for parameter $1"},
      {"WITH e AS (SELECT id FROM depts WHERE title <> 'hr') SELECT count(*) AS n FROM e", "n|2"},
      {"WITH e(k) AS (SELECT id FROM depts) SELECT k FROM e WHERE k > 15 ORDER BY k", "k|20|30"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT sum(n) AS s FROM r",
       "s|15"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n FROM r) SELECT n FROM r", "n|1"},
  });
}

TEST_F(SqlDriver, GroupedAndWindowBlocksSeeHostAggregatesParametersAndSubqueries) {
  ASSERT_TRUE(engine->register_aggregate_function("max_mark", std::make_shared<MaxMarkAggregate>()));
  EXPECT_EQ(run("SELECT dept, max_mark(id) AS m FROM users GROUP BY dept ORDER BY dept"),
            "dept,m|10,#4|20,#2|NULL,#3");
  EXPECT_EQ(run("SELECT dept, count(*) + $1 AS n FROM users WHERE dept IS NOT NULL GROUP BY dept ORDER BY dept",
                {SQLParam::scalar(Value::integer(100))}),
            "dept,n|10,102|20,101");
  EXPECT_EQ(run("SELECT dept, sum(id) * (SELECT count(*) FROM depts) AS s FROM users GROUP BY dept ORDER BY dept"),
            "dept,s|10,15|20,6|NULL,9");
  EXPECT_EQ(run("SELECT name, rank() OVER (ORDER BY dept) + $1 AS r FROM users ORDER BY id", {SQLParam::scalar(Value::integer(10))}),
            "name,r|ann,11|bob,13|cy,14|dee,11");
  EXPECT_EQ(run("SELECT name, (SELECT title FROM depts WHERE id = 10) AS t, row_number() OVER (ORDER BY id DESC) AS n "
                "FROM users ORDER BY n LIMIT 2"),
            "name,t,n|dee,eng,1|cy,eng,2");
}

TEST_F(SqlDriver, ParametersShareOneCacheEntry) {
  const std::string text = "SELECT name FROM users WHERE id = $1";
  EXPECT_EQ(run(text, {SQLParam::scalar(Value::integer(2))}), "name|bob");
  EXPECT_TRUE(engine->cached_sql_statement(text));
  EXPECT_EQ(run(text, {SQLParam::scalar(Value::integer(3))}), "name|cy");
}

TEST_F(SqlDriver, EmptyTextAndSeveralStatements) {
  EXPECT_EQ(run("  -- nothing\n"), "");
  EXPECT_EQ(run("SELECT 1 AS a; SELECT 2 AS b"), "b|2");
  EXPECT_FALSE(engine->cached_sql_statement("SELECT 1 AS a; SELECT 2 AS b"));
}

TEST_F(SqlDriver, CacheEvictsInFirstStoredOrder) {
  auto text = [](int i) { return fmt::format("SELECT {} AS c", i); };
  for (int i = 0; i < 256; ++i) ASSERT_EQ(run(text(i)), fmt::format("c|{}", i));
  ASSERT_EQ(run(text(0)), "c|0");  // a hit does not renew the entry
  ASSERT_EQ(run(text(256)), "c|256");
  EXPECT_FALSE(engine->cached_sql_statement(text(0)));
  EXPECT_TRUE(engine->cached_sql_statement(text(1)));
  EXPECT_TRUE(engine->cached_sql_statement(text(256)));
}

TEST_F(SqlDriver, ErrorInsideExplicitTransactionLeavesItOpen) {
  EXPECT_EQ(run("BEGIN; SELECT * FROM missing"), "error: unknown table: missing");
  EXPECT_EQ(engine->transaction_depth(), 1u);
  EXPECT_EQ(run("ROLLBACK"), "");
  EXPECT_EQ(engine->transaction_depth(), 0u);
}

TEST_F(SqlDriver, FailedDataChangesLeaveNoTransactionOpen) {
  for (const char* sql : {"INSERT INTO nowhere (id) VALUES (1)", "UPDATE depts SET nope = 1",
                          "DELETE FROM depts WHERE 1 / 0 = 1",
                          "MERGE INTO depts d USING users u ON d.id = u.dept WHEN MATCHED THEN UPDATE SET nope = 1"}) {
    auto r = engine->sql(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(engine->transaction_depth(), 0u) << sql;
  }
}

TEST_F(SqlDriver, CancelFailsOnlyTheStatementItReaches) {
  ASSERT_TRUE(engine->register_scalar_function("cancel_me", std::make_shared<CancellingScalar>(*engine)));
  auto r = engine->sql("SELECT cancel_me() AS x FROM users");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SQLErrorKind::Cancelled);
  EXPECT_EQ(run("SELECT count(*) AS n FROM users"), "n|4");
}

TEST_F(SqlDriver, JoinConditionsRunOnlyOnPairedRows) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("counted", std::make_shared<CountingPredicate>(calls)));
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u JOIN depts d ON u.dept = d.id AND counted(d.id)"), "n|3");
  // Three candidate pairs share a key; nothing is evaluated while the join is built.
  EXPECT_EQ(calls->load(), 3);

  calls->store(0);
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u, depts d WHERE counted(u.id) AND u.dept = d.id"), "n|3");
  // Not the 12 pairs of the cross product.
  EXPECT_LE(calls->load(), 4);
}

TEST_F(SqlDriver, UncorrelatedSubqueriesRunOncePerBlock) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("counted", std::make_shared<CountingPredicate>(calls)));
  EXPECT_EQ(run("SELECT count(*) AS n FROM users WHERE (SELECT counted(1))"), "n|4");
  EXPECT_EQ(calls->load(), 1);
  calls->store(0);
  // A subquery that reads the outer row runs for every row.
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u WHERE (SELECT counted(u.id))"), "n|4");
  EXPECT_EQ(calls->load(), 4);
}

TEST_F(SqlDriver, SessionCommandsPreparedStatementsAndViews) {
  EXPECT_EQ(run("SET work_mem = '1kB'"), "");
  EXPECT_EQ(run("SHOW work_mem"), "work_mem|1kB");
  // Tiny budgets move rows to spill files without changing the result.
  EXPECT_EQ(run("SELECT dept FROM users UNION SELECT id FROM depts ORDER BY dept DESC"), "dept|NULL|30|20|10");

  EXPECT_EQ(run("PREPARE p AS SELECT name FROM users WHERE id = $1"), "");
  EXPECT_EQ(run("EXECUTE p(3)"), "name|cy");
  EXPECT_EQ(run("DEALLOCATE p"), "");
  EXPECT_FALSE(engine->sql("EXECUTE p(3)"));

  EXPECT_EQ(run("CREATE VIEW eng AS SELECT name FROM users WHERE dept = 10"), "");
  EXPECT_EQ(run("SELECT name FROM eng ORDER BY name"), "name|ann|dee");

  EXPECT_EQ(run("TRUNCATE users"), "");
  EXPECT_EQ(run("SELECT count(*) AS n FROM users"), "n|0");
}

TEST_F(SqlDriver, ViewsSurviveReopening) {
  ASSERT_EQ(run("CREATE VIEW eng AS SELECT name FROM users WHERE dept = 10"), "");
  EXPECT_EQ(run("CREATE VIEW eng AS SELECT 1 AS x"), "error: unsupported SQL feature: CREATE VIEW: relation `eng` already exists");
  reopen();
  if (HasFatalFailure()) return;
  EXPECT_EQ(run("SELECT e.name FROM eng e ORDER BY e.name"), "name|ann|dee");
}

TEST_F(SqlDriver, TableHelpers) {
  auto ids = engine->table_doc_ids("depts");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::uint64_t>{1, 2, 3}));
  auto missing = engine->table_doc_ids("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), SQLErrorKind::UnknownTable);
}

}  // namespace
}  // namespace zoq_engine
