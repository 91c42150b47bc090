#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aggregate_test_support.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using zoq_sql::ast::expressions::BinaryOp;

std::string cell(const Row& r, const std::string& column) { return debug(zoq_execution::batch::row_value(r, column)); }

// Rows (g, x, s): g cycles through `groups` values with NULL every 17th row; s is padding so
// that 64 kB spills.
std::vector<Row> grouped_rows(int n, int groups) {
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    Value g = i % 17 == 0 ? Value::null() : Value::integer(i % groups);
    rows.push_back(row({{"g", g}, {"x", Value::integer(i)}, {"s", Value::str(fmt::format("row-{:06}-padding", i))}}));
  }
  return rows;
}

TEST(AggregateExecutor, GroupByGivesTheSameRowsAtAnyBudgetWithTheNullGroupFirst) {
  auto plan = block({item(col("g")), item(call("count", {E::Star{}}), "n"), item(call("sum", {col("x")})),
                     item(call("max", {col("s")})), item(call("count", {col("x")}, true), "d")},
                    {col("g")});
  auto rows = run_both(plan, {"g", "x", "s"}, grouped_rows(20000, 50));
  ASSERT_EQ(rows.size(), 51u);
  EXPECT_EQ(cell(rows[0], "g"), "Null");
  EXPECT_EQ(cell(rows[0], "n"), fmt::format("Int({})", (20000 + 16) / 17));
  EXPECT_EQ(cell(rows[1], "g"), "Int(0)");
  EXPECT_EQ(cell(rows[50], "g"), "Int(49)");
  std::int64_t total = 0;
  for (const auto& r : rows) total += zoq_execution::batch::row_value(r, "n").as_int();
  EXPECT_EQ(total, 20000);
}

TEST(AggregateExecutor, EmptyInput) {
  auto global = block({item(call("count", {E::Star{}})), item(call("sum", {col("x")}))});
  auto rows = run_both(global, {"x"}, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(cell(rows[0], "count"), "Int(0)");
  EXPECT_EQ(cell(rows[0], "sum"), "Null");

  auto grouped = block({item(col("x")), item(call("count", {E::Star{}}))}, {col("x")});
  EXPECT_TRUE(run_both(grouped, {"x"}, {}).empty());

  auto sets = block({item(col("x")), item(call("count", {E::Star{}}))});
  sets.grouping_sets = {{col("x")}, {}};
  rows = run_both(sets, {"x"}, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(cell(rows[0], "x"), "Null");
  EXPECT_EQ(cell(rows[0], "count"), "Int(0)");
}

TEST(AggregateExecutor, GroupingSetsFollowOneAnotherWithUngroupedItemsNull) {
  auto plan = block({item(col("a")), item(col("b")), item(call("count", {E::Star{}}))});
  plan.grouping_sets = {{col("a")}, {col("b")}};
  plan.order_by.push_back({col("b"), true, std::nullopt});
  plan.limit = lit_int(1);
  std::vector<Row> input;
  for (int i = 0; i < 3000; ++i)
    input.push_back(row({{"a", Value::integer(i % 2)}, {"b", Value::str(i % 3 == 0 ? "x" : "y")}}));
  auto rows = run_both(plan, {"a", "b"}, input);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(cell(rows[0], "a"), "Int(0)");
  EXPECT_EQ(cell(rows[0], "b"), "Null");
  EXPECT_EQ(cell(rows[1], "count"), "Int(1500)");
  EXPECT_EQ(cell(rows[2], "a"), "Null");
  EXPECT_EQ(cell(rows[2], "b"), "Str(\"x\")");
  EXPECT_EQ(cell(rows[2], "count"), "Int(1000)");
  // Far below one byte per set, every set still gets a budget and completes.
  auto tiny = run_block(plan, {"a", "b"}, input, 1);
  ASSERT_TRUE(tiny) << tiny.error().to_string();
  EXPECT_EQ(tiny->size(), 4u);
}

TEST(AggregateExecutor, HavingSeesAggregatesAndOutputLabels) {
  auto input = grouped_rows(3000, 7);
  auto by_aggregate = block({item(col("g")), item(call("COUNT", {E::Star{}}))}, {col("g")});
  by_aggregate.having = bin(BinaryOp::Greater, call("count", {E::Star{}}), lit_int(400));
  auto by_label = block({item(col("g")), item(call("sum", {col("x")}), "total")}, {col("g")});
  by_label.having = bin(BinaryOp::Less, col("total"), lit_int(600000));
  auto rows = run_both(by_aggregate, {"g", "x", "s"}, input);
  // 3000 rows: 177 NULL, the rest spread over 7 groups of about 403.
  for (const auto& r : rows) EXPECT_GT(zoq_execution::batch::row_value(r, "COUNT").as_int(), 400);
  EXPECT_FALSE(rows.empty());
  rows = run_both(by_label, {"g", "x", "s"}, input);
  for (const auto& r : rows) EXPECT_LT(zoq_execution::batch::row_value(r, "total").as_int(), 600000);
  EXPECT_EQ(rows.size(), 1u);  // only the NULL group stays below
}

TEST(AggregateExecutor, ErrorsOfTheBlock) {
  struct Case {
    const char* what;
    QueryBlockPlan plan;
    std::string message;
  };
  auto missing_having = block({item(col("g")), item(call("sum", {col("x")}))}, {col("g")});
  missing_having.having = bin(BinaryOp::Greater, call("max", {col("x")}), lit_int(3));
  std::vector<Case> cases = {
      {"ungrouped column", block({item(col("x"), "y"), item(call("count", {E::Star{}}))}, {col("g")}),
       "SQL error: unsupported SQL feature: non-aggregated projection `y` must appear in GROUP BY"},
      {"having aggregate not selected", missing_having,
       "SQL error: unsupported SQL feature: HAVING references an aggregate that is not in the SELECT list"},
      {"sum of text", block({item(call("sum", {col("s")}))}),
       "SQL error: type mismatch: SUM/AVG requires a numeric value, got Str(\"row-000000-padding\")"},
  };
  for (const auto& c : cases) {
    for (std::uint64_t mem : {kSmallWorkMem, kLargeWorkMem}) {
      auto out = run_block(c.plan, {"g", "x", "s"}, grouped_rows(100, 3), mem);
      ASSERT_FALSE(out) << c.what;
      EXPECT_EQ(out.error().to_string(), c.message) << c.what;
    }
  }
}

TEST(AggregateExecutor, NonFiniteFloatsSurviveSpills) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<Row> input;
  for (int i = 0; i < 4000; ++i) {
    double x = i % 5 == 0 ? std::nan("") : i % 5 == 1 ? inf : i % 5 == 2 ? -inf : i;
    input.push_back(row({{"g", Value::floating(i % 3 == 0 ? std::nan("") : static_cast<double>(i % 3))},
                         {"x", Value::floating(x)}}));
  }
  auto plan = block({item(col("g")), item(call("max", {col("x")})), item(call("min", {col("x")})),
                     item(call("array_agg", {col("x")}, false, {order(col("x"), true)}), "xs"),
                     item(call("count", {col("x")}, true), "d")},
                    {col("g")});
  auto rows = run_both(plan, {"g", "x"}, input);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(cell(rows[2], "g"), "Float(NaN)");
  for (const auto& r : rows) {
    EXPECT_EQ(cell(r, "max"), "Float(NaN)");
    EXPECT_EQ(cell(r, "min"), "Float(-inf)");
    const auto& xs = zoq_execution::batch::row_value(r, "xs").as_list();
    ASSERT_FALSE(xs.empty());
    EXPECT_TRUE(std::isnan(xs.front().as_float()));
  }
}

TEST(AggregateExecutor, StringAggWithAColumnSeparatorAndOrder) {
  std::vector<Row> input;
  for (int i = 0; i < 2000; ++i)
    input.push_back(row({{"g", Value::integer(i % 2)}, {"x", Value::str(fmt::format("{:04}", i))},
                         {"sep", Value::str(i % 4 < 2 ? "," : ";")}}));
  auto plan = block({item(col("g")), item(call("string_agg", {col("x"), col("sep")}, false, {order(col("x"))}), "t")},
                    {col("g")});
  auto rows = run_both(plan, {"g", "x", "sep"}, input);
  ASSERT_EQ(rows.size(), 2u);
  const auto& t = zoq_execution::batch::row_value(rows[0], "t").as_str();
  EXPECT_EQ(t.substr(0, 19), "0000;0002,0004;0006");
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing

namespace zoq_engine::sql::aggregates::testing {
namespace {

TEST(AggregateExecutor, AdaptiveSetsSpillPartialGroupsAndKeepTheirOrder) {
  auto plan = block({item(col("g")), item(call("count", {E::Star{}}), "n"), item(call("sum", {col("x")})),
                     item(call("max", {col("s")})), item(call("var_pop", {col("x")})),
                     item(with_filter(call("count", {col("x")}), bin(zoq_sql::ast::expressions::BinaryOp::Greater,
                                                                     col("x"), lit_int(10000))),
                          "late")},
                    {col("g")});
  executor::PhysicalAggregateExecutor probe(std::make_shared<NoHostAggregates>(), plan, EvaluationScope{}, {"g", "x", "s"},
                                            kSmallWorkMem);
  ASSERT_TRUE(probe.set_is_adaptive(0));
  auto rows = run_both(plan, {"g", "x", "s"}, grouped_rows(20000, 3000));
  ASSERT_EQ(rows.size(), 3001u);
  EXPECT_EQ(cell(rows[0], "g"), "Null");
  EXPECT_EQ(cell(rows[1], "g"), "Int(0)");
  std::int64_t total = 0, late = 0;
  for (const auto& r : rows) {
    total += zoq_execution::batch::row_value(r, "n").as_int();
    late += zoq_execution::batch::row_value(r, "late").as_int();
  }
  EXPECT_EQ(total, 20000);
  EXPECT_EQ(late, 9999);
  // One byte of work_mem: every group flushes on its own and the merge still gives one row each.
  auto tiny = run_block(plan, {"g", "x", "s"}, grouped_rows(500, 40), 1);
  auto roomy = run_block(plan, {"g", "x", "s"}, grouped_rows(500, 40), kLargeWorkMem);
  ASSERT_TRUE(tiny && roomy);
  ASSERT_EQ(tiny->size(), roomy->size());
  for (std::size_t i = 0; i < tiny->size(); ++i)
    EXPECT_EQ(debug(Value::map((*tiny)[i])), debug(Value::map((*roomy)[i])));
}

TEST(AggregateExecutor, SetKindsFollowTheAggregates) {
  struct Case {
    ScalarExpr aggregate;
    bool grouped;
    bool adaptive;
  };
  const std::vector<Case> cases = {
      {call("sum", {col("x")}), true, true},
      {call("stddev", {col("x")}), true, true},
      {call("string_agg", {col("s"), lit_str(",")}), true, false},
      {call("sum", {col("x")}, true), true, false},
      {call("array_agg", {col("x")}, false, {order(col("x"))}), true, false},
      {call("string_agg", {col("s"), lit_str(",")}), false, true},
  };
  for (const auto& c : cases) {
    auto plan = block({item(c.aggregate)}, c.grouped ? std::vector<ScalarExpr>{col("g")} : std::vector<ScalarExpr>{});
    executor::PhysicalAggregateExecutor e(std::make_shared<NoHostAggregates>(), plan, EvaluationScope{}, {"g", "x", "s"},
                                          kSmallWorkMem);
    EXPECT_EQ(e.set_is_adaptive(0), c.adaptive) << debug(Value::str(zoq_core::debug_text::to_debug_string(c.aggregate)));
    if (!c.adaptive) {
      const auto r = row({{"g", Value::integer(1)}});
      auto st = e.consume_projected_row(zoq_sql::expr::RowMapLookup(r));
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().to_string(), "execution error: sort aggregate cannot consume a projected row");
    }
  }
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing

namespace zoq_engine::sql::aggregates::testing {
namespace {

Value dec(std::string_view text) { return Value::decimal(*DecimalValue::parse(text)); }

TEST(AggregateExecutor, EqualKeysOfEveryNumericKindHashAlike) {
  const double nan = std::nan("");
  const std::vector<std::vector<Value>> equal_keys = {
      {Value::integer(7), Value::floating(7.0), dec("7.000"), dec("7")},
      {Value::integer(0), Value::floating(-0.0), Value::floating(0.0), dec("-0.0")},
      {Value::integer(-3), Value::floating(-3.0), dec("-3.00")},
      {Value::floating(2.5), dec("2.5")},
      {Value::integer(std::int64_t{1} << 60), Value::floating(std::ldexp(1.0, 60)), dec("1152921504606846976")},
      {Value::floating(nan), Value::floating(-nan)},
      {Value::list({Value::integer(1), Value::str("a")}), Value::list({Value::floating(1.0), Value::str("a")})},
  };
  for (const auto& same : equal_keys) {
    for (const auto& v : same) {
      ASSERT_EQ(Value::cmp(v, same.front()), std::strong_ordering::equal) << debug(v);
      for (std::uint64_t seed : {0u, 1u, 3u}) {
        const std::vector<Value> a{Value::str("k"), v}, b{Value::str("k"), same.front()};
        EXPECT_EQ(adaptive::group_key_hash(a, seed), adaptive::group_key_hash(b, seed)) << debug(v) << " seed " << seed;
      }
    }
  }
}

// Keys of mixed numeric kinds are one group per number whether or not the set spills; groups
// past memory go through partitions and their re-partitioning.
TEST(AggregateExecutor, SpilledGroupsOfMixedNumericKindsMergeAcrossPartitions) {
  std::vector<Row> input;
  for (int i = 0; i < 12000; ++i) {
    const int k = (i * 7919) % 1000;
    Value g = i % 3 == 0 ? Value::integer(k) : i % 3 == 1 ? Value::floating(k) : dec(fmt::format("{}.0", k));
    input.push_back(row({{"g", std::move(g)}, {"x", Value::integer(i)}}));
  }
  auto plan = block({item(col("g")), item(call("count", {E::Star{}}), "n"), item(call("sum", {col("x")}), "s")},
                    {col("g")});
  // The key a group shows is the kind it was first met in, which spilling may change: compare
  // the groups by value.
  for (std::uint64_t mem : {kSmallWorkMem, kLargeWorkMem}) {
    auto rows = run_block(plan, {"g", "x"}, input, mem);
    ASSERT_TRUE(rows) << rows.error().to_string();
    ASSERT_EQ(rows->size(), 1000u) << mem;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const auto& r = (*rows)[i];
      EXPECT_EQ(Value::cmp(zoq_execution::batch::row_value(r, "g"), Value::integer(static_cast<std::int64_t>(i))),
                std::strong_ordering::equal);
      EXPECT_EQ(zoq_execution::batch::row_value(r, "n").as_int(), 12);
      total += zoq_execution::batch::row_value(r, "n").as_int();
    }
    EXPECT_EQ(total, 12000);
  }
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
