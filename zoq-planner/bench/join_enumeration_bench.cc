// Join enumeration over chain, star and clique graphs of 4 to 16 relations: the exact
// programme's cost as the number of connected subsets grows with the graph's shape.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "zoq-planner/join_enumerator.h"

namespace {

using zoq_planner::join_enumerator::DPccp;
using zoq_planner::join_graph::JoinGraph;

enum Shape { kChain, kStar, kClique };

JoinGraph make_graph(Shape shape, std::size_t n) {
  JoinGraph g;
  for (std::size_t i = 0; i < n; ++i) {
    // Distinct sizes so that the programme has real choices to make.
    (void)g.add_relation("r" + std::to_string(i), 100.0 * static_cast<double>((i * 7) % n + 1));
  }
  for (std::size_t i = 1; i < n; ++i) {
    if (shape == kChain) (void)g.add_edge(i - 1, i, 0.01);
    if (shape == kStar) (void)g.add_edge(0, i, 0.01);
    if (shape == kClique) {
      for (std::size_t j = 0; j < i; ++j) (void)g.add_edge(j, i, 0.01 + 0.001 * static_cast<double>(j));
    }
  }
  return g;
}

void enumerate(benchmark::State& state, Shape shape) {
  const JoinGraph g = make_graph(shape, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    DPccp dp(g);
    auto plan = dp.optimize();
    benchmark::DoNotOptimize(plan);
  }
}

void BM_Chain(benchmark::State& state) { enumerate(state, kChain); }
void BM_Star(benchmark::State& state) { enumerate(state, kStar); }
void BM_Clique(benchmark::State& state) { enumerate(state, kClique); }

BENCHMARK(BM_Chain)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Star)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Clique)->Arg(4)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
