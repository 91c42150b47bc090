#include "zoq-scoring/bm25.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "zoq-scoring/bayesian_bm25.h"

namespace {

using zoq_core::types::index_stats::IndexStats;
using zoq_scoring::bayesian_bm25::BayesianBM25Params;
using zoq_scoring::bayesian_bm25::BayesianBM25Scorer;
using zoq_scoring::bm25::BM25Params;
using zoq_scoring::bm25::BM25Scorer;
using zoq_scoring::error::ScoringErrorKind;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<const IndexStats> stats(std::uint64_t n, double avgdl) {
  auto s = std::make_shared<IndexStats>();
  s->total_docs = n;
  s->avg_doc_length = avgdl;
  return s;
}

TEST(BM25Scorer, IdfMatchesTheFormula) {
  struct Case {
    std::uint64_t n, df;
    double expected;
  };
  const Case cases[] = {
      {0, 0, std::log(2.0)},
      {10, 10, std::log(11.0 / 10.5)},
      {10, 1, std::log((10.0 - 1 + 0.5) / 1.5 + 1.0)},
      // A document frequency above N must give a negative idf, not a wrapped count.
      {10, 12, std::log((10.0 - 12 + 0.5) / 12.5 + 1.0)},
  };
  for (const auto& c : cases) {
    BM25Scorer s(BM25Params{}, stats(c.n, 5.0));
    EXPECT_DOUBLE_EQ(s.idf(c.df), c.expected) << "N=" << c.n << " df=" << c.df;
  }
  EXPECT_LT(BM25Scorer(BM25Params{}, stats(10, 5.0)).idf(12), 0.0);
}

TEST(BM25Scorer, TermScoresAgainstHandComputedValues) {
  struct Case {
    BM25Params params;
    std::uint64_t n;
    double avgdl;
    std::uint64_t tf, dl, df;
    double expected;
  };
  // idf(N=100, df=10) = ln(90.5/10.5 + 1) = ln(9.619047619...)
  const double idf = std::log(90.5 / 10.5 + 1.0);
  const Case cases[] = {
      // norm = 1.2 * (0.25 + 0.75 * 10/10) = 1.2; score = idf * 2 / (2 + 1.2)
      {{1.2, 0.75, 1.0}, 100, 10.0, 2, 10, 10, idf * 2.0 / 3.2},
      // norm = 1.2 * (0.25 + 0.75 * 20/10) = 2.1; boost 2
      {{1.2, 0.75, 2.0}, 100, 10.0, 3, 20, 10, 2.0 * idf * 3.0 / 5.1},
      // b = 0: no length normalisation, norm = k1
      {{2.0, 0.0, 1.0}, 100, 10.0, 1, 1000, 10, idf * 1.0 / 3.0},
      // avgdl 0 (empty field): the ratio is dl / 1; norm = 1.2 * (0.25 + 0.75 * 4) = 3.9
      {{1.2, 0.75, 1.0}, 100, 0.0, 1, 4, 10, idf * 1.0 / 4.9},
      // NaN average behaves like an empty field too
      {{1.2, 0.75, 1.0}, 100, kNaN, 1, 4, 10, idf * 1.0 / 4.9},
      // tf 0 contributes nothing
      {{1.2, 0.75, 1.0}, 100, 10.0, 0, 10, 10, 0.0},
      // b = 1 and an empty document: norm 0, any positive tf scores exactly w
      {{1.2, 1.0, 1.0}, 100, 10.0, 1, 0, 10, idf},
  };
  for (const auto& c : cases) {
    BM25Scorer s(c.params, stats(c.n, c.avgdl));
    EXPECT_NEAR(s.term_score(c.tf, c.dl, c.df), c.expected, 1e-12)
        << "k1=" << c.params.k1 << " b=" << c.params.b << " tf=" << c.tf << " dl=" << c.dl;
    EXPECT_EQ(s.term_score(c.tf, c.dl, c.df), s.term_score_with_idf(c.tf, c.dl, s.idf(c.df)));
  }
}

TEST(BM25Scorer, ScoreGrowsWithTermFrequencyAndSaturatesAtTheUpperBound) {
  BM25Scorer s(BM25Params{1.2, 0.75, 1.5}, stats(1000, 50.0));
  const double bound = s.term_upper_bound(20);
  EXPECT_DOUBLE_EQ(bound, 1.5 * s.idf(20));
  double previous = s.term_score(0, 50, 20);
  for (std::uint64_t tf = 1; tf <= 10000; tf *= 3) {
    const double score = s.term_score(tf, 50, 20);
    EXPECT_GT(score, previous) << tf;
    EXPECT_LE(score, bound) << tf;
    previous = score;
  }
  // Longer documents score lower for the same term frequency.
  EXPECT_GT(s.term_score(3, 10, 20), s.term_score(3, 200, 20));
  // Rarer terms score higher.
  EXPECT_GT(s.term_score(3, 50, 2), s.term_score(3, 50, 200));
}

TEST(BM25Scorer, FinalizeSumsInOrderFromNegativeZero) {
  BM25Scorer s(BM25Params{}, stats(10, 3.0));
  const double empty = s.finalize_score({});
  EXPECT_EQ(empty, 0.0);
  EXPECT_TRUE(std::signbit(empty));
  const std::vector<double> parts = {1e16, 1.0, -1e16, 1.0};
  // Left to right: (1e16 + 1) rounds to 1e16, then 0, then 1.
  EXPECT_EQ(s.finalize_score(parts), 1.0);
  EXPECT_EQ(s.finalize_upper_bound(parts), 1.0);
}

TEST(BM25Params, ValidateReportsTheFirstFailureWithItsValue) {
  struct Case {
    BM25Params params;
    const char* message;  // null: valid
  };
  const Case cases[] = {
      {{1.2, 0.75, 1.0}, nullptr},
      {{5e-324, 0.75, 1.0}, nullptr},
      {{1.2, -0.0, 1.0}, nullptr},
      {{1.2, 1.0, 0.0}, nullptr},
      {{1.2, 0.0, -0.0}, nullptr},
      {{0.0, 0.75, 1.0}, "invalid scoring input: BM25 k1 must be a positive finite value, got 0"},
      {{-1.5, 2.0, -1.0}, "invalid scoring input: BM25 k1 must be a positive finite value, got -1.5"},
      {{kInf, 0.75, 1.0}, "invalid scoring input: BM25 k1 must be a positive finite value, got inf"},
      {{kNaN, 0.75, 1.0}, "invalid scoring input: BM25 k1 must be a positive finite value, got NaN"},
      {{1.2, 1.0000000000000002, 1.0},
       "invalid scoring input: BM25 b must be finite and in [0, 1], got 1.0000000000000002"},
      {{1.2, -kInf, 1.0}, "invalid scoring input: BM25 b must be finite and in [0, 1], got -inf"},
      {{1.2, 0.25, 1e-7}, nullptr},
      {{1.2, 0.25, kNaN}, "invalid scoring input: BM25 boost must be finite and non-negative, got NaN"},
  };
  // -1e-300 is printed positionally, digit for digit.
  const std::string tiny_negative = "invalid scoring input: BM25 boost must be finite and non-negative, got -0." +
                                    std::string(299, '0') + "1";
  auto tiny = BM25Params{1.2, 0.25, -1e-300}.validate();
  ASSERT_FALSE(tiny.has_value());
  EXPECT_EQ(tiny.error().display(), tiny_negative);
  for (const auto& c : cases) {
    auto r = c.params.validate();
    if (!c.message) {
      EXPECT_TRUE(r.has_value()) << r.error().display();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().kind, ScoringErrorKind::InvalidInput);
    EXPECT_EQ(r.error().display(), c.message);
  }
}

TEST(BayesianBM25Scorer, CreateChecksInOrder) {
  struct Case {
    BayesianBM25Params params;
    double avgdl;
    const char* message;
  };
  auto with = [](auto edit) {
    BayesianBM25Params p;
    edit(p);
    return p;
  };
  const Case cases[] = {
      {BayesianBM25Params{}, 4.0, nullptr},
      // alpha wins even when everything else is wrong too
      {with([](auto& p) {
         p.alpha = kNaN;
         p.beta = kInf;
         p.base_rate = 2;
         p.k1 = 0;
       }),
       4.0, "invalid scoring input: alpha must be a positive finite value, got NaN"},
      {with([](auto& p) { p.alpha = 0; }), 4.0, "invalid scoring input: alpha must be a positive finite value, got 0"},
      {with([](auto& p) { p.beta = -kInf; }), 4.0, "invalid scoring input: beta must be a finite value, got -inf"},
      {with([](auto& p) { p.base_rate = 1; }), 4.0, "invalid scoring input: base_rate must be in [0, 1), got 1"},
      {with([](auto& p) { p.base_rate = -0.5; }), 4.0,
       "invalid scoring input: base_rate must be in [0, 1), got -0.5"},
      {with([](auto& p) { p.calibration_tokens = -1; }), 4.0,
       "invalid scoring input: calibration_tokens must be finite and non-negative, got -1"},
      {with([](auto& p) { p.sigma_slope = kNaN; }), 4.0,
       "invalid scoring input: Bayesian BM25 calibration slopes must be finite"},
      {with([](auto& p) { p.beta_slope = kInf; }), 4.0,
       "invalid scoring input: Bayesian BM25 calibration slopes must be finite"},
      {with([](auto& p) { p.b = 1.5; }), 4.0, "invalid scoring input: BM25 b must be finite and in [0, 1], got 1.5"},
      {BayesianBM25Params{}, -2.5,
       "invalid scoring input: average document length must be finite and non-negative, got -2.5"},
      {BayesianBM25Params{}, kNaN,
       "invalid scoring input: average document length must be finite and non-negative, got NaN"},
  };
  for (const auto& c : cases) {
    auto s = stats(10, c.avgdl);
    auto r = BayesianBM25Scorer::create(c.params, s);
    if (!c.message) {
      EXPECT_TRUE(r.has_value()) << r.error().display();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().display(), c.message);
    // The failed construction keeps no reference to the statistics.
    EXPECT_EQ(s.use_count(), 1) << c.message;
  }
}

TEST(BayesianBM25Scorer, TermOperationsAreBM25AndFinalizeIsLogistic) {
  BayesianBM25Params p;
  p.alpha = 2.0;
  p.beta = 1.5;
  p.base_rate = 0.3;  // not applied by the scorer
  auto st = stats(100, 12.0);
  auto r = BayesianBM25Scorer::create(p, st);
  ASSERT_TRUE(r.has_value());
  const auto& s = *r;
  BM25Scorer plain(p.bm25_params(), st);
  EXPECT_EQ(s.idf(7), plain.idf(7));
  EXPECT_EQ(s.term_score(3, 9, 7), plain.term_score(3, 9, 7));
  EXPECT_EQ(s.term_score_with_idf(3, 9, 1.25), plain.term_score_with_idf(3, 9, 1.25));
  EXPECT_EQ(s.term_upper_bound(7), plain.term_upper_bound(7));

  const std::vector<double> at_beta = {1.0, 0.5};
  EXPECT_EQ(s.finalize_score(at_beta), 0.5);
  const std::vector<double> above = {2.5};
  EXPECT_DOUBLE_EQ(s.finalize_score(above), 1.0 / (1.0 + std::exp(-2.0)));
  const std::vector<double> below = {0.5};
  EXPECT_DOUBLE_EQ(s.finalize_score(below), std::exp(-2.0) / (1.0 + std::exp(-2.0)));
  EXPECT_EQ(s.finalize_upper_bound(above), s.finalize_score(above));
}

TEST(BayesianBM25Scorer, FinalizeStaysFiniteAtTheExtremes) {
  BayesianBM25Params p;
  auto r = BayesianBM25Scorer::create(p, stats(1, 1.0));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->finalize_score({}), 0.5);  // z = -0 takes the first branch
  const std::vector<double> low = {-1000.0}, high = {1000.0}, nan = {kNaN};
  EXPECT_EQ(r->finalize_score(low), 0.0);
  EXPECT_EQ(r->finalize_score(high), 1.0);
  EXPECT_TRUE(std::isnan(r->finalize_score(nan)));
}

TEST(BayesianBM25Params, EvidenceParamsFoldTheBaseRateIntoBeta) {
  struct Case {
    double alpha, beta, base_rate;
    double expected_beta;
  };
  const Case cases[] = {
      {2.0, 1.0, 0.5, 1.0},                                          // ln 1 = 0
      {2.0, 1.0, 0.2, 1.0 + std::log(0.2 / 0.8) / 2.0},
      {1.0, 0.0, 1e-20, std::log(1e-10 / (1.0 - 1e-10))},           // clamped up to 1e-10
      {1.0, 3.0, 0.0, 3.0},                                          // no prior: unchanged
  };
  for (const auto& c : cases) {
    BayesianBM25Params p;
    p.alpha = c.alpha;
    p.beta = c.beta;
    p.base_rate = c.base_rate;
    p.sigma_slope = 0.125;
    const auto e = p.evidence_params();
    EXPECT_DOUBLE_EQ(e.beta, c.expected_beta) << c.base_rate;
    EXPECT_EQ(e.base_rate, 0.0);
    EXPECT_EQ(e.alpha, c.alpha);
    EXPECT_EQ(e.sigma_slope, 0.125);
  }
}

}  // namespace
