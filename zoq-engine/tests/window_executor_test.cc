#include <gtest/gtest.h>

#include "aggregate_test_support.h"
#include "zoq-engine/sql/window/executor.h"

namespace zoq_engine::sql::window {
namespace {

using aggregates::testing::call;
using aggregates::testing::col;
using aggregates::testing::debug;
using aggregates::testing::item;
using aggregates::testing::kLargeWorkMem;
using aggregates::testing::kSmallWorkMem;
using aggregates::testing::lit;
using aggregates::testing::lit_int;
using aggregates::testing::lit_str;
using aggregates::testing::row;
using zoq_execution::scalar::ScalarFrameBound;
using zoq_execution::scalar::ScalarWindowFrame;
using zoq_execution::scalar::ScalarWindowSpec;
using zoq_sql::ast::expressions::FrameMode;
using E = ScalarExpr;

ScalarExpr over(std::string name, std::vector<ScalarExpr> args, std::vector<ScalarExpr> partition_by,
                std::vector<ScalarOrder> order_by, std::optional<ScalarWindowFrame> frame = std::nullopt) {
  return E::WindowCall{std::move(name), std::move(args),
                       ScalarWindowSpec{std::move(partition_by), std::move(order_by), std::move(frame)}};
}
ScalarOrder by(std::string column, bool desc = false) {
  ScalarOrder o;
  o.expr = col(std::move(column));
  o.descending = desc;
  return o;
}
ScalarFrameBound preceding(std::int64_t k) { return ScalarFrameBound::Preceding{lit_int(k)}; }
ScalarFrameBound following(std::int64_t k) { return ScalarFrameBound::Following{lit_int(k)}; }

// Runs the window calls (one select-list item each) over the rows through the Window operator.
zoq_execution::physical::ExecResult<std::vector<Row>> run_windows(std::vector<ScalarExpr> calls,
                                                                   std::vector<std::string> columns,
                                                                   std::vector<Row> rows, std::uint64_t work_mem,
                                                                   std::optional<std::uint64_t> input_budget = {}) {
  std::vector<zoq_planner::unified_plan::model::ProjectionPlan> items;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    items.push_back(item(std::move(calls[i])));
    labels.push_back(fmt::format("w{}", i));
  }
  auto plan = planning::prepare_window_plan(items, labels);
  auto op = std::make_unique<zoq_execution::relational::window::Window>();
  op->output_schema = columns;
  for (const auto& s : plan.slots) op->output_schema.push_back(s.column_name);
  op->executor = std::make_unique<PhysicalWindowExecutor>(std::make_shared<aggregates::NoHostAggregates>(),
                                                          std::move(plan), columns, EvaluationScope{}, work_mem,
                                                          input_budget.value_or(window_input_budget(work_mem)));
  op->input = zoq_execution::scan::TableScan::from_rows(std::move(columns), std::move(rows));
  op->work_mem = work_mem;
  auto out = zoq_execution::physical::run_to_rows(*op);
  if (!out) return std::unexpected(out.error());
  return std::move(out->rows);
}

// The hidden column of the first item for each output row, at both budgets (which must agree).
std::vector<std::string> column_values(std::vector<ScalarExpr> calls, std::vector<std::string> columns,
                                       std::vector<Row> rows, const std::string& column = "__window_0_0") {
  auto small = run_windows(calls, columns, rows, kSmallWorkMem);
  auto large = run_windows(calls, columns, rows, kLargeWorkMem);
  if (!small || !large) {
    return {(small ? large : small).error().to_string()};
  }
  EXPECT_EQ(small->size(), large->size());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < large->size(); ++i) {
    EXPECT_EQ(debug(Value::map((*small)[i])), debug(Value::map((*large)[i])));
    out.push_back(debug(zoq_execution::batch::row_value((*large)[i], column)));
  }
  return out;
}

std::vector<Row> kx(std::vector<std::pair<Value, std::int64_t>> pairs) {
  std::vector<Row> rows;
  for (auto& [k, x] : pairs) rows.push_back(row({{"k", k}, {"x", Value::integer(x)}}));
  return rows;
}

Value I(std::int64_t v) { return Value::integer(v); }

TEST(WindowExecutor, FunctionsAndFrames) {
  const auto dup = kx({{I(1), 10}, {I(1), 20}, {I(2), 30}});
  const auto spread = kx({{I(1), 10}, {I(2), 20}, {I(4), 40}});
  struct Case {
    const char* what;
    ScalarExpr call;
    std::vector<Row> rows;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"running sum includes peers", over("sum", {col("x")}, {}, {by("k")}), dup, {"Int(30)", "Int(30)", "Int(60)"}},
      {"explicit ROWS running sum",
       over("sum", {col("x")}, {}, {by("k")},
            ScalarWindowFrame{FrameMode::Rows, ScalarFrameBound::UnboundedPreceding{}, ScalarFrameBound::CurrentRow{}}),
       dup, {"Int(10)", "Int(30)", "Int(60)"}},
      {"whole partition", over("count", {E::Star{}}, {}, {}), dup, {"Int(3)", "Int(3)", "Int(3)"}},
      {"ROWS 1 preceding 1 following",
       over("sum", {col("x")}, {}, {by("k")}, ScalarWindowFrame{FrameMode::Rows, preceding(1), following(1)}),
       kx({{I(1), 10}, {I(2), 20}, {I(3), 30}}), {"Int(30)", "Int(60)", "Int(50)"}},
      {"ROWS empty frame", over("sum", {col("x")}, {}, {by("k")}, ScalarWindowFrame{FrameMode::Rows, following(1), following(2)}),
       kx({{I(1), 10}, {I(2), 20}, {I(3), 30}}), {"Int(50)", "Int(30)", "Null"}},
      {"GROUPS counts peer groups",
       over("sum", {col("x")}, {}, {by("k")},
            ScalarWindowFrame{FrameMode::Groups, preceding(1), ScalarFrameBound::CurrentRow{}}),
       dup, {"Int(30)", "Int(30)", "Int(60)"}},
      {"GROUPS following",
       over("sum", {col("x")}, {}, {by("k")}, ScalarWindowFrame{FrameMode::Groups, following(1), following(1)}),
       dup, {"Int(30)", "Int(30)", "Null"}},
      {"RANGE current row",
       over("sum", {col("x")}, {}, {by("k")},
            ScalarWindowFrame{FrameMode::Range, ScalarFrameBound::CurrentRow{}, ScalarFrameBound::CurrentRow{}}),
       dup, {"Int(30)", "Int(30)", "Int(30)"}},
      {"RANGE offsets ascending",
       over("sum", {col("x")}, {}, {by("k")}, ScalarWindowFrame{FrameMode::Range, preceding(1), following(1)}), spread,
       {"Int(30)", "Int(30)", "Int(40)"}},
      {"RANGE offsets descending",
       over("sum", {col("x")}, {}, {by("k", true)}, ScalarWindowFrame{FrameMode::Range, preceding(1), following(1)}),
       spread, {"Int(40)", "Int(30)", "Int(30)"}},
      {"RANGE preceding only descending",
       over("sum", {col("x")}, {}, {by("k", true)},
            ScalarWindowFrame{FrameMode::Range, preceding(2), ScalarFrameBound::CurrentRow{}}),
       spread, {"Int(40)", "Int(60)", "Int(30)"}},
      {"RANGE offset over a NULL key takes its peers",
       over("sum", {col("x")}, {}, {by("k")}, ScalarWindowFrame{FrameMode::Range, preceding(1), following(1)}),
       kx({{I(1), 10}, {Value::null(), 5}, {Value::null(), 7}}), {"Int(10)", "Int(12)", "Int(12)"}},
      {"rank", over("rank", {}, {}, {by("k")}), kx({{I(10), 1}, {I(10), 2}, {I(20), 3}}), {"Int(1)", "Int(1)", "Int(3)"}},
      {"dense_rank", over("DENSE_RANK", {}, {}, {by("k")}), kx({{I(10), 1}, {I(10), 2}, {I(20), 3}}),
       {"Int(1)", "Int(1)", "Int(2)"}},
      {"rank without order", over("rank", {}, {}, {}), dup, {"Int(1)", "Int(1)", "Int(1)"}},
      {"ntile(5) over 3", over("ntile", {lit_int(5)}, {}, {by("k")}), spread, {"Int(1)", "Int(2)", "Int(3)"}},
      {"lag default", over("lag", {col("x"), lit_int(1), lit_int(0)}, {}, {by("k")}), spread,
       {"Int(0)", "Int(10)", "Int(20)"}},
      {"lag -1 is lead", over("lag", {col("x"), lit_int(-1)}, {}, {by("k")}), spread, {"Int(20)", "Int(40)", "Null"}},
      {"lag offset type", over("lag", {col("x"), lit_str("a")}, {}, {by("k")}), spread,
       {"SQL error: type mismatch: lag/lead offset must be integer, got Str(\"a\")"}},
      {"ntile zero", over("ntile", {lit_int(0)}, {}, {}), spread,
       {"SQL error: type mismatch: ntile bucket count must be positive integer, got Int(0)"}},
      {"unsupported", over("percent_rank", {}, {}, {}), spread,
       {"SQL error: unknown function: window function `percent_rank` is not supported"}},
      {"unsupported on no rows", over("percent_rank", {}, {}, {}), {}, {}},
      {"RANGE offset over text", over("sum", {col("x")}, {}, {by("s")}, ScalarWindowFrame{FrameMode::Range, preceding(1), ScalarFrameBound::CurrentRow{}}),
       {row({{"s", Value::str("a")}, {"x", I(1)}})},
       {"SQL error: type mismatch: RANGE offset frame requires a numeric first ORDER BY key"}},
      {"fractional offset",
       over("sum", {col("x")}, {}, {by("k")},
            ScalarWindowFrame{FrameMode::Rows, ScalarFrameBound::Preceding{lit(Value::floating(1.5))},
                              ScalarFrameBound::CurrentRow{}}),
       spread,
       {"SQL error: type mismatch: frame offset must be a finite non-negative integer within BIGINT range, got 1.5"}},
  };
  for (const auto& c : cases) EXPECT_EQ(column_values({c.call}, {"k", "x", "s"}, c.rows), c.expected) << c.what;
}

TEST(WindowExecutor, PlanningNamesSlotsAndKeepsLabels) {
  using zoq_sql::ast::expressions::BinaryOp;
  std::vector<zoq_planner::unified_plan::model::ProjectionPlan> items = {
      item(over("row_number", {}, {}, {})),
      item(aggregates::testing::bin(BinaryOp::Add, over("sum", {col("x")}, {}, {}), over("sum", {col("y")}, {}, {})),
           "s"),
      item(col("x"))};
  auto plan = planning::prepare_window_plan(items, {"?column?", "s", "x"});
  ASSERT_EQ(plan.slots.size(), 3u);
  EXPECT_EQ(plan.slots[0].column_name, "__window_0_0");
  EXPECT_EQ(plan.slots[1].column_name, "__window_1_0");
  EXPECT_EQ(plan.slots[2].column_name, "__window_1_1");
  EXPECT_EQ(plan.projections[0].alias, "?column?");
  EXPECT_EQ(plan.projections[1].alias, "s");
  EXPECT_FALSE(plan.projections[2].alias);
  EXPECT_EQ(plan.projections[2].expr, col("x"));
}

TEST(WindowExecutor, PartitionedRunningSumsAgreeAtBothBudgets) {
  std::vector<Row> rows;
  for (int i = 0; i < 6000; ++i)
    rows.push_back(row({{"p", Value::integer(i % 7)}, {"k", Value::integer(i / 3 % 100)}, {"x", Value::integer(i)},
                        {"pad", Value::str(fmt::format("padding-{:08}", i))}}));
  auto out = run_windows({over("sum", {col("x")}, {col("p")}, {by("k")}), over("row_number", {}, {col("p")}, {by("x", true)})},
                         {"p", "k", "x", "pad"}, rows, kSmallWorkMem);
  auto large = run_windows({over("sum", {col("x")}, {col("p")}, {by("k")}), over("row_number", {}, {col("p")}, {by("x", true)})},
                           {"p", "k", "x", "pad"}, rows, kLargeWorkMem);
  ASSERT_TRUE(out && large);
  ASSERT_EQ(out->size(), 6000u);
  for (std::size_t i = 0; i < out->size(); ++i) ASSERT_EQ(debug(Value::map((*out)[i])), debug(Value::map((*large)[i])));
  // Check the running sum against a direct computation: all rows of the partition whose key
  // is not above the row's key (peers included).
  for (const auto& r : *out) {
    std::int64_t p = r.at("p").as_int(), k = r.at("k").as_int(), expected = 0;
    for (int i = 0; i < 6000; ++i)
      if (i % 7 == p && i / 3 % 100 <= k) expected += i;
    ASSERT_EQ(r.at("__window_0_0").as_int(), expected);
  }
}

// The block pipeline hands the input buffer its own share of work_mem, a third of it; the
// executor keeps the share it is given and its sorts and outputs still take a third of work_mem.
TEST(WindowExecutor, InputBufferTakesTheShareItIsGiven) {
  const std::pair<std::uint64_t, std::uint64_t> shares[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {7, 2}, {3000, 1000}};
  for (const auto& [work_mem, share] : shares) EXPECT_EQ(window_input_budget(work_mem), share) << work_mem;

  std::vector<zoq_planner::unified_plan::model::ProjectionPlan> items;
  items.push_back(item(over("row_number", {}, {}, {by("x")})));
  const auto plan = planning::prepare_window_plan(items, {"w"});
  auto engine = std::make_shared<aggregates::NoHostAggregates>();
  PhysicalWindowExecutor given(engine, plan, {"x"}, EvaluationScope{}, 3000, 7);
  EXPECT_EQ(given.input_budget(), 7u);
  PhysicalWindowExecutor empty_share(engine, plan, {"x"}, EvaluationScope{}, 3000, 0);
  EXPECT_EQ(empty_share.input_budget(), 1u);
  ASSERT_TRUE(given.finish());
  EXPECT_EQ(given.input_budget(), 0u);

  // A one-byte input share spills every batch and gives the same rows as a roomy one.
  std::vector<Row> rows;
  for (int i = 0; i < 3000; ++i) rows.push_back(row({{"p", I(i % 5)}, {"x", I(i)}}));
  const std::vector<ScalarExpr> calls = {over("sum", {col("x")}, {col("p")}, {by("x")})};
  auto tight = run_windows(calls, {"p", "x"}, rows, kLargeWorkMem, 1);
  auto roomy = run_windows(calls, {"p", "x"}, rows, kLargeWorkMem);
  ASSERT_TRUE(tight && roomy);
  ASSERT_EQ(tight->size(), rows.size());
  for (std::size_t i = 0; i < tight->size(); ++i) ASSERT_EQ(debug(Value::map((*tight)[i])), debug(Value::map((*roomy)[i])));
}

}  // namespace
}  // namespace zoq_engine::sql::window
