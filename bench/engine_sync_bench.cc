// Engine handle costs that must not grow with the catalog: a name resolution (what every
// statement starts with) right after the engine's own commit, for databases of 10 to 400
// tables; and opening a file that holds 200 tables.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "zoq-core/temp_dir.h"
#include "zoq-engine/engine.h"

namespace {

using zoq_engine::Engine;

std::filesystem::path fresh_path(const std::string& name) {
  auto root = zoq_core::temp_dir::process_temp_dir();
  if (!root) return {};
  auto dir = (*root)->dir() / ("engine-bench-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir / "db.sqlite";
}

void fill_tables(Engine& e, int count) {
  e.begin();
  for (int i = 0; i < count; ++i) (void)e.create_table("t" + std::to_string(i), "", {});
  e.commit();
}

// One committed write, then the resolution the next statement starts with.
void BM_StatementAfterLocalCommit(benchmark::State& state) {
  const int tables = static_cast<int>(state.range(0));
  const auto path = fresh_path("after-commit-" + std::to_string(tables));
  auto engine = Engine::open(path);
  if (!engine) {
    state.SkipWithError("open failed");
    return;
  }
  auto& e = **engine;
  fill_tables(e, tables);
  std::uint64_t id = 1;
  for (auto _ : state) {
    (void)e.begin();
    (void)e.add_document_with_vector_values("t0", id++, {{"v", zoq_core::types::value::Value::integer(1)}}, {});
    (void)e.commit();
    auto t = e.try_table("t0");
    benchmark::DoNotOptimize(t);
  }
  state.SetLabel(std::to_string(tables) + " tables");
}
BENCHMARK(BM_StatementAfterLocalCommit)->Arg(10)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

void BM_OpenWith200Tables(benchmark::State& state) {
  const auto path = fresh_path("open-200");
  {
    auto engine = Engine::open(path);
    if (!engine) {
      state.SkipWithError("open failed");
      return;
    }
    fill_tables(**engine, 200);
  }
  for (auto _ : state) {
    auto engine = Engine::open(path);
    benchmark::DoNotOptimize(engine);
  }
}
BENCHMARK(BM_OpenWith200Tables)->Unit(benchmark::kMillisecond);

}  // namespace
