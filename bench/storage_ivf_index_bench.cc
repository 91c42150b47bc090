// IVF index speed at 10^4 vectors of 128 dimensions in 100 clusters: training and probed
// nearest-neighbour search of the in-memory index, and of the persisted index, whose training
// (`initialize`) reads every vector and rewrites the clusters and whose search reads the
// stored clusters back on every query.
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
#include "zoq-storage/ivf_index/state.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/sqlite/vector_index/ivf/sqlite_ivf_index.h"

namespace {

using zoq_storage::ivf_index::state::IVFIndex;
using zoq_storage::sqlite::connection::ManagedConnection;
using zoq_storage::sqlite::vector_index::brute_force::SQLiteVectorIndex;
using zoq_storage::sqlite::vector_index::ivf::SQLiteIVFIndex;
using zoq_storage::vector_index::Vector;
using zoq_storage::vector_index::VectorIndex;
using zoq_storage::vector_index::config::ivf::IVFIndexParams;

constexpr std::uint32_t kDims = 128;
constexpr std::int64_t kCount = 10000;
constexpr std::size_t kClusters = 100;
const IVFIndexParams kParams{100, 10, 256};

// Vectors around 100 random centres, so that the clusters are real.
std::vector<Vector> clustered(std::int64_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  std::vector<Vector> centres(kClusters, Vector(kDims));
  for (auto& c : centres) {
    for (auto& x : c) x = dist(rng);
  }
  std::vector<Vector> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    Vector v = centres[static_cast<std::size_t>(i) % kClusters];
    for (auto& x : v) x += 0.3f * dist(rng);
    out.push_back(std::move(v));
  }
  return out;
}

bool fill(VectorIndex& index, const std::vector<Vector>& vectors) {
  for (std::size_t id = 0; id < vectors.size(); ++id) {
    if (!index.add(id, vectors[id])) return false;
  }
  return true;
}

// One encrypted database file in the private temporary folder per benchmark run.
using pelk_bench::BenchDb;

void run_knn(benchmark::State& state, const VectorIndex& index) {
  const auto queries = clustered(64, 7);
  std::size_t q = 0;
  for (auto _ : state) {
    auto hits = index.search_knn(queries[q++ % queries.size()], 10);
    if (!hits) {
      state.SkipWithError(hits.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(hits->size());
  }
}

void BM_IvfTrain(benchmark::State& state) {
  IVFIndex index(kDims, kParams.nlist, kParams.nprobe, kParams.train_threshold);
  if (!fill(index, clustered(kCount, 1))) return state.SkipWithError("fill failed");
  for (auto _ : state) {
    if (auto ok = index.train(); !ok) return state.SkipWithError(ok.error().display().c_str());
  }
}
BENCHMARK(BM_IvfTrain)->Unit(benchmark::kMillisecond);

void BM_IvfSearch(benchmark::State& state) {
  IVFIndex index(kDims, kParams.nlist, kParams.nprobe, kParams.train_threshold);
  if (!fill(index, clustered(kCount, 1)) || !index.train()) return state.SkipWithError("fill failed");
  run_knn(state, index);
}
BENCHMARK(BM_IvfSearch)->Unit(benchmark::kMicrosecond);

// The persisted index is filled through the exact index, which writes the same `_vectors`
// rows without retraining on every add.
void BM_SQLiteIvfInitialize(benchmark::State& state) {
  BenchDb bench("ivf-initialize", "ivf bench key");
  SQLiteVectorIndex vectors(*bench.db, "docs", "emb", kDims);
  if (!fill(vectors, clustered(kCount, 1))) return state.SkipWithError("fill failed");
  SQLiteIVFIndex index(vectors, kParams);
  for (auto _ : state) {
    if (auto ok = index.initialize(); !ok) return state.SkipWithError(ok.error().display().c_str());
  }
}
BENCHMARK(BM_SQLiteIvfInitialize)->Unit(benchmark::kMillisecond);

void BM_SQLiteIvfSearch(benchmark::State& state) {
  BenchDb bench("ivf-search", "ivf bench key");
  SQLiteVectorIndex vectors(*bench.db, "docs", "emb", kDims);
  if (!fill(vectors, clustered(kCount, 1))) return state.SkipWithError("fill failed");
  SQLiteIVFIndex index(vectors, kParams);
  if (!index.initialize()) return state.SkipWithError("initialize failed");
  run_knn(state, index);
}
BENCHMARK(BM_SQLiteIvfSearch)->Unit(benchmark::kMicrosecond);

// One write of the persisted index: a document replaced, then the whole field retrained.
void BM_SQLiteIvfAdd(benchmark::State& state) {
  BenchDb bench("ivf-add", "ivf bench key");
  SQLiteVectorIndex vectors(*bench.db, "docs", "emb", kDims);
  const auto data = clustered(kCount, 1);
  if (!fill(vectors, data)) return state.SkipWithError("fill failed");
  SQLiteIVFIndex index(vectors, kParams);
  std::uint64_t id = 0;
  for (auto _ : state) {
    if (auto ok = index.add(id % kCount, data[(id + 1) % kCount]); !ok) {
      return state.SkipWithError(ok.error().display().c_str());
    }
    ++id;
  }
}
BENCHMARK(BM_SQLiteIvfAdd)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
