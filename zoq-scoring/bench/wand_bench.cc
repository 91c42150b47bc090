// Top-10 retrieval over a synthetic index of 100,000 documents: WAND and Block-Max WAND
// against scoring every candidate document.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zoq-scoring/bm25.h"
#include "zoq-scoring/wand.h"
#include "zoq-storage/inverted_index/memory.h"

namespace {

using zoq_scoring::bm25::BM25Params;
using zoq_scoring::bm25::BM25Scorer;
using zoq_scoring::scorer::ScorerHandle;
using namespace zoq_scoring::wand;

constexpr std::uint64_t kDocs = 100'000;
constexpr std::size_t kTopK = 10;

struct Fixture {
  zoq_storage::inverted_index::MemoryInvertedIndex index{zoq_analysis::analyzer::Analyzer()};
  std::shared_ptr<const BM25Scorer> scorer;

  Fixture() {
    // Zipf-like vocabulary of 5,000 words, documents of 5 to 40 words.
    std::mt19937_64 rng(17);
    std::vector<double> weights;
    for (int w = 0; w < 5000; ++w) weights.push_back(1.0 / (w + 1));
    std::discrete_distribution<int> word(weights.begin(), weights.end());
    std::uniform_int_distribution<int> length(5, 40);
    for (std::uint64_t id = 1; id <= kDocs; ++id) {
      std::string body;
      for (int i = length(rng); i > 0; --i) body += "w" + std::to_string(word(rng)) + " ";
      (void)index.add_document(id, {{"body", body}});
    }
    scorer = std::make_shared<const BM25Scorer>(
        BM25Params{}, std::make_shared<const zoq_core::types::index_stats::IndexStats>(*index.field_stats("body")));
  }

  WANDQuery query(const std::vector<std::string>& terms) const {
    auto lists = index.get_posting_lists_bulk("body", terms);
    return std::move(*WANDQuery::create(std::move(*lists), std::vector<ScorerHandle>(terms.size(), scorer),
                                        std::vector<std::string>(terms.size(), "body"), terms, kTopK));
  }

  BlockMaxIndex block_maxes(const WANDQuery& q) const {
    auto maxes = BlockMaxIndex::create(zoq_storage::block_max_index::kDefaultBlockSize);
    for (std::size_t i = 0; i < q.terms.size(); ++i) {
      const auto& entries = q.posting_lists[i].entries();
      std::vector<double> blocks;
      for (std::size_t p = 0; p < entries.size(); ++p) {
        const double s = scorer->score(entries[p].payload.positions.size(),
                                       *index.get_doc_length(entries[p].doc_id, "body"), entries.size());
        if (p % 128 == 0) blocks.push_back(s);
        blocks.back() = std::max(blocks.back(), s);
      }
      (void)maxes->set_block_maxes("docs", "body", q.terms[i], std::move(blocks));
    }
    return std::move(*maxes);
  }
};

const Fixture& fixture() {
  static const Fixture f;
  return f;
}

const std::vector<std::vector<std::string>>& queries() {
  static const std::vector<std::vector<std::string>> q = {
      {"w0", "w1"}, {"w0", "w250"}, {"w3", "w40", "w900"}, {"w1", "w2", "w5", "w2000"}};
  return q;
}

// Every candidate scored with the same lengths and formula, then the ten best kept.
std::size_t exhaustive(const Fixture& f, const WANDQuery& q) {
  std::map<std::uint64_t, std::vector<double>> parts;
  for (std::size_t i = 0; i < q.posting_lists.size(); ++i) {
    const auto idf = f.scorer->idf(q.posting_lists[i].size());
    for (const auto& e : q.posting_lists[i].entries()) {
      const std::uint64_t tf = e.payload.positions.size();
      parts[e.doc_id].push_back(f.scorer->term_score_with_idf(tf, *f.index.get_doc_length(e.doc_id, "body"), idf));
    }
  }
  std::vector<std::pair<double, std::uint64_t>> scored;
  scored.reserve(parts.size());
  for (const auto& [doc, p] : parts) scored.emplace_back(f.scorer->finalize_score(p), doc);
  const auto keep = std::min(kTopK, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(),
                    [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  return keep;
}

void BM_Exhaustive(benchmark::State& state) {
  const auto& f = fixture();
  const auto q = f.query(queries()[static_cast<std::size_t>(state.range(0))]);
  for (auto _ : state) benchmark::DoNotOptimize(exhaustive(f, q));
}

void BM_Wand(benchmark::State& state) {
  const auto& f = fixture();
  const auto q = f.query(queries()[static_cast<std::size_t>(state.range(0))]);
  std::uint64_t scored = 0, candidates = 0;
  for (auto _ : state) {
    auto r = WANDScorer(q, &f.index).score_top_k();
    scored = r->scored_documents;
    candidates = r->candidate_documents;
    benchmark::DoNotOptimize(r);
  }
  state.counters["scored"] = static_cast<double>(scored);
  state.counters["candidates"] = static_cast<double>(candidates);
}

void BM_BlockMaxWand(benchmark::State& state) {
  const auto& f = fixture();
  const auto q = f.query(queries()[static_cast<std::size_t>(state.range(0))]);
  const auto maxes = f.block_maxes(q);
  std::uint64_t scored = 0, candidates = 0;
  for (auto _ : state) {
    auto r = BlockMaxWANDScorer("docs", q, maxes, &f.index).score_top_k();
    scored = r->scored_documents;
    candidates = r->candidate_documents;
    benchmark::DoNotOptimize(r);
  }
  state.counters["scored"] = static_cast<double>(scored);
  state.counters["candidates"] = static_cast<double>(candidates);
}

BENCHMARK(BM_Exhaustive)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wand)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockMaxWand)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
