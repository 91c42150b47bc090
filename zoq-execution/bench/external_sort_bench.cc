// Rows per second of the external sort at several work_mem budgets, over the same generated
// input: how much the runs and merge passes cost against an in-memory sort.
#include <benchmark/benchmark.h>

#include <random>

#include "zoq-execution/external_sort.h"
#include "zoq-execution/physical.h"
#include "zoq-execution/scan.h"

namespace {

using namespace zoq_execution;

std::vector<batch::Row> make_rows(std::size_t n) {
  std::mt19937 rng(42);
  std::vector<batch::Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    batch::Row r;
    r.emplace("k", batch::Value::integer(static_cast<std::int64_t>(rng() % 100000)));
    r.emplace("s", batch::Value::str(std::string(8 + rng() % 16, 'x')));
    rows.push_back(std::move(r));
  }
  return rows;
}

void BM_ExternalSort(benchmark::State& state) {
  const std::size_t n = 100000;
  const auto rows = make_rows(n);
  const auto work_mem = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto scan = scan::TableScan::from_rows({"k", "s"}, rows);
    external_sort::ExternalSort sort(std::move(scan), {{scalar::ScalarExpr::Column{"k"}, false, std::nullopt}},
                                     relational::evaluator::DefaultExpressionEvaluator::shared(), std::nullopt, work_mem);
    state.ResumeTiming();
    auto out = physical::run_to_rows(sort);
    if (!out || out->rows.size() != n) state.SkipWithError("sort failed");
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

BENCHMARK(BM_ExternalSort)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
