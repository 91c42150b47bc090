// Exact nearest-neighbour search speed: the in-memory index and the SQLite index over
// `_vectors` (which reads, decodes and scores every stored vector per query), at several
// collection sizes of 384-dimensional vectors.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage_bench_db.h"
#include "zoq-core/temp_dir.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/vector_index/memory_vector_index.h"

namespace {

using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::vector_index::brute_force::SQLiteVectorIndex;
using zoq_storage::vector_index::MemoryVectorIndex;
using zoq_storage::vector_index::Vector;
using zoq_storage::vector_index::VectorIndex;

constexpr std::uint32_t kDims = 384;

Vector random_vector(std::mt19937& rng) {
  std::normal_distribution<float> dist(0.0f, 1.0f);
  Vector v(kDims);
  for (auto& x : v) x = dist(rng);
  return v;
}

// Fills an index with `n` documents of one random vector each; false on failure.
bool fill(VectorIndex& index, std::int64_t n) {
  std::mt19937 rng(42);
  for (std::int64_t id = 0; id < n; ++id) {
    if (!index.add(static_cast<std::uint64_t>(id), random_vector(rng))) return false;
  }
  return true;
}

using pelk_bench::BenchDb;

void run_knn(benchmark::State& state, const VectorIndex& index) {
  std::mt19937 rng(7);
  const Vector query = random_vector(rng);
  for (auto _ : state) {
    auto hits = index.search_knn(query, 10);
    if (!hits) {
      state.SkipWithError(hits.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(hits->size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_MemoryKnn(benchmark::State& state) {
  MemoryVectorIndex index(kDims);
  if (!fill(index, state.range(0))) return state.SkipWithError("fill failed");
  run_knn(state, index);
}
BENCHMARK(BM_MemoryKnn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SQLiteKnn(benchmark::State& state) {
  BenchDb bench("vector-knn");
  SQLiteVectorIndex index(*bench.db, "docs", "emb", kDims);
  if (!fill(index, state.range(0))) return state.SkipWithError("fill failed");
  run_knn(state, index);
}
BENCHMARK(BM_SQLiteKnn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SQLiteAddMany(benchmark::State& state) {
  BenchDb bench("vector-add");
  SQLiteVectorIndex index(*bench.db, "docs", "emb", kDims);
  std::mt19937 rng(3);
  std::vector<Vector> vectors;
  for (int i = 0; i < 4; ++i) vectors.push_back(random_vector(rng));
  std::uint64_t id = 0;
  for (auto _ : state) {
    auto copy = vectors;
    if (auto ok = index.add_many(id++ % 1000, std::move(copy)); !ok) {
      state.SkipWithError(ok.error().display().c_str());
      return;
    }
  }
}
BENCHMARK(BM_SQLiteAddMany)->Unit(benchmark::kMicrosecond);

}  // namespace
