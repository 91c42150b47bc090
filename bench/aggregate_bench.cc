// Grouped aggregation and windows over 10^6 rows at 64 kB and 64 MB of work_mem, driven
// through the real HashAggregate and Window operators.
#include <benchmark/benchmark.h>

#include "zoq-engine/sql/aggregates/executor.h"
#include "zoq-engine/sql/window/executor.h"
#include "zoq-execution/scan.h"

namespace {

using namespace zoq_engine::sql;
using zoq_core::types::value::Value;
using zoq_execution::batch::Row;
using zoq_execution::scalar::ScalarExpr;
using E = ScalarExpr;

constexpr std::int64_t kRows = 1'000'000;

std::vector<Row> input_rows(std::int64_t groups) {
  std::vector<Row> rows;
  rows.reserve(kRows);
  for (std::int64_t i = 0; i < kRows; ++i) {
    Row r;
    r.emplace("g", Value::integer((i * 7919) % groups));
    r.emplace("x", Value::integer(i));
    rows.push_back(std::move(r));
  }
  return rows;
}

ScalarExpr func(std::string name, std::vector<ScalarExpr> args, bool distinct = false) {
  E::Func f;
  f.name = std::move(name);
  f.args = std::move(args);
  f.distinct = distinct;
  return f;
}

void run_aggregate(benchmark::State& state, const zoq_planner::unified_plan::model::QueryBlockPlan& plan,
                   const std::vector<Row>& rows) {
  auto engine = std::make_shared<aggregates::NoHostAggregates>();
  for (auto _ : state) {
    auto executor = std::make_unique<aggregates::executor::PhysicalAggregateExecutor>(
        engine, plan, aggregates::EvaluationScope{}, std::vector<std::string>{"g", "x"},
        static_cast<std::uint64_t>(state.range(1)));
    auto schema = executor->output_columns();
    auto op = zoq_execution::relational::aggregate::HashAggregate::with_executor(
        zoq_execution::scan::TableScan::from_rows({"g", "x"}, rows), std::move(schema), std::move(executor));
    auto out = zoq_execution::physical::run_to_rows(*op);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
}

void BM_GroupBy(benchmark::State& state) {
  static std::map<std::int64_t, std::vector<Row>> inputs;
  auto& rows = inputs[state.range(0)];
  if (rows.empty()) rows = input_rows(state.range(0));
  zoq_planner::unified_plan::model::QueryBlockPlan plan;
  plan.projections = {{E::Column{"g"}, std::nullopt}, {func("count", {E::Star{}}), std::nullopt},
                      {func("sum", {E::Column{"x"}}), std::nullopt}};
  plan.group_by = {E::Column{"g"}};
  run_aggregate(state, plan, rows);
}
BENCHMARK(BM_GroupBy)
    ->ArgsProduct({{10, 1000, 100000}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CountDistinct(benchmark::State& state) {
  static std::vector<Row> rows = input_rows(kRows / 4);
  zoq_planner::unified_plan::model::QueryBlockPlan plan;
  plan.projections = {{func("count", {E::Column{"g"}}, true), std::nullopt}};
  run_aggregate(state, plan, rows);
}
BENCHMARK(BM_CountDistinct)->ArgsProduct({{0}, {64 << 10, 64 << 20}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RunningSum(benchmark::State& state) {
  static std::vector<Row> rows = input_rows(kRows);
  auto engine = std::make_shared<aggregates::NoHostAggregates>();
  for (auto _ : state) {
    std::vector<zoq_planner::unified_plan::model::ProjectionPlan> items;
    zoq_execution::scalar::ScalarOrder order;
    order.expr = E::Column{"x"};
    items.push_back({E::WindowCall{"sum", {E::Column{"x"}}, {{}, {order}, std::nullopt}}, std::nullopt});
    auto plan = window::planning::prepare_window_plan(items, {"sum"});
    auto op = std::make_unique<zoq_execution::relational::window::Window>();
    op->output_schema = {"g", "x", plan.slots[0].column_name};
    op->executor = std::make_unique<window::PhysicalWindowExecutor>(engine, std::move(plan),
                                                                    std::vector<std::string>{"g", "x"},
                                                                    aggregates::EvaluationScope{},
                                                                    static_cast<std::uint64_t>(state.range(1)),
                                                                    window::window_input_budget(
                                                                        static_cast<std::uint64_t>(state.range(1))));
    op->input = zoq_execution::scan::TableScan::from_rows({"g", "x"}, rows);
    auto out = zoq_execution::physical::run_to_rows(*op);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RunningSum)->ArgsProduct({{0}, {64 << 10, 64 << 20}})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
