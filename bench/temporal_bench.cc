// Temporal values sit inside sorts, DISTINCT keys and text-to-temporal comparisons: the
// order and the readers are measured here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "zoq-core/types/temporal.h"

namespace {

using zoq_core::types::temporal::TemporalValue;

std::vector<TemporalValue> mixed_values(std::size_t n) {
  std::mt19937_64 rng(7);
  std::vector<TemporalValue> values;
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto r = static_cast<std::int64_t>(rng() >> 20);
    switch (i % 4) {
      case 0: values.push_back(TemporalValue::timestamp(r)); break;
      case 1: values.push_back(TemporalValue::time_tz(r % 86'400'000'000, (r % 1439) - 719)); break;
      case 2: values.push_back(TemporalValue::interval(r % 1000, r % 100, r)); break;
      default: values.push_back(TemporalValue::date(static_cast<std::int32_t>(r % 100'000))); break;
    }
  }
  return values;
}

void BM_SortMixed(benchmark::State& state) {
  const auto source = mixed_values(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto values = source;
    std::sort(values.begin(), values.end());
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortMixed)->Arg(1 << 16);

void BM_ParseTimestampTz(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(TemporalValue::parse_timestamp_tz("2024-01-02 08:34:05.123456+05:30"));
  }
}
BENCHMARK(BM_ParseTimestampTz);

void BM_ParseInterval(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(TemporalValue::parse_interval("1 year 2 mons 3 days 04:05:06.5"));
  }
}
BENCHMARK(BM_ParseInterval);

void BM_TimestampText(benchmark::State& state) {
  const auto v = TemporalValue::timestamp_tz(1'709'294'400'250'000);
  for (auto _ : state) benchmark::DoNotOptimize(v.to_sql_string());
}
BENCHMARK(BM_TimestampText);

}  // namespace
