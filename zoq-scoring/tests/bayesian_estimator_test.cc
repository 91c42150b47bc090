#include "zoq-scoring/bayesian_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "calibration_sampler.h"
#include "zoq-storage/inverted_index/memory.h"

namespace {

using zoq_scoring::bayesian_bm25::BayesianBM25Params;
using zoq_scoring::bayesian_estimator::UnsupervisedBm25ScoreEstimator;
using zoq_scoring::bm25::BM25Params;
using zoq_storage::inverted_index::MemoryInvertedIndex;
namespace sampler = zoq_scoring::bayesian_estimator::detail;

std::unique_ptr<MemoryInvertedIndex> index_of(const std::vector<std::string>& bodies) {
  auto index = std::make_unique<MemoryInvertedIndex>(zoq_analysis::analyzer::Analyzer());
  std::uint64_t id = 1;
  for (const auto& body : bodies) {
    EXPECT_TRUE(index->add_document(id++, {{"body", body}}).has_value());
  }
  return index;
}

void expect_fallback(const BayesianBM25Params& p, const BM25Params& given) {
  EXPECT_EQ(p.k1, given.k1);
  EXPECT_EQ(p.b, given.b);
  EXPECT_EQ(p.boost, given.boost);
  EXPECT_EQ(p.alpha, 1.0);
  EXPECT_EQ(p.beta, 0.0);
  EXPECT_EQ(p.base_rate, 0.01);
  EXPECT_EQ(p.calibration_tokens, 0.0);
  EXPECT_EQ(p.beta_slope, 0.0);
  EXPECT_EQ(p.sigma_slope, 0.0);
}

TEST(BayesianEstimator, CalibrationLengths) {
  struct Case {
    std::size_t n;
    std::vector<std::size_t> lengths;
  };
  const Case cases[] = {{5, {2, 5, 10}}, {2, {1, 2, 4}}, {3, {1, 3, 6}}, {1, {1, 2}}, {0, {1, 0}}, {8, {4, 8, 16}}};
  for (const auto& c : cases) {
    EXPECT_EQ((UnsupervisedBm25ScoreEstimator{50, c.n, 42}.calibration_lengths()), c.lengths) << c.n;
  }
}

TEST(BayesianEstimator, GeneratorSequenceIsFixed) {
  // The sampler's sequence is part of what stored parameters depend on.
  sampler::Lcg48 rng(42);
  EXPECT_EQ(rng.next64(), -5025562857975149833LL);
  sampler::Lcg48 zero(0);
  EXPECT_EQ(zero.next64(), -4962768465676381896LL);
  sampler::Lcg48 bounded(7);
  for (std::uint64_t bound : {1ULL, 2ULL, 3ULL, 1000ULL, (1ULL << 62) + 1}) {
    EXPECT_LT(bounded.below(bound), bound);
  }
}

TEST(BayesianEstimator, SampleIsCutIntoCyclingQueryLengths) {
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 1000; ++i) vocabulary.push_back("t" + std::to_string(1000 + i));
  const UnsupervisedBm25ScoreEstimator est{50, 5, 42};
  const auto sample = sampler::reservoir_sample(vocabulary, 250, est.seed);
  ASSERT_EQ(sample.size(), 250u);
  // Distinct vocabulary terms, all drawn from it.
  auto sorted = sample;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_NE(sample, std::vector<std::string>(vocabulary.begin(), vocabulary.begin() + 250));
  // Same seed, same sample; another seed, another sample.
  EXPECT_EQ(sampler::reservoir_sample(vocabulary, 250, 42), sample);
  EXPECT_NE(sampler::reservoir_sample(vocabulary, 250, 43), sample);

  const auto queries = sampler::cut_queries(sample, est.calibration_lengths());
  ASSERT_EQ(queries.size(), 44u);
  const std::size_t pattern[] = {2, 5, 10};
  std::size_t used = 0;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    EXPECT_EQ(queries[q].size(), pattern[q % 3]) << q;
    EXPECT_EQ(queries[q].front(), sample[used]);
    used += queries[q].size();
  }
  EXPECT_EQ(used, 245u);  // the last five terms are left over

  // A vocabulary no larger than the sample is taken whole, in order.
  const std::vector<std::string> small = {"a", "b", "c", "d", "e"};
  EXPECT_EQ(sampler::reservoir_sample(small, 250, 42), small);
  const auto few = sampler::cut_queries(small, {2, 5, 10});
  ASSERT_EQ(few.size(), 1u);
  EXPECT_EQ(few[0], (std::vector<std::string>{"a", "b"}));
}

TEST(BayesianEstimator, ThinDataGiveTheFallback) {
  const BM25Params params{1.5, 0.5, 2.0};
  const UnsupervisedBm25ScoreEstimator est{50, 5, 42};
  {
    auto empty = index_of({});
    auto r = est.estimate(*empty, "body", params);
    ASSERT_TRUE(r.has_value());
    expect_fallback(*r, params);
    auto with_queries = est.estimate_with_queries(*empty, "body", params, {{"a"}});
    ASSERT_TRUE(with_queries.has_value());
    expect_fallback(*with_queries, params);
  }
  {
    // Documents, but no term in this field.
    auto index = index_of({"a b", "c"});
    auto r = est.estimate(*index, "title", params);
    ASSERT_TRUE(r.has_value());
    expect_fallback(*r, params);
  }
  {
    // Nine matching documents are too few for any query length.
    std::vector<std::string> bodies(9, "a b");
    auto index = index_of(bodies);
    auto r = est.estimate_with_queries(*index, "body", params, {{"a"}, {"zz"}, {}});
    ASSERT_TRUE(r.has_value());
    expect_fallback(*r, params);
  }
}

TEST(BayesianEstimator, OneQueryLengthGivesAFlatCalibration) {
  // Twelve equal documents: every score is the same s, so sigma is a quarter of s, the 95th
  // percentile is s and every candidate is at or above it.
  std::vector<std::string> bodies(12, "apple pie");
  bodies.push_back("other text");
  auto index = index_of(bodies);
  const BM25Params params;
  const UnsupervisedBm25ScoreEstimator est{50, 5, 42};
  auto r = est.estimate_with_queries(*index, "body", params, {{"apple"}});
  ASSERT_TRUE(r.has_value());

  auto stats = std::make_shared<zoq_core::types::index_stats::IndexStats>();
  stats->total_docs = 13;
  stats->avg_doc_length = 2.0;
  const zoq_scoring::bm25::BM25Scorer reference(params, stats);
  const double s = reference.term_score(1, 2, 12);
  EXPECT_DOUBLE_EQ(r->beta, s);
  EXPECT_DOUBLE_EQ(r->alpha, 1.0 / (0.25 * s));
  EXPECT_EQ(r->beta_slope, 0.0);
  EXPECT_EQ(r->sigma_slope, 0.0);
  // 12 of 13 documents sit at the percentile: the rate is capped at one half.
  EXPECT_EQ(r->base_rate, 0.5);
  EXPECT_EQ(r->calibration_tokens, 5.0);
  EXPECT_EQ(r->k1, params.k1);
}

TEST(BayesianEstimator, TwoQueryLengthsFitALine) {
  // Scores of one-term queries are lower than those of two-term queries, so beta rises with
  // query length.
  std::vector<std::string> bodies;
  for (int i = 0; i < 40; ++i) {
    std::string body = "common";
    if (i % 2 == 0) body += " alpha";
    if (i % 3 == 0) body += " beta beta";
    for (int pad = 0; pad < i % 5; ++pad) body += " filler";
    bodies.push_back(body);
  }
  auto index = index_of(bodies);
  const BM25Params params;
  const UnsupervisedBm25ScoreEstimator est{10, 2, 7};
  const std::vector<std::vector<std::string>> queries = {{"alpha"}, {"beta"}, {"alpha", "beta"}, {"common", "alpha"}};
  auto r = est.estimate_with_queries(*index, "body", params, queries);
  ASSERT_TRUE(r.has_value());

  // Recompute the two pools by exhaustive scoring and fit the line by hand.
  auto stats = index->field_stats("body");
  ASSERT_TRUE(stats.has_value());
  const zoq_scoring::bm25::BM25Scorer scorer(params,
                                             std::make_shared<const zoq_core::types::index_stats::IndexStats>(*stats));
  auto pool_of = [&](const std::vector<std::vector<std::string>>& qs) {
    std::vector<double> pool;
    for (const auto& q : qs) {
      for (std::uint64_t doc = 1; doc <= bodies.size(); ++doc) {
        double score = -0.0;
        bool hit = false;
        for (const auto& term : q) {
          const auto tf = *index->get_term_freq(doc, "body", term);
          if (tf == 0) continue;
          hit = true;
          score += scorer.term_score(tf, *index->get_doc_length(doc, "body"), *index->doc_freq("body", term));
        }
        if (hit) pool.push_back(score);
      }
    }
    std::sort(pool.begin(), pool.end());
    return pool;
  };
  const auto one = pool_of({queries[0], queries[1]});
  const auto two = pool_of({queries[2], queries[3]});
  ASSERT_GE(one.size(), 10u);
  ASSERT_GE(two.size(), 10u);
  auto q95 = [](const std::vector<double>& p) { return p[std::min(p.size() - 1, std::size_t(0.95 * p.size()))]; };
  const double slope = q95(two) - q95(one);
  EXPECT_GT(slope, 0.0);
  EXPECT_NEAR(r->beta_slope, slope, 1e-12);
  EXPECT_NEAR(r->beta, q95(one) + slope * (2.0 - 1.0), 1e-12);
  EXPECT_EQ(r->calibration_tokens, 2.0);
  EXPECT_GE(r->base_rate, 1e-6);
  EXPECT_LE(r->base_rate, 0.5);
  EXPECT_GT(r->alpha, 0.0);
  EXPECT_TRUE(std::isfinite(r->sigma_slope));
  // The estimate is usable as it stands.
  EXPECT_TRUE(zoq_scoring::bayesian_bm25::BayesianBM25Scorer::create(
                  *r, std::make_shared<const zoq_core::types::index_stats::IndexStats>(*stats))
                  .has_value());
}

TEST(BayesianEstimator, SampledEstimateIsDeterministic) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 200; ++i) {
    std::string body;
    for (int w = 0; w < 3 + i % 7; ++w) body += "w" + std::to_string((i * 7 + w * w * 3) % 40) + " ";
    bodies.push_back(body);
  }
  auto index = index_of(bodies);
  const UnsupervisedBm25ScoreEstimator est{6, 3, 42};
  auto first = est.estimate(*index, "body", BM25Params{});
  auto second = est.estimate(*index, "body", BM25Params{});
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->beta, second->beta);
  EXPECT_EQ(first->alpha, second->alpha);
  EXPECT_EQ(first->base_rate, second->base_rate);
  EXPECT_EQ(first->beta_slope, second->beta_slope);
  EXPECT_EQ(first->calibration_tokens, 3.0);
  EXPECT_NE(first->beta, 0.0);  // enough data for a real fit
}

TEST(BayesianEstimator, RefusesASampleSizeThatOverflows) {
  auto index = index_of({"a"});
  const UnsupervisedBm25ScoreEstimator est{std::numeric_limits<std::size_t>::max(), 2, 42};
  auto r = est.estimate(*index, "body", BM25Params{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "n_samples * tokens_per_query does not fit in usize");
}

}  // namespace
