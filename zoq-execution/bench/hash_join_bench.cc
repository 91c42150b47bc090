// Rows per second of the hash join at several work_mem budgets over the same generated inputs:
// what moving the key index to bucket files and the output to a spill file costs against a
// join whose index and output fit in memory. Every run's rows are checked against a run whose
// index and output fit in memory, so a faster spill path cannot change the result unnoticed.
#include <benchmark/benchmark.h>

#include <random>

#include "zoq-execution/join/join.h"
#include "zoq-execution/physical.h"
#include "zoq-execution/scan.h"

namespace {

using namespace zoq_execution;

std::vector<batch::Row> make_rows(std::size_t n, std::uint32_t seed, const std::string& key, const std::string& payload) {
  std::mt19937 rng(seed);
  std::vector<batch::Row> rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    batch::Row r;
    r.emplace(key, batch::Value::integer(static_cast<std::int64_t>(rng() % 20000)));
    r.emplace(payload, batch::Value::str(std::string(8 + rng() % 16, 'x')));
    rows.push_back(std::move(r));
  }
  return rows;
}

physical::OperatorPtr make_join(const std::vector<batch::Row>& left, const std::vector<batch::Row>& right,
                                std::uint64_t work_mem) {
  return join::HashJoin::new_with_work_mem_and_predicate(
      scan::TableScan::from_rows({"a", "ls"}, left), scan::TableScan::from_rows({"b", "rs"}, right),
      join::JoinKind::Inner, {scalar::ScalarExpr::Column{"a"}}, {scalar::ScalarExpr::Column{"b"}}, std::nullopt,
      relational::evaluator::DefaultExpressionEvaluator::shared(), {}, {}, work_mem);
}

void BM_HashJoin(benchmark::State& state) {
  const auto left = make_rows(20000, 1, "a", "ls");
  const auto right = make_rows(20000, 2, "b", "rs");
  const auto work_mem = static_cast<std::uint64_t>(state.range(0));
  auto reference_join = make_join(left, right, std::uint64_t{1} << 30);
  const auto reference = physical::run_to_rows(*reference_join);
  if (!reference) {
    state.SkipWithError("reference join failed");
    return;
  }
  std::size_t out_rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto j = make_join(left, right, work_mem);
    state.ResumeTiming();
    auto out = physical::run_to_rows(*j);
    state.PauseTiming();
    if (!out) {
      state.SkipWithError("join failed");
      break;
    }
    if (out->columns != reference->columns || out->rows != reference->rows) {
      state.SkipWithError("rows differ from the in-memory join");
      break;
    }
    out_rows = out->rows.size();
    state.ResumeTiming();
    benchmark::DoNotOptimize(out);
  }
  state.counters["output_rows"] = static_cast<double>(out_rows);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * (left.size() + right.size())));
}

BENCHMARK(BM_HashJoin)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
