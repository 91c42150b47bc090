// The schema-evolution checks every application start runs once per table and column: an
// information_schema lookup by name, which computes the whole catalog relation afresh, for
// databases of 10 to 400 tables of eight columns.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "zoq-core/temp_dir.h"
#include "zoq-engine/engine.h"

namespace {

using zoq_engine::Engine;
using zoq_sql::params::SQLParam;
using zoq_core::types::value::Value;

std::filesystem::path fresh_path(const std::string& name) {
  auto root = zoq_core::temp_dir::process_temp_dir();
  if (!root) return {};
  auto dir = (*root)->dir() / ("engine-catalog-bench-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir / "db.sqlite";
}

void run_check(benchmark::State& state, const std::string& name, const std::string& sql,
               std::vector<SQLParam> params) {
  const int tables = static_cast<int>(state.range(0));
  auto engine = Engine::open(fresh_path(name + "-" + std::to_string(tables)));
  if (!engine) {
    state.SkipWithError("open failed");
    return;
  }
  auto& e = **engine;
  for (int i = 0; i < tables; ++i) {
    auto created = e.sql("CREATE TABLE t" + std::to_string(i) +
                         " (id INTEGER PRIMARY KEY, a TEXT, b TEXT, c INTEGER, d REAL, e TEXT NOT NULL, "
                         "f TIMESTAMP, g NUMERIC(10,2))");
    if (!created) {
      state.SkipWithError("CREATE TABLE failed");
      return;
    }
  }
  for (auto _ : state) {
    auto r = e.sql(sql, params);
    if (!r || r->rows.size() != 1) {
      state.SkipWithError("lookup failed");
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(std::to_string(tables) + " tables");
}

void BM_TableExistsCheck(benchmark::State& state) {
  run_check(state, "tables", "SELECT table_name FROM information_schema.tables WHERE table_name = $1",
            {SQLParam::scalar(Value::str("t5"))});
}
BENCHMARK(BM_TableExistsCheck)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_ColumnExistsCheck(benchmark::State& state) {
  run_check(state, "columns",
            "SELECT column_name FROM information_schema.columns WHERE table_name = $1 AND column_name = $2",
            {SQLParam::scalar(Value::str("t5")), SQLParam::scalar(Value::str("e"))});
}
BENCHMARK(BM_ColumnExistsCheck)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace
