#include "zoq-scoring/wand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zoq-scoring/bayesian_bm25.h"
#include "zoq-scoring/bm25.h"
#include "zoq-storage/inverted_index/memory.h"

namespace {

using zoq_core::posting_list::PostingList;
using zoq_core::types::index_stats::IndexStats;
using zoq_core::types::posting::PostingEntry;
using zoq_scoring::scorer::Scorer;
using zoq_scoring::scorer::ScorerHandle;
using namespace zoq_scoring::wand;

PostingEntry posting(std::uint64_t doc, std::uint32_t tf) {
  PostingEntry e;
  e.doc_id = doc;
  for (std::uint32_t i = 0; i < tf; ++i) e.payload.positions.push_back(i * 2);
  return e;
}

std::shared_ptr<const IndexStats> stats(std::uint64_t n, double avgdl) {
  auto s = std::make_shared<IndexStats>();
  s->total_docs = n;
  s->avg_doc_length = avgdl;
  return s;
}

ScorerHandle bm25(std::uint64_t n, double avgdl) {
  return std::make_shared<zoq_scoring::bm25::BM25Scorer>(zoq_scoring::bm25::BM25Params{}, stats(n, avgdl));
}

WANDQuery make_query(std::vector<PostingList> lists, ScorerHandle scorer, std::size_t k) {
  const auto n = lists.size();
  auto q = WANDQuery::create(std::move(lists), std::vector<ScorerHandle>(n, scorer), std::vector<std::string>(n, "body"),
                             [&] {
                               std::vector<std::string> terms;
                               for (std::size_t i = 0; i < n; ++i) terms.push_back("t" + std::to_string(i));
                               return terms;
                             }(),
                             k);
  EXPECT_TRUE(q.has_value());
  return std::move(*q);
}

// Scores every candidate document the way WAND scores the ones it keeps, then keeps the k
// best: higher score first, lower id among equal scores; ascending id in the result.
std::vector<std::pair<std::uint64_t, double>> exhaustive_top_k(const WANDQuery& q) {
  std::map<std::uint64_t, std::vector<double>> contributions;
  std::map<std::uint64_t, bool> seen;
  for (const auto& list : q.posting_lists) {
    for (const auto& e : list.entries()) seen[e.doc_id] = true;
  }
  std::vector<std::pair<std::uint64_t, double>> all;
  for (const auto& [doc, _] : seen) {
    std::vector<double> parts;
    for (std::size_t i = 0; i < q.posting_lists.size(); ++i) {
      const auto* e = q.posting_lists[i].get_entry(doc);
      if (!e) continue;
      const std::uint64_t tf = std::max<std::uint64_t>(e->payload.positions.size(), 1);
      parts.push_back(q.scorers[i]->term_score(tf, tf, q.posting_lists[i].size()));
    }
    all.emplace_back(doc, q.scorers[0]->finalize_score(parts));
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (all.size() > q.k) all.resize(q.k);
  std::sort(all.begin(), all.end());
  return all;
}

std::vector<std::pair<std::uint64_t, double>> as_pairs(const WANDResult& r) {
  std::vector<std::pair<std::uint64_t, double>> out;
  for (const auto& e : r.entries) {
    EXPECT_TRUE(e.payload.positions.empty());
    EXPECT_TRUE(e.payload.fields.empty());
    out.emplace_back(e.doc_id, e.payload.score);
  }
  return out;
}

// A seeded corpus with a skewed vocabulary and small term frequencies, so that many
// documents tie on score and the tie-break by document id is exercised.
struct Corpus {
  std::map<std::string, std::vector<PostingEntry>> postings;
  std::uint64_t docs = 0;

  Corpus(std::uint64_t n_docs, std::size_t vocabulary, std::uint32_t seed) : docs(n_docs) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> terms_per_doc(1, 6), tf(1, 3), id_gap(1, 3);
    std::vector<double> weights;
    for (std::size_t t = 0; t < vocabulary; ++t) weights.push_back(1.0 / static_cast<double>(t + 1));
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::uint64_t id = 0;
    for (std::uint64_t d = 0; d < n_docs; ++d) {
      id += static_cast<std::uint64_t>(id_gap(rng));
      std::map<std::size_t, std::uint32_t> doc_terms;
      for (int i = terms_per_doc(rng); i > 0; --i) doc_terms[pick(rng)] = static_cast<std::uint32_t>(tf(rng));
      for (const auto& [t, f] : doc_terms) postings["w" + std::to_string(t)].push_back(posting(id, f));
    }
  }

  PostingList list(const std::string& term) const {
    auto it = postings.find(term);
    return it == postings.end() ? PostingList() : PostingList(it->second);
  }
};

// Block maxima of every query term computed with the query's own scorer.
BlockMaxIndex block_maxes_for(const WANDQuery& q, std::size_t block_size) {
  auto index = BlockMaxIndex::create(block_size);
  EXPECT_TRUE(index.has_value());
  for (std::size_t i = 0; i < q.terms.size(); ++i) {
    const auto& entries = q.posting_lists[i].entries();
    std::vector<double> maxes;
    for (std::size_t p = 0; p < entries.size(); ++p) {
      const std::uint64_t tf = std::max<std::uint64_t>(entries[p].payload.positions.size(), 1);
      const double s = q.scorers[i]->term_score(tf, tf, entries.size());
      if (p % block_size == 0) maxes.push_back(s);
      maxes.back() = std::max(maxes.back(), s);
    }
    EXPECT_TRUE(index->set_block_maxes("docs", q.fields[i], q.terms[i], std::move(maxes)).has_value());
  }
  return std::move(*index);
}

TEST(Wand, TopKEqualsExhaustiveScoringOnARandomCorpus) {
  const Corpus corpus(3000, 60, 7);
  const std::vector<std::vector<std::string>> queries = {
      {"w0"}, {"w0", "w1"}, {"w3", "w17", "w40"}, {"w1", "w2", "w5", "w9", "w30"}, {"w59", "w58"}, {"w0", "nothing"}};
  ScorerHandle plain = bm25(corpus.docs, 2.0);
  zoq_scoring::bayesian_bm25::BayesianBM25Params bp;
  bp.alpha = 1.5;
  bp.beta = 2.0;
  ScorerHandle bayesian =
      std::make_shared<zoq_scoring::bayesian_bm25::BayesianBM25Scorer>(
          *zoq_scoring::bayesian_bm25::BayesianBM25Scorer::create(bp, stats(corpus.docs, 2.0)));
  bool pruned = false;
  for (const auto& scorer : {plain, bayesian}) {
    for (const auto& terms : queries) {
      for (std::size_t k : {1, 3, 10, 100, 5000}) {
        std::vector<PostingList> lists;
        for (const auto& t : terms) lists.push_back(corpus.list(t));
        auto q = WANDQuery::create(std::move(lists), std::vector<ScorerHandle>(terms.size(), scorer),
                                   std::vector<std::string>(terms.size(), "body"), terms, k);
        ASSERT_TRUE(q.has_value());
        const auto expected = exhaustive_top_k(*q);
        auto wand = WANDScorer(*q).score_top_k();
        ASSERT_TRUE(wand.has_value()) << wand.error().display();
        EXPECT_EQ(as_pairs(*wand), expected) << "WAND k=" << k << " terms=" << terms.size();
        for (std::size_t block : {1, 4, 128}) {
          const auto maxes = block_maxes_for(*q, block);
          auto bmw = BlockMaxWANDScorer("docs", *q, maxes).score_top_k();
          ASSERT_TRUE(bmw.has_value()) << bmw.error().display();
          EXPECT_EQ(as_pairs(*bmw), expected) << "BMW k=" << k << " block=" << block;
          EXPECT_EQ(bmw->candidate_documents, wand->candidate_documents);
        }
        std::map<std::uint64_t, int> ids;
        for (const auto& l : q->posting_lists) {
          for (const auto& e : l.entries()) ids[e.doc_id] = 1;
        }
        EXPECT_EQ(wand->candidate_documents, ids.size());
        if (k == 10 && wand->scored_documents < wand->candidate_documents) pruned = true;
      }
    }
  }
  // The point of the exercise: some documents were never scored.
  EXPECT_TRUE(pruned);
}

TEST(Wand, TiesGoToTheLowerDocumentId) {
  // Identical postings score identically; k = 1 keeps the lowest id, k = 2 the two lowest.
  std::vector<PostingEntry> same = {posting(9, 1), posting(4, 1), posting(7, 1)};
  std::sort(same.begin(), same.end(), [](const auto& a, const auto& b) { return a.doc_id < b.doc_id; });
  for (std::size_t k : {1, 2}) {
    auto q = make_query({PostingList(same)}, bm25(10, 1.0), k);
    for (const bool block_max : {false, true}) {
      const auto maxes = block_maxes_for(q, 2);
      auto r = block_max ? BlockMaxWANDScorer("docs", q, maxes).score_top_k() : WANDScorer(q).score_top_k();
      ASSERT_TRUE(r.has_value());
      std::vector<std::uint64_t> ids;
      for (const auto& e : r->entries) ids.push_back(e.doc_id);
      const std::vector<std::uint64_t> expected =
          k == 1 ? std::vector<std::uint64_t>{4} : std::vector<std::uint64_t>{4, 7};
      EXPECT_EQ(ids, expected);
    }
  }
}

TEST(Wand, ResultIsByDocumentIdAndSharedDocumentsAreScoredOnce) {
  // Doc 5 holds both terms and scores best; the result still lists doc 2 first.
  auto q = make_query({PostingList({posting(2, 1), posting(5, 3)}), PostingList({posting(5, 2), posting(8, 1)})},
                      bm25(10, 2.0), 10);
  auto r = WANDScorer(q).score_top_k();
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->entries.size(), 3u);
  EXPECT_EQ(r->entries[0].doc_id, 2u);
  EXPECT_EQ(r->entries[1].doc_id, 5u);
  EXPECT_EQ(r->entries[2].doc_id, 8u);
  EXPECT_GT(r->entries[1].payload.score, r->entries[0].payload.score);
  EXPECT_EQ(r->scored_documents, 3u);
  EXPECT_EQ(r->candidate_documents, 3u);
  EXPECT_EQ(as_pairs(*r), exhaustive_top_k(q));
}

TEST(Wand, TrivialQueries) {
  struct Case {
    std::vector<PostingList> lists;
    std::size_t k;
    std::size_t candidates;
    std::size_t entries;
  };
  const Case cases[] = {
      {{}, 10, 0, 0},                                                             // no terms
      {{PostingList({posting(1, 1), posting(3, 1)}), PostingList({posting(3, 1)})}, 0, 2, 0},  // k = 0
      {{PostingList(), PostingList()}, 5, 0, 0},                                  // all lists empty
      {{PostingList({posting(1, 1), posting(3, 2)})}, 5, 2, 2},                   // fewer candidates than k
  };
  for (const auto& c : cases) {
    auto q = make_query(c.lists, bm25(10, 1.0), c.k);
    for (const bool block_max : {false, true}) {
      auto maxes = BlockMaxIndex::create(128);
      auto r = block_max ? BlockMaxWANDScorer("docs", q, *maxes).score_top_k() : WANDScorer(q).score_top_k();
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->candidate_documents, c.candidates);
      EXPECT_EQ(r->entries.size(), c.entries);
      EXPECT_EQ(r->scored_documents, c.entries);
      if (c.k == 0) {
        EXPECT_EQ(r->cursor_advances, 0u);
      }
    }
  }
}

// A scorer whose bounds are fixed, for the bound checks.
class FixedBoundScorer : public Scorer {
 public:
  explicit FixedBoundScorer(double bound) : bound_(bound) {}
  double idf(std::uint64_t) const override { return 1.0; }
  double term_score(std::uint64_t, std::uint64_t, std::uint64_t) const override { return 0.5; }
  double term_score_with_idf(std::uint64_t, std::uint64_t, double) const override { return 0.5; }
  double finalize_score(std::span<const double> s) const override { return zoq_scoring::bm25::ordered_sum(s); }
  double term_upper_bound(std::uint64_t) const override { return bound_; }
  double finalize_upper_bound(std::span<const double> s) const override { return zoq_scoring::bm25::ordered_sum(s); }

 private:
  double bound_;
};

TEST(Wand, RefusesBadInputWithItsMessage) {
  auto one_list = [] { return std::vector<PostingList>{PostingList({posting(1, 1)})}; };
  {
    auto q = make_query(one_list(), std::make_shared<FixedBoundScorer>(-1.0), 3);
    auto r = WANDScorer(q).score_top_k();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "invalid WAND input: WAND term upper bound must be finite and non-negative, got -1");
  }
  {
    auto q = make_query(one_list(), std::make_shared<FixedBoundScorer>(-0.0), 3);
    EXPECT_TRUE(WANDScorer(q).score_top_k().has_value());
  }
  {
    // More documents than the statistics claim: a negative idf must not enter the heap.
    auto q = make_query({PostingList({posting(1, 1), posting(2, 1)})}, bm25(0, 1.0), 3);
    auto r = WANDScorer(q).score_top_k();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().display().starts_with(
        "invalid WAND input: WAND term upper bound must be finite and non-negative, got -0."));
  }
  {
    auto q = WANDQuery::create(one_list(), {}, {"body", "body"}, {"a"}, 1);
    ASSERT_FALSE(q.has_value());
    EXPECT_EQ(q.error().display(),
              "invalid WAND input: WAND term arrays must have equal lengths: posting_lists=1, scorers=0, fields=2, "
              "terms=1");
  }
  {
    // The arrays are checked again when the query was changed after creation.
    auto q = make_query(one_list(), bm25(10, 1.0), 1);
    q.terms.push_back("extra");
    auto r = WANDScorer(q).score_top_k();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "invalid WAND input: WAND term arrays must have equal lengths: posting_lists=1, scorers=1, fields=1, "
              "terms=2");
  }
  {
    const std::vector<ScorerHandle> scorers = {bm25(10, 1.0)};
    const std::vector<OrderPair> order = {{1, 0}};
    const std::vector<double> bounds = {1.0, 2.0};
    auto r = select_pivot(scorers, order, bounds, 0.0);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "invalid WAND input: bound provider returned 2 bounds for 1 terms");
    const std::vector<double> nan_bound = {std::nan("")};
    auto n = select_pivot(scorers, order, nan_bound, 0.0);
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().display(), "invalid WAND input: WAND pruning bound must be finite and non-negative, got NaN");
  }
}

TEST(BlockMaxWand, FallsBackToTheTermBoundWithoutUsefulBlocks) {
  const Corpus corpus(800, 30, 11);
  const std::vector<std::string> terms = {"w0", "w2", "w7"};
  std::vector<PostingList> lists;
  for (const auto& t : terms) lists.push_back(corpus.list(t));
  auto q = WANDQuery::create(std::move(lists), std::vector<ScorerHandle>(3, bm25(corpus.docs, 2.0)),
                             std::vector<std::string>(3, "body"), terms, 5);
  ASSERT_TRUE(q.has_value());
  auto wand = WANDScorer(*q).score_top_k();
  ASSERT_TRUE(wand.has_value());
  // Only one term has maxima, and those are zero or NaN: every bound is the term's own, so
  // the search runs exactly as WAND does.
  auto index = BlockMaxIndex::create(16);
  ASSERT_TRUE(index->set_block_maxes("docs", "body", "w2", std::vector<double>(3, 0.0)).has_value());
  auto bmw = BlockMaxWANDScorer("docs", *q, *index).score_top_k();
  ASSERT_TRUE(bmw.has_value());
  EXPECT_EQ(as_pairs(*bmw), as_pairs(*wand));
  EXPECT_EQ(bmw->scored_documents, wand->scored_documents);
  EXPECT_EQ(bmw->cursor_advances, wand->cursor_advances);
  // Maxima of another table are not this query's.
  auto other = block_maxes_for(*q, 1);
  auto elsewhere = BlockMaxWANDScorer("other", *q, other).score_top_k();
  ASSERT_TRUE(elsewhere.has_value());
  EXPECT_EQ(elsewhere->scored_documents, wand->scored_documents);
}

TEST(Wand, OverTheInMemoryIndexUsesStoredDocumentLengths) {
  // Texts from a seeded generator; document lengths vary, so the index's lengths matter.
  zoq_storage::inverted_index::MemoryInvertedIndex index{zoq_analysis::analyzer::Analyzer()};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> length(1, 25), word(0, 30);
  for (std::uint64_t id = 1; id <= 1500; ++id) {
    std::string body;
    for (int i = length(rng); i > 0; --i) body += "w" + std::to_string(word(rng) * word(rng) / 31) + " ";
    ASSERT_TRUE(index.add_document(id * 3, {{"body", body}}).has_value());
  }
  auto stats = index.field_stats("body");
  ASSERT_TRUE(stats.has_value());
  const auto shared_stats = std::make_shared<const IndexStats>(*stats);
  const auto scorer = std::make_shared<const zoq_scoring::bm25::BM25Scorer>(zoq_scoring::bm25::BM25Params{1.2, 0.75, 1.0},
                                                                             shared_stats);

  for (const std::vector<std::string>& terms :
       {std::vector<std::string>{"w0", "w3"}, {"w1", "w7", "w12", "w20"}, {"w29", "w0", "w0"}}) {
    for (std::size_t k : {1, 10, 50}) {
      auto lists = index.get_posting_lists_bulk("body", terms);
      ASSERT_TRUE(lists.has_value());
      auto q = WANDQuery::create(std::move(*lists), std::vector<ScorerHandle>(terms.size(), scorer),
                                 std::vector<std::string>(terms.size(), "body"), terms, k);
      ASSERT_TRUE(q.has_value());

      // Exhaustive reference with the index's lengths.
      std::map<std::uint64_t, std::vector<double>> parts;
      for (std::size_t i = 0; i < terms.size(); ++i) {
        for (const auto& e : q->posting_lists[i].entries()) {
          const std::uint64_t tf = e.payload.positions.size();
          const std::uint64_t dl = std::max(*index.get_doc_length(e.doc_id, "body"), tf);
          parts[e.doc_id].push_back(scorer->term_score(tf, dl, q->posting_lists[i].size()));
        }
      }
      std::vector<std::pair<std::uint64_t, double>> expected;
      for (const auto& [doc, p] : parts) expected.emplace_back(doc, scorer->finalize_score(p));
      std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
      });
      if (expected.size() > k) expected.resize(k);
      std::sort(expected.begin(), expected.end());

      auto wand = WANDScorer(*q, &index).score_top_k();
      ASSERT_TRUE(wand.has_value()) << wand.error().display();
      EXPECT_EQ(as_pairs(*wand), expected) << "k=" << k;

      // Block maxima as the engine persists them: 128-posting blocks scored through the
      // block-max interface with stored lengths.
      auto maxes = BlockMaxIndex::create(zoq_storage::block_max_index::kDefaultBlockSize);
      for (std::size_t i = 0; i < terms.size(); ++i) {
        const auto& entries = q->posting_lists[i].entries();
        std::vector<double> block;
        for (std::size_t p = 0; p < entries.size(); ++p) {
          const std::uint64_t tf = entries[p].payload.positions.size();
          const double s = static_cast<const zoq_storage::block_max_index::BlockMaxScorer&>(*scorer).score(
              tf, *index.get_doc_length(entries[p].doc_id, "body"), entries.size());
          if (p % 128 == 0) block.push_back(s);
          block.back() = std::max(block.back(), s);
        }
        ASSERT_TRUE(maxes->set_block_maxes("docs", "body", terms[i], std::move(block)).has_value());
      }
      auto bmw = BlockMaxWANDScorer("docs", *q, *maxes, &index).score_top_k();
      ASSERT_TRUE(bmw.has_value()) << bmw.error().display();
      EXPECT_EQ(as_pairs(*bmw), expected) << "k=" << k;
    }
  }
}

}  // namespace
