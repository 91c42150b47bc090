// Throughput of the JSON module over a few MB of generated nested documents: skipping and
// buffering with the pull reader, reading declared records from text and from buffered content,
// and writing both compact and pretty.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "zoq-core/json/json.h"

namespace bench_json {

namespace json = zoq_core::json;

struct Child {
  std::uint64_t id = 0;
  std::string label;
  double weight = 0;
};
constexpr auto json_describe(json::Type<Child>) {
  return json::record<Child>("Child", json::field("id", &Child::id), json::field("label", &Child::label),
                             json::field("weight", &Child::weight));
}

struct Item {
  std::uint64_t id = 0;
  std::int64_t delta = 0;
  std::string name;
  std::string note;
  double score = 0;
  bool active = false;
  std::vector<std::string> tags;
  std::vector<Child> children;
  std::optional<std::string> comment;
};
constexpr auto json_describe(json::Type<Item>) {
  return json::record<Item>("Item", json::field("id", &Item::id), json::field("delta", &Item::delta),
                            json::field("name", &Item::name), json::field("note", &Item::note),
                            json::field("score", &Item::score), json::field("active", &Item::active),
                            json::field("tags", &Item::tags), json::field("children", &Item::children),
                            json::skip_if_none("comment", &Item::comment));
}

std::vector<Item> make_items(std::size_t count) {
  std::mt19937_64 rng(7);
  std::vector<Item> items(count);
  for (std::size_t i = 0; i < count; ++i) {
    Item& it = items[i];
    it.id = rng();
    it.delta = static_cast<std::int64_t>(rng() % 2000000) - 1000000;
    it.name = "item-" + std::to_string(i);
    it.note = "a note with \"quotes\", a tab\t and caf\xc3\xa9 #" + std::to_string(rng() % 1000);
    it.score = static_cast<double>(rng() % 1000000) / 977.0;
    it.active = (rng() & 1) != 0;
    for (int t = 0; t < 4; ++t) it.tags.push_back("tag" + std::to_string(rng() % 50));
    for (int c = 0; c < 3; ++c) it.children.push_back({rng() % 100000, "child label " + std::to_string(c), 0.25 * c});
    if (i % 3 == 0) it.comment = "commented";
  }
  return items;
}

const std::string& document() {
  static const std::string doc = json::to_json(make_items(12000));
  return doc;
}

void BM_PullReaderSkip(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    json::Reader r(doc);
    auto st = r.skip();
    benchmark::DoNotOptimize(st);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_PullReaderSkip);

void BM_ReadContent(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto c = json::parse(doc);
    benchmark::DoNotOptimize(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadContent);

void BM_ReadRecordsFromText(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) {
    auto items = json::from_json<std::vector<Item>>(doc);
    if (!items) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadRecordsFromText);

void BM_ReadRecordsFromContent(benchmark::State& state) {
  const std::string& doc = document();
  const json::Content tree = *json::parse(doc);
  for (auto _ : state) {
    auto items = json::from_content<std::vector<Item>>(tree);
    if (!items) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(items);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadRecordsFromContent);

void BM_WriteRecordsCompact(benchmark::State& state) {
  const auto items = make_items(12000);
  std::size_t bytes = 0;
  std::string out;
  for (auto _ : state) {
    out.clear();
    json::to_json(out, items);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteRecordsCompact);

void BM_WriteContentPretty(benchmark::State& state) {
  const json::Content tree = *json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = json::to_json_pretty(tree);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteContentPretty);

}  // namespace bench_json
