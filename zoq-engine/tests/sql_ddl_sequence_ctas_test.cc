// CREATE TABLE AS and CREATE/ALTER SEQUENCE through Engine::sql.
#include <gtest/gtest.h>

#include "sql_ddl_test_support.h"

namespace zoq_engine {
namespace {

using Value = zoq_core::types::value::Value;

class SqlCreateTableAs : public testing::DdlTest {};

TEST_F(SqlCreateTableAs, StoresQueryRowsUnderTextColumnsWithTheirOwnValues) {
  make_table("src", {{"id", integer()}, {"name", text()}},
             {{Value::integer(1), Value::str("ann")}, {Value::integer(2), Value::str("bob")}, {Value::integer(3), Value::null()}});
  auto made = run("CREATE TABLE copy AS SELECT id * 10 AS n, name FROM src WHERE id < 3 ORDER BY id");
  EXPECT_TRUE(made.columns.empty());
  EXPECT_TRUE(made.rows.empty());
  EXPECT_EQ(made.affected_rows, 2u);

  reopen();
  auto described = engine->try_describe_table("copy");
  ASSERT_TRUE(described && *described);
  ASSERT_EQ((*described)->size(), 2u);
  for (const auto& c : **described) {
    EXPECT_TRUE(std::holds_alternative<zoq_sql::ast::ColumnType::Text>(c.ty.node)) << c.name;
    EXPECT_FALSE(c.not_null || c.primary_key || c.unique || c.default_value);
  }
  // Ids 1..n in result order; values keep the kind the query produced.
  auto first = engine->get_document("copy", 1);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((**first).at("n"), Value::integer(10));
  EXPECT_EQ((**first).at("name"), Value::str("ann"));
  auto second = engine->get_document("copy", 2);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((**second).at("n"), Value::integer(20));
}

TEST_F(SqlCreateTableAs, LiteralSelectAndEmptyResult) {
  EXPECT_EQ(run("CREATE TABLE one AS SELECT 1 AS a, 'x' AS b").affected_rows, 1u);
  EXPECT_EQ(column_names("one"), (std::vector<std::string>{"a", "b"}));
  auto row = engine->get_document("one", 1);
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((**row).at("a"), Value::integer(1));
  EXPECT_EQ((**row).at("b"), Value::str("x"));

  EXPECT_EQ(run("CREATE TABLE none AS SELECT a, b FROM one WHERE a > 5").affected_rows, 0u);
  EXPECT_EQ(column_names("none"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(documents("none").empty());
}

TEST_F(SqlCreateTableAs, ExistingTable) {
  make_table("t", {{"a", integer()}}, {{Value::integer(1)}});
  EXPECT_EQ(fail("CREATE TABLE t AS SELECT 2 AS a"), "0A000 unsupported SQL feature: Table `t` already exists");
  // With IF NOT EXISTS the query is not run, so even a failing one succeeds.
  EXPECT_EQ(run("CREATE TABLE IF NOT EXISTS t AS SELECT * FROM missing_table").affected_rows, 0u);
  EXPECT_EQ(documents("t").size(), 1u);
}

TEST_F(SqlCreateTableAs, FailingQueryCreatesNothing) {
  auto error = fail("CREATE TABLE made AS SELECT * FROM missing_table");
  EXPECT_FALSE(error.empty());
  auto resolved = engine->try_resolve_table_name("made");
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(*resolved);
}

class SqlSequenceDdl : public testing::DdlTest {
 protected:
  std::int64_t nextval(const std::string& name) {
    auto r = run("SELECT nextval('" + name + "') AS v");
    EXPECT_EQ(r.rows.size(), 1u);
    if (r.rows.size() != 1) return -1;
    return r.rows[0].at("v").as_int();
  }
};

TEST_F(SqlSequenceDdl, CreateAndAlterDriveNextval) {
  run("CREATE SEQUENCE s START 5 INCREMENT 2");
  EXPECT_EQ(nextval("s"), 5);
  EXPECT_EQ(nextval("s"), 7);

  run("ALTER SEQUENCE s RESTART WITH 100");
  EXPECT_EQ(nextval("s"), 100);
  run("ALTER SEQUENCE s INCREMENT BY 10");
  EXPECT_EQ(nextval("s"), 110);

  // IF NOT EXISTS leaves the existing sequence as it is.
  run("CREATE SEQUENCE IF NOT EXISTS s START 1");
  EXPECT_EQ(nextval("s"), 120);

  reopen();
  EXPECT_EQ(nextval("s"), 130);
  run("ALTER SEQUENCE s START WITH 3 RESTART");
  EXPECT_EQ(nextval("s"), 3);
}

TEST_F(SqlSequenceDdl, RegistryRefusalsAreUnsupported) {
  make_table("t", {{"a", integer()}}, {});
  struct Case {
    std::string sql;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"CREATE SEQUENCE z INCREMENT 0", "0A000 unsupported SQL feature: Sequence `z` increment must not be zero"},
      {"CREATE SEQUENCE t", "0A000 unsupported SQL feature: Relation `public.t` already exists as table"},
      {"ALTER SEQUENCE missing RESTART", "0A000 unsupported SQL feature: Sequence `missing` does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(fail(c.sql), c.error) << c.sql;

  run("CREATE SEQUENCE s");
  EXPECT_EQ(fail("CREATE SEQUENCE s"), "0A000 unsupported SQL feature: Sequence `public.s` already exists");
  EXPECT_EQ(fail("ALTER SEQUENCE s INCREMENT 0"), "0A000 unsupported SQL feature: Sequence `s` increment must not be zero");
  run("ALTER SEQUENCE IF EXISTS missing RESTART WITH 4");
  EXPECT_EQ(nextval("s"), 1);
}

}  // namespace
}  // namespace zoq_engine
