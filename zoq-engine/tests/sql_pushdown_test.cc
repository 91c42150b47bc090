// WHERE conjuncts placed below the block (onto single FROM items, onto inner joins, derived
// across join equalities), column pruning, and foreign tables as FROM items: every statement
// gives what the general road gives, outer joins and correlated subqueries included.
#include "sql_roads_test_support.h"

namespace zoq_engine::testing {
namespace {

using zoq_storage::catalog::RelationIdentity;

const std::vector<ColumnSpec> kUsers = {{"id", integer_type(), true}, {"name", text_type()}, {"dept", integer_type()}};
const std::vector<ColumnSpec> kDepts = {{"id", integer_type(), true}, {"title", text_type()}, {"floor", integer_type()}};

class Pushdown : public QueryRoads {
 protected:
  void SetUp() override {
    QueryRoads::SetUp();
    std::vector<std::vector<Value>> users;
    for (int i = 1; i <= 60; ++i) {
      users.push_back({Value::integer(i), Value::str(fmt::format("u{}", i)),
                       i % 9 == 0 ? Value::null() : Value::integer(10 * (i % 5 + 1))});
    }
    make_table("users", kUsers, users);
    make_table("depts", kDepts,
               {{Value::integer(10), Value::str("eng"), Value::integer(1)},
                {Value::integer(20), Value::str("ops"), Value::null()},
                {Value::integer(30), Value::str("hr"), Value::integer(2)},
                {Value::integer(70), Value::str("lab"), Value::integer(3)}});
  }
};

TEST_F(Pushdown, JoinsGiveTheGeneralRoadsRows) {
  expect_same_on_both_roads({
      "SELECT u.id, d.title FROM users u JOIN depts d ON u.dept = d.id WHERE d.id = 20 ORDER BY u.id",
      "SELECT u.id, d.title FROM users u, depts d WHERE u.dept = d.id AND u.id < 12 ORDER BY u.id",
      "SELECT u.id, d.title FROM users u, depts d WHERE d.id = u.dept AND d.title = 'hr' ORDER BY u.id",
      "SELECT u.id, d.title FROM users u LEFT JOIN depts d ON u.dept = d.id WHERE d.title IS NULL ORDER BY u.id",
      "SELECT u.id, d.title FROM users u LEFT JOIN depts d ON u.dept = d.id WHERE d.floor IS NULL ORDER BY u.id",
      "SELECT u.id, d.title FROM users u LEFT JOIN depts d ON u.dept = d.id WHERE u.id = 9 OR d.id = 70 ORDER BY u.id",
      "SELECT u.id, d.title FROM users u LEFT JOIN depts d ON u.dept = d.id WHERE u.dept = 30 ORDER BY u.id",
      "SELECT u.id, d.title FROM users u RIGHT JOIN depts d ON u.dept = d.id WHERE u.id IS NULL ORDER BY d.id",
      "SELECT u.id, d.title FROM users u FULL JOIN depts d ON u.dept = d.id WHERE d.id = 70 OR u.id = 1 ORDER BY u.id",
      "SELECT u.id, d.title FROM users u FULL JOIN depts d ON u.dept = d.id WHERE d.floor IS NULL ORDER BY u.id, d.id",
      "SELECT a.id, b.id FROM users a JOIN users b ON a.dept = b.dept WHERE a.id = 3 AND b.id < 20 ORDER BY b.id",
      "SELECT u.id FROM users u JOIN depts d ON u.dept = d.id JOIN depts e ON e.id = d.id WHERE e.floor = 2 "
      "ORDER BY u.id",
      "SELECT u.id, d.title FROM users u CROSS JOIN depts d WHERE u.id = 2 ORDER BY d.id",
      "SELECT name, title FROM users u, depts d WHERE dept = d.id AND floor = 2 ORDER BY name",
      "SELECT name, title FROM users, depts WHERE dept = depts.id AND name < 'u2' ORDER BY name, title",
      "SELECT name, title FROM users u, depts d WHERE dept = d.id AND u.id = 10 ORDER BY name",
      "SELECT d.id FROM depts d WHERE EXISTS (SELECT 1 FROM users u, depts e WHERE dept = e.id AND floor = d.floor "
      "AND u.id = 1)",
      "SELECT count(*) AS n FROM users u, depts d, depts e WHERE u.dept = d.id AND d.floor = e.floor",
      "SELECT u.id FROM users u LEFT JOIN (depts d JOIN depts e ON d.id = e.id) ON u.dept = d.id "
      "WHERE d.floor = e.floor ORDER BY u.id",
      "SELECT d.title, x.name FROM depts d LEFT JOIN LATERAL (SELECT name FROM users u WHERE u.dept = d.id "
      "ORDER BY u.id LIMIT 1) x ON true WHERE x.name IS NULL ORDER BY d.id",
      "SELECT d.id, g FROM depts d, generate_series(1, 3) g WHERE g = 2 AND d.id > 15 ORDER BY d.id",
      "SELECT s.v FROM (SELECT id AS v, dept FROM users) s WHERE s.v > 55 ORDER BY s.v",
      "SELECT v FROM (SELECT id AS v FROM users) s WHERE v < 3 ORDER BY v",
      "SELECT x FROM (VALUES (1), (2), (3)) t(x) WHERE x >= 2",
      "WITH e AS (SELECT id, dept FROM users WHERE id < 20) SELECT e.id FROM e JOIN depts d ON e.dept = d.id "
      "WHERE d.title = 'eng' ORDER BY e.id",
      "SELECT d.title, (SELECT count(*) FROM users u WHERE u.dept = d.id AND u.id > 30) AS n FROM depts d "
      "WHERE d.id <> 20 ORDER BY d.id",
      "SELECT title FROM depts d WHERE EXISTS (SELECT 1 FROM users u WHERE u.dept = d.id AND u.id = 4)",
      "SELECT title FROM depts d WHERE d.id NOT IN (SELECT dept FROM users WHERE id < 5)",
      "SELECT title FROM depts d WHERE d.id NOT IN (SELECT dept FROM users WHERE id < 10 AND dept IS NOT NULL)",
      "SELECT d.id FROM depts d WHERE d.id IN (SELECT u.dept FROM users u WHERE u.name = 'u7' AND d.floor = 1)",
      "SELECT u.name FROM users u WHERE u.id = (SELECT max(id) FROM users WHERE dept = 10)",
      "SELECT name FROM users WHERE dept = 20 AND id > (SELECT min(id) FROM users u2 WHERE u2.dept = users.dept)",
  });
}

TEST_F(Pushdown, CommaJoinWithAnEqualityRunsAsAJoin) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("seen", std::make_shared<CountingTrue>(calls)));
  // The condition runs on the pairs the join forms, not on the cross product of 60 x 4 rows.
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u, depts d WHERE u.dept = d.id AND seen(u.id, d.id)"),
            run_general("SELECT count(*) AS n FROM users u JOIN depts d ON u.dept = d.id"));
  EXPECT_LE(calls->load(), 60);
  calls->store(0);
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u, depts d WHERE dept = d.id AND seen(u.id, d.id)"),
            run_general("SELECT count(*) AS n FROM users u JOIN depts d ON u.dept = d.id"));
  EXPECT_LE(calls->load(), 60);
}

TEST_F(Pushdown, ConstantsCrossJoinEqualities) {
  // d.id = 30 implies u.dept = 30, which the users index answers; the rows stay the same.
  ASSERT_EQ(run("CREATE INDEX users_dept ON users (dept)"), "");
  expect_same_on_both_roads({
      "SELECT u.id FROM users u JOIN depts d ON u.dept = d.id WHERE d.id = 30 ORDER BY u.id",
      "SELECT u.id FROM users u JOIN depts d ON d.id = u.dept WHERE 30 = d.id AND u.id > 20 ORDER BY u.id",
      "SELECT u.id, d.id FROM users u LEFT JOIN depts d ON u.dept = d.id WHERE u.dept = 40 ORDER BY u.id",
      "SELECT u.id FROM users u RIGHT JOIN depts d ON u.dept = d.id WHERE d.id = $1 ORDER BY u.id",
  }, {SQLParam::scalar(Value::integer(20))});
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u JOIN depts d ON u.dept = d.id WHERE d.id = 30"), "n|11");
}

TEST_F(Pushdown, FiltersReachIntoCtesViewsAndSubqueries) {
  ASSERT_EQ(run("CREATE VIEW staff AS SELECT id, name, dept FROM users WHERE id > 2"), "");
  ASSERT_EQ(run("CREATE VIEW per_dept AS SELECT dept, count(*) AS n FROM users GROUP BY dept"), "");
  expect_same_on_both_roads({
      "WITH e AS (SELECT id, dept FROM users) SELECT id FROM e WHERE id = 5",
      "WITH e(k, d) AS (SELECT id, dept FROM users) SELECT k FROM e WHERE d = 20 AND k < 30 ORDER BY k",
      "WITH e AS (SELECT id * 2 AS twice FROM users) SELECT twice FROM e WHERE twice = 8",
      "WITH e AS (SELECT id FROM users) SELECT a.id FROM e a JOIN e b ON a.id = b.id WHERE a.id < 3 ORDER BY a.id",
      "WITH e AS (SELECT id FROM users) SELECT id FROM e WHERE id < 5 AND id IN (SELECT id FROM e WHERE id > 2)",
      "WITH e AS (SELECT id FROM users), f AS (SELECT count(*) AS n FROM e) SELECT id, n FROM e, f WHERE id = 3",
      "WITH g AS (SELECT dept, count(*) AS n FROM users GROUP BY dept) SELECT dept, n FROM g WHERE dept = 20",
      "WITH g AS (SELECT dept, count(*) AS n FROM users GROUP BY dept) SELECT dept FROM g WHERE n > 11 ORDER BY dept",
      "WITH e AS (SELECT id FROM users ORDER BY id LIMIT 5) SELECT id FROM e WHERE id > 3",
      "WITH e AS (SELECT DISTINCT dept FROM users) SELECT dept FROM e WHERE dept >= 30 ORDER BY dept",
      "WITH e AS (SELECT id FROM users UNION SELECT id FROM depts) SELECT id FROM e WHERE id = 20",
      "WITH e AS (SELECT id, dept FROM users) SELECT d.title FROM depts d LEFT JOIN e ON e.dept = d.id "
      "WHERE e.id IS NULL",
      "SELECT name FROM staff WHERE id = 7",
      "SELECT name FROM staff WHERE id = 1",
      "SELECT n FROM per_dept WHERE dept = 10",
      "SELECT kk FROM (SELECT id AS k FROM users) s(kk) WHERE kk = 4",
      "SELECT s.k FROM (SELECT id AS k FROM users ORDER BY id DESC LIMIT 3) s WHERE s.k > 58",
  });
}

TEST_F(Pushdown, AFilteredCteComputesOnlyTheRowsItPasses) {
  // Row 7 would divide by zero: the CTE's query, filtered to row 5, never computes it.
  const std::string sql = "WITH e AS (SELECT id, 10 / (id - 7) AS q FROM users) SELECT id, q FROM e WHERE id = 5";
  EXPECT_EQ(run(sql), "id,q|5,-5");
  EXPECT_EQ(run_general(sql).rfind("error", 0), 0u);
  EXPECT_EQ(run("SELECT id, q FROM (SELECT id, 10 / (id - 7) AS q FROM users) s WHERE s.id = 5"), "id,q|5,-5");
}

TEST_F(Pushdown, ACteWithVolatileCallsRunsWhole) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("seen", std::make_shared<CountingTrue>(calls)));
  EXPECT_EQ(run("WITH e AS (SELECT id, seen(id) AS s FROM users) SELECT id FROM e WHERE id = 5"), "id|5");
  EXPECT_EQ(calls->load(), 60);
}

TEST_F(Pushdown, CorrelatedSubqueriesLookUpTheOuterValueInTheIndex) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(engine->register_scalar_function("seen", std::make_shared<CountingTrue>(calls)));
  const std::string sql =
      "SELECT d.title FROM depts d WHERE EXISTS (SELECT 1 FROM users u WHERE seen(u.id) AND u.id = d.id) "
      "ORDER BY d.id";
  EXPECT_EQ(run(sql), "title|eng|ops|hr");
  // One candidate user per department instead of every user for each of the four.
  EXPECT_EQ(calls->load(), 3);
  expect_same_on_both_roads({
      sql,
      "SELECT d.id, (SELECT max(u.id) FROM users u WHERE u.dept = d.id AND u.id < d.floor * 20) AS m FROM depts d "
      "ORDER BY d.id",
      "SELECT d.id FROM depts d WHERE NOT EXISTS (SELECT 1 FROM users u WHERE u.id = d.id + 1) ORDER BY d.id",
      "SELECT d.id FROM depts d WHERE (SELECT count(*) FROM users u WHERE u.dept = d.id AND u.id BETWEEN d.id AND 50) "
      "> 2 ORDER BY d.id",
  });
}

TEST_F(Pushdown, NullExtendedRowsAreFilteredAboveTheJoin) {
  // Filtering the right side below a LEFT JOIN would turn matched users into unmatched ones.
  EXPECT_EQ(run("SELECT count(*) AS n FROM users u LEFT JOIN depts d ON u.dept = d.id WHERE d.floor IS NULL"),
            "n|38");
}

TEST_F(Pushdown, ForeignTablesFilterAtTheWrapperAndAgainLocally) {
  ASSERT_TRUE(engine->register_foreign_server("mem", "memory_fdw", {}, false));
  zoq_sql::ast::ColumnDef a, b;
  a.name = "k";
  a.ty = integer_type();
  b.name = "label";
  b.ty = text_type();
  ASSERT_TRUE(engine->register_foreign_table("remote", "mem", {a, b}, {}, false));
  std::vector<zoq_core::types::value::ValueMap> rows;
  for (int i = 1; i <= 8; ++i) {
    zoq_core::types::value::ValueMap row;
    row.emplace("k", Value::integer(i));
    if (i % 3 != 0) row.emplace("label", Value::str(fmt::format("{}x", i % 2 ? "odd" : "even")));
    rows.push_back(std::move(row));
  }
  engine->extensions.memory_foreign_rows->write(
      [&](auto& m) { m[RelationIdentity{"public", "remote"}] = std::move(rows); });
  expect_same_on_both_roads({
      "SELECT * FROM remote",
      "SELECT k FROM remote WHERE k > 5",
      "SELECT k FROM remote WHERE 5 < k AND label LIKE 'o%'",
      "SELECT k FROM remote WHERE label IS NOT NULL AND label NOT ILIKE 'E%'",
      "SELECT k FROM remote WHERE label IS NULL",
      "SELECT k FROM remote WHERE k IN (2, 4, 9) OR k = 1",
      "SELECT k FROM remote WHERE k * 2 > 10",
      "SELECT r.k, u.name FROM remote r JOIN users u ON u.id = r.k WHERE r.k <= 2 ORDER BY r.k",
  });
  EXPECT_EQ(run("SELECT label, k FROM remote WHERE k = $1", {SQLParam::scalar(Value::integer(4))}), "label,k|evenx,4");
}

}  // namespace
}  // namespace zoq_engine::testing
