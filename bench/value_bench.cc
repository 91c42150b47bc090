// Engine values: sorting a mixed-kind column with the total order (numbers of every kind side
// by side, texts, temporals, small lists), and the JSON round trip of generated rows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-core/types/value_json.h"

namespace bench_value {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::Value;
using zoq_core::types::value::ValueList;
using zoq_core::types::value::ValueMap;

Value make_value(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0: return Value::integer(static_cast<std::int64_t>(rng() % 100000) - 50000);
    case 1: return Value::floating(static_cast<double>(rng() % 1000000) / 7.0 - 50000.0);
    case 2: return Value::decimal(*DecimalValue::from_parts(rng() % 2 == 0, 2, rng() % 10000000));
    case 3: return Value::boolean(rng() % 2 == 0);
    case 4: return Value::str("name-" + std::to_string(rng() % 100000));
    case 5: return Value::temporal(TemporalValue::timestamp(static_cast<std::int64_t>(rng() % 4000000000000000)));
    case 6: return Value::list({Value::integer(static_cast<std::int64_t>(rng() % 10)), Value::str("x")});
    default: return Value::floating(static_cast<double>(rng() % 1000) * 1e-20);  // float vs decimal text path
  }
}

void BM_SortMixedKinds(benchmark::State& state) {
  std::mt19937_64 rng(42);
  ValueList column;
  for (int i = 0; i < 10000; ++i) column.push_back(make_value(rng));
  std::size_t comparisons = 0;
  for (auto _ : state) {
    ValueList copy = column;
    std::sort(copy.begin(), copy.end(), [&comparisons](const Value& a, const Value& b) {
      ++comparisons;
      return Value::cmp(a, b) < 0;
    });
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["cmp/s"] = benchmark::Counter(static_cast<double>(comparisons), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SortMixedKinds);

Value make_row(std::mt19937_64& rng) {
  ValueMap row;
  for (int c = 0; c < 8; ++c) row.emplace("col" + std::to_string(c), make_value(rng));
  row.emplace("blob", Value::bytes(Value::Bytes(32, static_cast<std::uint8_t>(rng()))));
  return Value::map(std::move(row));
}

void BM_JsonRoundTrip(benchmark::State& state) {
  std::mt19937_64 rng(7);
  ValueList rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(make_row(rng));
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& row : rows) {
      auto text = zoq_core::types::value::value_to_json(row);
      auto back = zoq_core::types::value::value_from_json(*text);
      bytes += text->size();
      benchmark::DoNotOptimize(back);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JsonRoundTrip);

}  // namespace bench_value
