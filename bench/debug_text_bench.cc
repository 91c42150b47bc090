// Cost of writing debug text: a nested tree in both layouts, text quoting and floats.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "zoq-core/debug_text.h"

namespace {

using zoq_core::debug_text::Formatter;
using zoq_core::debug_text::Layout;

struct Column {
  std::string name;
  std::optional<std::int64_t> width;
  bool not_null = false;
  std::vector<std::string> tags;
};
void debug_fmt(Formatter& f, const Column& c) {
  f.record("Column")
      .field("name", c.name)
      .field("width", c.width)
      .field("not_null", c.not_null)
      .field("tags", c.tags)
      .finish();
}

struct Table {
  std::string name;
  std::vector<Column> columns;
};
void debug_fmt(Formatter& f, const Table& t) {
  f.record("Table").field("name", t.name).field("columns", t.columns).finish();
}

Table sample_table() {
  Table t{"notes", {}};
  for (int i = 0; i < 64; ++i) {
    t.columns.push_back(Column{"column_" + std::to_string(i), i % 2 ? std::optional<std::int64_t>(i) : std::nullopt,
                               i % 3 == 0, {"tag", "other"}});
  }
  return t;
}

void BM_TreeLayout(benchmark::State& state) {
  const Table t = sample_table();
  const auto layout = state.range(0) ? Layout::MultiLine : Layout::OneLine;
  std::string out;
  for (auto _ : state) {
    out.clear();
    zoq_core::debug_text::append_debug(out, t, layout);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_TreeLayout)->Arg(0)->Arg(1);

void BM_QuoteText(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 256; ++i) {
    text += state.range(0) ? "gr\xc3\xbc\xc3\x9f e\xcc\x81t\xc3\xa9 \xe4\xb8\xad " : "plain ascii text ";
  }
  std::string out;
  for (auto _ : state) {
    out.clear();
    zoq_core::debug_text::append_quoted(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_QuoteText)->Arg(0)->Arg(1);

void BM_Floats(benchmark::State& state) {
  const std::vector<double> values = {0.1, 123.456, 1e16, 1.5e-7, -0.0, 1e15, 2.5e300, 0.30000000000000004};
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double v : values) zoq_core::debug_text::append_float(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_Floats);

}  // namespace
