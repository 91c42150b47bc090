// GROUP BY straight over a stored table, whose scan pushes each document's values into the
// aggregation by slot, against the same query over the table's rows as a derived table (rows
// handed over as row maps): same rows, same order, same errors, at 64 kB and at 64 MB.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "engine_test_support.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine {
namespace {

using zoq_core::types::value::DecimalValue;
using zoq_sql::ast::ColumnType;

class SqlGroupedTable : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    const double specials[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), -0.0};
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < 2500; ++i) {
      Value g = i % 13 == 0 ? Value::null() : Value::integer(i % 350);
      Value k = i % 11 == 0 ? Value::null() : Value::str(fmt::format("key-{:02}", (i * 7) % 40));
      Value y = i % 5 == 0 ? Value::null() : Value::integer(i % 9 - 4);
      Value f = i % 7 == 0 ? Value::floating(specials[(i / 7) % 4]) : Value::floating(i * 0.25);
      Value d = i % 4 == 0 ? Value::null() : Value::decimal(*DecimalValue::parse(fmt::format("{}.{:02}", i % 6, i % 100)));
      Value b = i % 3 == 0 ? Value::null() : Value::boolean(i % 2 == 0);
      rows.push_back({Value::integer(i), g, k, Value::integer(i), y, f, d, b});
    }
    ASSERT_TRUE(testing::make_table(*engine, "t",
                                    {testing::column_def("id", ColumnType::Integer{}, true),
                                     testing::column_def("g", ColumnType::Integer{}),
                                     testing::column_def("k", ColumnType::Text{}),
                                     testing::column_def("x", ColumnType::Integer{}),
                                     testing::column_def("y", ColumnType::Integer{}),
                                     testing::column_def("f", ColumnType::Real{}),
                                     testing::column_def("d", ColumnType::Numeric{}),
                                     testing::column_def("b", ColumnType::Boolean{})},
                                    rows));
  }

  std::string run(const std::string& sql) {
    auto r = engine->sql(sql, {});
    if (!r) return "error: " + r.error().to_string();
    std::string out;
    for (const auto& row : r->rows) out += zoq_core::types::value::to_debug_string(Value::map(row)) + "\n";
    return out;
  }
};

TEST_F(SqlGroupedTable, ScanPushedRowsGiveTheRowPathsResults) {
  // "FROM" is replaced by the table or by the derived table over all its rows.
  const std::vector<std::string> queries = {
      "SELECT g, count(*), sum(x), avg(y), count(y), min(f), max(f), sum(d), sum(f) FROM {} GROUP BY g",
      "SELECT k, sum(x * y + g) AS s, max(k), stddev(f), variance(y) FROM {} GROUP BY k HAVING count(*) > 60",
      "SELECT f, count(*), sum(y) FROM {} GROUP BY f",
      "SELECT d, count(*) AS n, sum(x / 7) FROM {} GROUP BY d HAVING sum(y) IS NOT NULL",
      "SELECT t.g, bool_and(b), bool_or(b), sum(x) FILTER (WHERE y > 0) FROM {} GROUP BY t.g",
      "SELECT g + 1 AS g1, count(*) FROM {} GROUP BY g + 1",
      "SELECT count(*), sum(y), min(k), string_agg(k, ',') FROM {}",
      "SELECT g, k, count(*), sum(x) FROM {} GROUP BY GROUPING SETS ((g), (k), ())",
      "SELECT g, count(DISTINCT y), sum(x) FROM {} GROUP BY g",
      "SELECT k, count(*) FROM {} WHERE x > 1000 AND k IS NOT NULL GROUP BY k",
      "SELECT g, sum(x / (y - y)) FROM {} GROUP BY g",
      "SELECT g, sum(x * 4611686018427387904) FROM {} GROUP BY g",
  };
  for (const char* work_mem : {"64kB", "64MB"}) {
    ASSERT_EQ(run(fmt::format("SET work_mem = '{}'", work_mem)), "");
    for (const auto& q : queries) {
      const auto plain = run(fmt::format(fmt::runtime(q), "t"));
      const auto derived = run(fmt::format(fmt::runtime(q), "(SELECT * FROM t OFFSET 0) AS t"));
      EXPECT_EQ(plain, derived) << q << " at " << work_mem;
      EXPECT_FALSE(plain.empty()) << q;
    }
  }
}

TEST_F(SqlGroupedTable, GroupedTableGivesTheExpectedFigures) {
  EXPECT_EQ(run("SELECT count(*) AS n, count(g) AS ng, sum(x) AS s FROM t"),
            "Map({\"n\": Int(2500), \"ng\": Int(2307), \"s\": Int(3123750)})\n");
  EXPECT_EQ(run("SELECT g, count(*) AS n FROM t WHERE g IN (0, 1) OR g IS NULL GROUP BY g ORDER BY g NULLS FIRST"),
            "Map({\"g\": Null, \"n\": Int(193)})\nMap({\"g\": Int(0), \"n\": Int(7)})\n"
            "Map({\"g\": Int(1), \"n\": Int(7)})\n");
}

}  // namespace
}  // namespace zoq_engine
