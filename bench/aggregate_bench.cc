// Grouped aggregation and windows over 10^6 rows at 64 kB and 64 MB of work_mem, driven
// through the real HashAggregate and Window operators; GROUP BY both over row maps in batches
// and over rows pushed in place by slot, as a stored-table scan hands them over. Each also runs
// as SQL on a private PostgreSQL 17 server over the same rows at the same work_mem
// ("zoq_over_pg": the engine's time over PostgreSQL's, for the row-map path) and on an
// in-memory SQLite database ("zoq_over_sqlite"; SQLite has no work_mem, so both settings run
// the same). The SQL results of many rows are folded into one row, so that handing them to this
// program is not what is measured.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <set>

#include <fmt/format.h>

#include "pg_bench_server.h"

#include "zoq-engine/sql/aggregates/executor.h"
#include "zoq-engine/sql/aggregates/projected_input.h"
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

// The rows as a table source holds them, values by slot, pushed into the aggregate in place
// when it takes projected rows (else served as row maps, as a batch scan does).
class SlotSource final : public zoq_execution::scan::RowSource {
 public:
  SlotSource(std::vector<std::string> schema, const std::vector<std::vector<Value>>* rows)
      : schema_(std::move(schema)), rows_(rows) {}
  std::span<const std::string> schema() const override { return schema_; }
  zoq_execution::physical::ExecResult<std::optional<Row>> next_row() override {
    auto batch = next_batch(1);
    if (!batch) return std::unexpected(batch.error());
    if (batch->empty()) return std::optional<Row>{};
    return std::optional<Row>(std::move(batch->front()));
  }
  zoq_execution::physical::ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) override {
    std::vector<Row> out;
    for (; next_ < rows_->size() && out.size() < max_rows; ++next_) {
      Row r;
      for (std::size_t i = 0; i < schema_.size(); ++i) r.emplace(schema_[i], (*rows_)[next_][i]);
      out.push_back(std::move(r));
    }
    return out;
  }
  zoq_execution::physical::ExecResult<bool> consume_into_aggregate(
      zoq_execution::relational::aggregate::AggregateExecutor& executor) override {
    if (!executor.supports_projected_rows()) return false;
    for (; next_ < rows_->size(); ++next_) {
      const aggregates::projected_input::SlotRowLookup row(schema_, (*rows_)[next_]);
      if (auto st = executor.consume_projected_row(row); !st) return std::unexpected(st.error());
    }
    return true;
  }

 private:
  std::vector<std::string> schema_;
  const std::vector<std::vector<Value>>* rows_;
  std::size_t next_ = 0;
};

std::vector<std::vector<Value>> slot_rows(const std::vector<Row>& rows) {
  std::vector<std::vector<Value>> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back({r.at("g"), r.at("x")});
  return out;
}

void run_projected(benchmark::State& state, const zoq_planner::unified_plan::model::QueryBlockPlan& plan,
                   const std::vector<std::vector<Value>>& rows) {
  auto engine = std::make_shared<aggregates::NoHostAggregates>();
  for (auto _ : state) {
    auto executor = std::make_unique<aggregates::executor::PhysicalAggregateExecutor>(
        engine, plan, aggregates::EvaluationScope{}, std::vector<std::string>{"g", "x"},
        static_cast<std::uint64_t>(state.range(1)));
    auto schema = executor->output_columns();
    auto scan = std::make_unique<zoq_execution::scan::TableScan>(
        std::make_unique<SlotSource>(std::vector<std::string>{"g", "x"}, &rows));
    auto op = zoq_execution::relational::aggregate::HashAggregate::with_executor(std::move(scan), std::move(schema),
                                                                                std::move(executor));
    auto out = zoq_execution::physical::run_to_rows(*op);
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
}

// The rows of input_rows(groups) on PostgreSQL, as table rows_<groups>.
std::optional<std::string> load_postgres(pelk_bench::pg::PgBenchServer& pg) {
  for (std::int64_t groups : {std::int64_t{10}, std::int64_t{1000}, std::int64_t{100000}, kRows / 4, kRows}) {
    if (auto failed = pg.exec(fmt::format("CREATE TABLE rows_{0} AS SELECT (i * 7919) % {0} AS g, i AS x "
                                          "FROM generate_series(0::bigint, {1}) i; ANALYZE rows_{0}",
                                          groups, kRows - 1))) {
      return failed;
    }
  }
  return std::nullopt;
}

// The engine case's name for the ratio: the query and its work_mem.
std::string case_key(const std::string& query, const benchmark::State& state) {
  return fmt::format("{}/{}/{}", query, state.range(0), state.range(1));
}

void run_postgres(benchmark::State& state, const std::string& query, const std::string& sql) {
  const auto work_mem = fmt::format("{}kB", state.range(1) >> 10);
  // The work_mem in the text keeps every setting's statement (and its cached plan) apart.
  pelk_bench::pg::run_case(state, pelk_bench::pg::PgBenchServer::shared(load_postgres), case_key(query, state),
                           fmt::format("{} /* work_mem {} */", sql, work_mem), {},
                           fmt::format("SET work_mem = '{}'", work_mem));
}

void run_aggregate(benchmark::State& state, const zoq_planner::unified_plan::model::QueryBlockPlan& plan,
                   const std::vector<Row>& rows, const std::string& query) {
  auto engine = std::make_shared<aggregates::NoHostAggregates>();
  pelk_bench::pg::LoopClock clock;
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
  pelk_bench::pg::record_engine_time(case_key(query, state), clock.seconds_per_iteration(state));
}

zoq_planner::unified_plan::model::QueryBlockPlan group_by_plan() {
  zoq_planner::unified_plan::model::QueryBlockPlan plan;
  plan.projections = {{E::Column{"g"}, std::nullopt}, {func("count", {E::Star{}}), std::nullopt},
                      {func("sum", {E::Column{"x"}}), std::nullopt}};
  plan.group_by = {E::Column{"g"}};
  return plan;
}

// Rows handed over as row maps in batches.
void BM_GroupBy(benchmark::State& state) {
  static std::map<std::int64_t, std::vector<Row>> inputs;
  auto& rows = inputs[state.range(0)];
  if (rows.empty()) rows = input_rows(state.range(0));
  run_aggregate(state, group_by_plan(), rows, "group_by");
}
BENCHMARK(BM_GroupBy)
    ->ArgsProduct({{10, 1000, 100000}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same rows pushed in place by slot, as a stored-table scan does.
void BM_GroupByProjected(benchmark::State& state) {
  static std::map<std::int64_t, std::vector<std::vector<Value>>> inputs;
  auto& rows = inputs[state.range(0)];
  if (rows.empty()) rows = slot_rows(input_rows(state.range(0)));
  run_projected(state, group_by_plan(), rows);
}
BENCHMARK(BM_GroupByProjected)
    ->ArgsProduct({{10, 1000, 100000}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

std::string group_by_sql(std::int64_t groups) {
  return fmt::format("SELECT count(*), sum(n), sum(s) FROM "
                     "(SELECT g, count(*) AS n, sum(x) AS s FROM rows_{} GROUP BY g) q",
                     groups);
}
const std::string kCountDistinctSql = fmt::format("SELECT count(DISTINCT g) FROM rows_{}", kRows / 4);
const std::string kRunningSumSql =
    fmt::format("SELECT count(*), sum(s) FROM (SELECT g, x, sum(x) OVER (ORDER BY x) AS s FROM rows_{}) q", kRows);

// An in-memory SQLite database holding the tables rows_<groups> as PostgreSQL has them, each
// made when a case first reads it.
class SqliteRows {
 public:
  static SqliteRows& shared() {
    static SqliteRows rows;
    return rows;
  }
  ~SqliteRows() {
    if (db_) sqlite3_close(db_);
  }
  sqlite3* table(std::int64_t groups) {
    if (!db_ && sqlite3_open(":memory:", &db_) != SQLITE_OK) return nullptr;
    if (made_.insert(groups).second) {
      const auto sql = fmt::format(
          "CREATE TABLE rows_{0} AS WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < {1}) "
          "SELECT (i * 7919) % {0} AS g, i AS x FROM s",
          groups, kRows - 1);
      if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
    }
    return db_;
  }

 private:
  sqlite3* db_ = nullptr;
  std::set<std::int64_t> made_;
};

void run_sqlite(benchmark::State& state, const std::string& query, std::int64_t table, const std::string& sql) {
  sqlite3* db = SqliteRows::shared().table(table);
  sqlite3_stmt* stmt = nullptr;
  if (!db || sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    state.SkipWithError(db ? sqlite3_errmsg(db) : "SQLite rows could not be made");
    return;
  }
  pelk_bench::pg::LoopClock clock;
  for (auto _ : state) {
    while (sqlite3_step(stmt) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  pelk_bench::pg::report_ratio(state, case_key(query, state), "zoq_over_sqlite", clock.seconds_per_iteration(state));
}

void BM_Postgres_GroupBy(benchmark::State& state) { run_postgres(state, "group_by", group_by_sql(state.range(0))); }
BENCHMARK(BM_Postgres_GroupBy)
    ->ArgsProduct({{10, 1000, 100000}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Sqlite_GroupBy(benchmark::State& state) {
  run_sqlite(state, "group_by", state.range(0), group_by_sql(state.range(0)));
}
BENCHMARK(BM_Sqlite_GroupBy)
    ->ArgsProduct({{10, 1000, 100000}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_CountDistinct(benchmark::State& state) {
  static std::vector<Row> rows = input_rows(kRows / 4);
  zoq_planner::unified_plan::model::QueryBlockPlan plan;
  plan.projections = {{func("count", {E::Column{"g"}}, true), std::nullopt}};
  run_aggregate(state, plan, rows, "count_distinct");
}
BENCHMARK(BM_CountDistinct)->ArgsProduct({{0}, {64 << 10, 64 << 20}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Postgres_CountDistinct(benchmark::State& state) { run_postgres(state, "count_distinct", kCountDistinctSql); }
BENCHMARK(BM_Postgres_CountDistinct)
    ->ArgsProduct({{0}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Sqlite_CountDistinct(benchmark::State& state) {
  run_sqlite(state, "count_distinct", kRows / 4, kCountDistinctSql);
}
BENCHMARK(BM_Sqlite_CountDistinct)
    ->ArgsProduct({{0}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_RunningSum(benchmark::State& state) {
  static std::vector<Row> rows = input_rows(kRows);
  auto engine = std::make_shared<aggregates::NoHostAggregates>();
  pelk_bench::pg::LoopClock clock;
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
  pelk_bench::pg::record_engine_time(case_key("running_sum", state), clock.seconds_per_iteration(state));
}
BENCHMARK(BM_RunningSum)->ArgsProduct({{0}, {64 << 10, 64 << 20}})->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Postgres_RunningSum(benchmark::State& state) { run_postgres(state, "running_sum", kRunningSumSql); }
BENCHMARK(BM_Postgres_RunningSum)
    ->ArgsProduct({{0}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Sqlite_RunningSum(benchmark::State& state) { run_sqlite(state, "running_sum", kRows, kRunningSumSql); }
BENCHMARK(BM_Sqlite_RunningSum)
    ->ArgsProduct({{0}, {64 << 10, 64 << 20}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
