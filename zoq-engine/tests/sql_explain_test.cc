// EXPLAIN through Engine::sql: the plan summaries of query blocks, set operations, VALUES and
// commands, the TEXT and JSON formats, VERBOSE, and the figures of EXPLAIN ANALYZE.
#include <gtest/gtest.h>

#include <regex>

#include <fmt/ranges.h>

#include "engine_test_support.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine {
namespace {

using zoq_core::types::value::ValueKind;
using zoq_sql::params::SQLParam;

class SqlExplain : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testing::make_table(*engine, "t", {testing::column_def("a", zoq_sql::ast::ColumnType::Integer{})},
                                    {{Value::integer(1)}, {Value::integer(2)}, {Value::integer(3)}}));
  }

  // The "plan" column's rows, or the error.
  std::vector<std::string> lines(const std::string& sql, std::vector<SQLParam> params = {}) {
    auto r = engine->sql(sql, params);
    if (!r) return {"error: " + r.error().to_string()};
    EXPECT_EQ(r->columns, std::vector<std::string>{"plan"}) << sql;
    EXPECT_EQ(r->affected_rows, 0u) << sql;
    std::vector<std::string> out;
    for (const auto& row : r->rows) {
      auto it = row.find("plan");
      out.push_back(it == row.end() || it->second.kind() != ValueKind::Str ? "<no plan>" : it->second.as_str());
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(SqlExplain, QueryPlansAsText) {
  struct Case {
    std::string sql;
    Lines expected;
  };
  for (const auto& c : std::vector<Case>{
           {"EXPLAIN SELECT a FROM t WHERE a > 1 LIMIT 10",
            {"Select", "  projections=1", "  from=Table { name: \"t\", alias: None }", "  where=<expr>", "  limit=10"}},
           {"EXPLAIN SELECT 1", {"Select", "  projections=1"}},
           {"EXPLAIN SELECT DISTINCT a FROM t x ORDER BY a OFFSET 2",
            {"Select", "  projections=1", "  from=Table { name: \"t\", alias: Some(\"x\") }", "  order_by=1",
             "  offset=2", "  distinct=true"}},
           {"EXPLAIN SELECT a, count(*) FROM t GROUP BY a",
            {"Select", "  projections=2", "  from=Table { name: \"t\", alias: None }", "  group_by=1"}},
           {"EXPLAIN VALUES (1), (2)", {"Values", "  rows=2"}},
           {"EXPLAIN (SELECT 1) UNION ALL (SELECT 2)",
            {"SetOp", "  kind=Union", "  all=true", "  left=(Select", "      projections=1)", "  right=(Select",
             "      projections=1)", "  order_by=0", "  limit=none", "  offset=none"}},
           {"EXPLAIN SELECT a FROM t EXCEPT SELECT 2 ORDER BY 1 LIMIT 4",
            {"SetOp", "  kind=Except", "  all=false", "  left=(Select", "      projections=1",
             "      from=Table { name: \"t\", alias: None })", "  right=(Select", "      projections=1)", "  order_by=1",
             "  limit=4", "  offset=none"}},
       }) {
    EXPECT_EQ(lines(c.sql), c.expected) << c.sql;
  }
  // A LIMIT that is no integer literal shows as an expression.
  EXPECT_EQ(lines("EXPLAIN SELECT a FROM t LIMIT $1", {SQLParam::scalar(Value::integer(2))}).back(), "  limit=<expr>");
}

TEST_F(SqlExplain, Formats) {
  EXPECT_EQ(lines("EXPLAIN (FORMAT TEXT) SELECT 1"), (Lines{"Select", "  projections=1"}));
  EXPECT_EQ(lines("EXPLAIN (FORMAT Json) SELECT 1"),
            (Lines{"{\"Actual Rows\":null,\"Affected Rows\":null,\"Analyze\":false,\"Execution Time (ms)\":null,"
                   "\"Plan\":[\"Select\",\"  projections=1\"]}"}));
  auto xml = engine->sql("EXPLAIN (FORMAT XML) SELECT 1", {});
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().to_string(), "unsupported SQL feature: EXPLAIN format `xml` is not supported; expected TEXT or JSON");
  EXPECT_EQ(xml.error().sqlstate(), "0A000");
}

TEST_F(SqlExplain, AnalyzeAppendsTheRunFigures) {
  auto text = lines("EXPLAIN ANALYZE SELECT a FROM t WHERE a >= 1");
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text.front(), "Select");
  EXPECT_EQ(text[text.size() - 3], "  actual_rows=3");
  EXPECT_EQ(text[text.size() - 2], "  affected_rows=0");
  EXPECT_TRUE(std::regex_match(text.back(), std::regex("  execution_time_ms=[0-9]+\\.[0-9]{3}"))) << text.back();

  auto doc = lines("EXPLAIN (ANALYZE, FORMAT JSON) SELECT * FROM generate_series(1, 2)");
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      doc.front(), std::regex(R"re(\{"Actual Rows":2,"Affected Rows":0,"Analyze":true,"Execution Time \(ms\)":[0-9.e+-]+,)re"
                              R"re("Plan":\["Select","  projections=1","  from=Function \{.*\}","  actual_rows=2",)re"
                              R"re("  affected_rows=0","  execution_time_ms=[0-9]+\.[0-9]{3}"\]\})re")))
      << doc.front();

  // Errors of the explained statement come before any output.
  auto failing = engine->sql("EXPLAIN ANALYZE SELECT * FROM missing", {});
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().to_string(), "unknown table: missing");
}

TEST_F(SqlExplain, VerboseAndCommands) {
  auto verbose = lines("EXPLAIN VERBOSE SELECT 1");
  ASSERT_GE(verbose.size(), 4u);
  EXPECT_EQ(verbose[0], "Select");
  EXPECT_EQ(verbose[1], "  projections=1");
  EXPECT_EQ(verbose[2], "  verbose=true");
  EXPECT_TRUE(verbose[3].starts_with("  physical_plan=")) << verbose[3];

  // A command shows its kind, then its plan in the structural form; nothing is executed.
  auto insert = lines("EXPLAIN INSERT INTO t (a) VALUES (9)");
  ASSERT_GE(insert.size(), 2u);
  EXPECT_EQ(insert[0], "Insert");
  EXPECT_TRUE(insert[1].starts_with("  Insert(")) << insert[1];
  auto del = lines("EXPLAIN DELETE FROM t WHERE a = 1");
  ASSERT_GE(del.size(), 2u) << fmt::format("{}", fmt::join(del, "\n"));
  EXPECT_EQ(del[0], "Delete");
  auto count = engine->sql("SELECT count(*) AS n FROM t", {});
  ASSERT_TRUE(count);
  EXPECT_EQ(count->rows.front().at("n").as_int(), 3);
}

}  // namespace
}  // namespace zoq_engine
