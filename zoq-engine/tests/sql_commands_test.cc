// TRUNCATE with foreign keys, PREPARE / EXECUTE / DEALLOCATE and CREATE [OR REPLACE] VIEW through
// Engine::sql over a real database file.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine {
namespace {


class SqlCommands : public testing::EngineFixture {
 protected:
  // Creates a table with an integer key and an optional reference, and one row in it.
  void table(const std::string& name, const std::string& references = "") {
    std::string sql = "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, ref INTEGER";
    if (!references.empty()) sql += " REFERENCES " + references + "(id)";
    sql += ")";
    auto r = engine->sql(sql, {});
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
    Engine::Document doc{{"id", Value::integer(1)}};
    ASSERT_TRUE(engine->add_document_with_vector_values(name, 1, doc, {}));
  }

  std::int64_t count(const std::string& name) {
    auto r = engine->sql("SELECT count(*) AS n FROM " + name, {});
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? r->rows.front().at("n").as_int() : -1;
  }

  std::string error_of(const std::string& sql) {
    auto r = engine->sql(sql, {});
    return r ? "ok" : r.error().to_string();
  }
};

TEST_F(SqlCommands, TruncateRespectsForeignKeys) {
  table("a");
  table("b", "a");
  table("c", "b");
  EXPECT_EQ(error_of("TRUNCATE a"),
            "type mismatch: cannot truncate `public.a` because `public.b` references it; truncate both tables or use CASCADE");
  EXPECT_EQ(count("a"), 1);
  EXPECT_EQ(count("b"), 1);
  EXPECT_EQ(error_of("TRUNCATE a, b"),
            "type mismatch: cannot truncate `public.b` because `public.c` references it; truncate both tables or use CASCADE");
  EXPECT_EQ(count("a"), 1);
  EXPECT_EQ(error_of("TRUNCATE b, c, a"), "ok");
  EXPECT_EQ(count("a") + count("b") + count("c"), 0);
}

TEST_F(SqlCommands, TruncateCascadeReachesEveryReferrer) {
  table("a");
  table("b", "a");
  table("c", "b");
  table("d");
  EXPECT_EQ(error_of("TRUNCATE a CASCADE"), "ok");
  EXPECT_EQ(count("a") + count("b") + count("c"), 0);
  EXPECT_EQ(count("d"), 1);
}

TEST_F(SqlCommands, TruncateEdgeCases) {
  table("self", "self");
  EXPECT_EQ(error_of("TRUNCATE self"), "ok");
  EXPECT_EQ(count("self"), 0);
  table("once");
  EXPECT_EQ(error_of("TRUNCATE once, once"), "ok");
  EXPECT_EQ(count("once"), 0);
  table("kept");
  EXPECT_EQ(error_of("TRUNCATE kept, missing"),
            "unsupported SQL feature: TRUNCATE TABLE: relation `missing` does not exist");
  EXPECT_EQ(count("kept"), 1);
}

TEST_F(SqlCommands, PreparedStatements) {
  EXPECT_EQ(error_of("PREPARE p AS SELECT $1 AS v"), "ok");
  auto five = engine->sql("EXECUTE p(5)", {});
  ASSERT_TRUE(five) << five.error().to_string();
  ASSERT_EQ(five->rows.size(), 1u);
  EXPECT_EQ(five->rows.front().at("v").as_int(), 5);
  EXPECT_EQ(error_of("EXECUTE p"), "No value supplied for parameter $1");
  auto surplus = engine->sql("EXECUTE p(5, 6)", {});
  ASSERT_TRUE(surplus);
  EXPECT_EQ(surplus->rows, five->rows);

  EXPECT_EQ(error_of("PREPARE p AS SELECT 1"), "unsupported SQL feature: Prepared statement `p` already exists");
  EXPECT_EQ(error_of("DEALLOCATE p"), "ok");
  EXPECT_EQ(error_of("EXECUTE p(1)"), "unsupported SQL feature: Prepared statement `p` does not exist");
  EXPECT_EQ(error_of("DEALLOCATE p"), "unsupported SQL feature: Prepared statement `p` does not exist");
  EXPECT_EQ(error_of("PREPARE p AS SELECT 1"), "ok");
  EXPECT_EQ(error_of("PREPARE q AS SELECT 2"), "ok");
  EXPECT_EQ(error_of("DEALLOCATE ALL"), "ok");
  EXPECT_EQ(error_of("EXECUTE q"), "unsupported SQL feature: Prepared statement `q` does not exist");
  EXPECT_EQ(error_of("DEALLOCATE ALL"), "ok");
}

TEST_F(SqlCommands, Views) {
  table("t");
  EXPECT_EQ(error_of("CREATE VIEW v AS SELECT 1 AS x"), "ok");
  EXPECT_EQ(error_of("CREATE VIEW v AS SELECT 2 AS x"),
            "unsupported SQL feature: CREATE VIEW: relation `v` already exists");
  EXPECT_EQ(error_of("CREATE OR REPLACE VIEW v AS SELECT 3 AS x"), "ok");
  auto r = engine->sql("SELECT x FROM v", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rows.front().at("x").as_int(), 3);
  EXPECT_EQ(error_of("CREATE OR REPLACE VIEW t AS SELECT 1 AS x"),
            "unsupported SQL feature: CREATE VIEW: relation `t` already exists as a table");
  EXPECT_EQ(error_of("CREATE VIEW t AS SELECT 1 AS x"),
            "unsupported SQL feature: CREATE VIEW: relation `t` already exists as a table");
}

}  // namespace
}  // namespace zoq_engine
