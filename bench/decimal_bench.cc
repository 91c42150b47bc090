// Throughput of the exact decimal type: reading and writing text, arithmetic and order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zoq-core/types/decimal.h"

namespace {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::decimal::Uint128;

// A fixed mix of everyday amounts (few digits, scales 0-4) and wide values (up to 96 bits,
// scales up to 28), so that both the short and the long paths are measured.
std::vector<DecimalValue> sample_values(bool wide) {
  std::mt19937_64 rng(wide ? 7 : 3);
  std::vector<DecimalValue> out;
  for (int i = 0; i < 1024; ++i) {
    Uint128 m;
    std::uint32_t scale;
    if (wide) {
      m = ((Uint128{rng()} << 64) | rng()) & DecimalValue::kMaxMagnitude;
      scale = static_cast<std::uint32_t>(rng() % 29);
    } else {
      m = rng() % 10'000'000;
      scale = static_cast<std::uint32_t>(rng() % 5);
    }
    out.push_back(*DecimalValue::from_parts(rng() & 1, scale, m | 1));
  }
  return out;
}

std::vector<std::string> sample_texts(bool wide) {
  std::vector<std::string> out;
  for (const auto& d : sample_values(wide)) out.push_back(d.to_sql_string());
  return out;
}

void BM_Parse(benchmark::State& state) {
  const auto texts = sample_texts(state.range(0) != 0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecimalValue::parse(texts[i++ & 1023]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse)->Arg(0)->Arg(1);

void BM_ToSqlString(benchmark::State& state) {
  const auto values = sample_values(state.range(0) != 0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(values[i++ & 1023].to_sql_string());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToSqlString)->Arg(0)->Arg(1);

template <class Op>
void binary_op(benchmark::State& state, Op op) {
  const auto a = sample_values(state.range(0) != 0);
  auto b = sample_values(state.range(0) != 0);
  std::rotate(b.begin(), b.begin() + 17, b.end());
  std::size_t i = 0;
  for (auto _ : state) {
    const std::size_t k = i++ & 1023;
    benchmark::DoNotOptimize(op(a[k], b[k]));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Add(benchmark::State& state) {
  binary_op(state, [](const DecimalValue& x, const DecimalValue& y) { return x.checked_add(y); });
}
BENCHMARK(BM_Add)->Arg(0)->Arg(1);

void BM_Mul(benchmark::State& state) {
  binary_op(state, [](const DecimalValue& x, const DecimalValue& y) { return x.checked_mul(y); });
}
BENCHMARK(BM_Mul)->Arg(0)->Arg(1);

void BM_Div(benchmark::State& state) {
  binary_op(state, [](const DecimalValue& x, const DecimalValue& y) { return x.checked_div(y); });
}
BENCHMARK(BM_Div)->Arg(0)->Arg(1);

void BM_Compare(benchmark::State& state) {
  binary_op(state, [](const DecimalValue& x, const DecimalValue& y) { return x.cmp(y); });
}
BENCHMARK(BM_Compare)->Arg(0)->Arg(1);

}  // namespace
