// HNSW index speed at 10,000 vectors of 128 dimensions: building and searching the graph in
// memory, and the same over the SQLite file (build by `initialize`, cached-graph search, and
// one incremental copy-on-write insertion into the built graph).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage_bench_db.h"
#include "zoq-core/temp_dir.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/hnsw_index/types.h"
#include "zoq-storage/sqlite/vector_index/hnsw/sqlite_hnsw_index.h"

namespace {

using zoq_storage::hnsw_index::types::HNSWIndex;
using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::vector_index::brute_force::SQLiteVectorIndex;
using zoq_storage::sqlite::vector_index::hnsw::SQLiteHNSWIndex;
using zoq_storage::vector_index::config::hnsw::HNSWIndexParams;

constexpr std::size_t kCount = 10000;
constexpr std::uint32_t kDims = 128;

const std::vector<std::vector<float>>& data() {
  static const auto vectors = [] {
    std::mt19937 gen(1234);
    std::normal_distribution<float> dist(0.0F, 1.0F);
    std::vector<std::vector<float>> out(kCount + 256, std::vector<float>(kDims));
    for (auto& v : out) {
      for (auto& x : v) x = dist(gen);
    }
    return out;
  }();
  return vectors;
}

// The last 256 vectors are never stored: they serve as queries and as new documents.
const std::vector<float>& query(std::size_t i) { return data()[kCount + i % 256]; }

HNSWIndex build_memory() {
  auto index = *HNSWIndex::with_params(kDims, HNSWIndexParams{});
  for (std::size_t i = 0; i < kCount; ++i) (void)index.add(i, data()[i]);
  return index;
}

// One encrypted database file in the private temporary folder, filled with the vectors.
struct FilledBenchDb : pelk_bench::BenchDb {
  std::unique_ptr<SQLiteHNSWIndex> index;

  FilledBenchDb() : BenchDb("hnsw-bench", "bench key") {
    index = std::make_unique<SQLiteHNSWIndex>(SQLiteVectorIndex(*db, "docs", "emb", kDims), HNSWIndexParams{}, false);
    for (std::size_t i = 0; i < kCount; ++i) (void)index->add(i, data()[i]);
  }
};

void BM_MemoryBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_memory());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_MemoryBuild)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MemorySearchTop10(benchmark::State& state) {
  static const HNSWIndex index = build_memory();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(index.search_knn(query(i++), 10));
}
BENCHMARK(BM_MemorySearchTop10)->Unit(benchmark::kMicrosecond);

void BM_SQLiteInitialize(benchmark::State& state) {
  FilledBenchDb bench;
  for (auto _ : state) {
    auto done = bench.index->initialize();
    if (!done) state.SkipWithError(done.error().display().c_str());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}
BENCHMARK(BM_SQLiteInitialize)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SQLiteSearchTop10(benchmark::State& state) {
  FilledBenchDb bench;
  if (auto done = bench.index->initialize(); !done) state.SkipWithError(done.error().display().c_str());
  // A second object over the same file: its first search loads the graph, the rest reuse it.
  SQLiteHNSWIndex reader(SQLiteVectorIndex(*bench.db, "docs", "emb", kDims), HNSWIndexParams{}, true);
  (void)reader.search_knn(query(0), 10);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reader.search_knn(query(i++), 10));
}
BENCHMARK(BM_SQLiteSearchTop10)->Unit(benchmark::kMicrosecond);

void BM_SQLiteInsertIntoBuiltGraph(benchmark::State& state) {
  FilledBenchDb bench;
  if (auto done = bench.index->initialize(); !done) state.SkipWithError(done.error().display().c_str());
  std::size_t i = 0;
  for (auto _ : state) {
    auto done = bench.index->add(kCount + i, query(i));
    if (!done) state.SkipWithError(done.error().display().c_str());
    ++i;
  }
}
BENCHMARK(BM_SQLiteInsertIntoBuiltGraph)->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
