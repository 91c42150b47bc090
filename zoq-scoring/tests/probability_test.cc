#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "float_text.h"
#include "zoq-scoring/calibration.h"
#include "zoq-scoring/prob.h"
#include "zoq-scoring/score_domain.h"

namespace {

using zoq_scoring::calibration::VectorProbabilityTransform;
using zoq_scoring::error::ScoringErrorKind;
using zoq_scoring::score_domain::EvidenceLogit;
using zoq_scoring::score_domain::PosteriorProbability;
using zoq_scoring::score_domain::PriorLogit;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kFloorLogit = std::log(1e-10 / (1.0 - 1e-10));

TEST(FloatText, FewestDigitsInPositionalNotation) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {1.0, "1"},     {0.25, "0.25"}, {1e-7, "0.0000001"}, {-0.0, "-0"},       {kInf, "inf"},
      {-kInf, "-inf"}, {kNaN, "NaN"},  {1e21, "1000000000000000000000"},    {-1.5, "-1.5"},
      {0.1, "0.1"},   {123.456, "123.456"}, {1.0000000000000002, "1.0000000000000002"},
  };
  for (const auto& c : cases) EXPECT_EQ(zoq_scoring::detail::float_text(c.v), c.text) << c.text;
}

TEST(ScoreDomain, EvidenceLogitClampsAndChecks) {
  struct Case {
    double p;
    std::optional<double> logit;
    const char* message;
  };
  const Case cases[] = {
      {0.5, 0.0, nullptr},
      {0.0, kFloorLogit, nullptr},
      {1.0, -kFloorLogit, nullptr},
      {0.8, std::log(0.8 / 0.2), nullptr},
      {kNaN, std::nullopt, "invalid scoring input: prior-free evidence probability must be finite, got NaN"},
      {-kInf, std::nullopt, "invalid scoring input: prior-free evidence probability must be finite, got -inf"},
      {1.5, std::nullopt, "invalid scoring input: prior-free evidence probability must be in [0, 1], got 1.5"},
      {-0.25, std::nullopt, "invalid scoring input: prior-free evidence probability must be in [0, 1], got -0.25"},
  };
  for (const auto& c : cases) {
    auto r = EvidenceLogit::from_prior_free_probability(c.p);
    if (c.logit) {
      ASSERT_TRUE(r.has_value()) << c.p;
      // 1 - 0.9999999999 is not exactly 1e-10 in binary, so the two ends agree to 1e-6 only.
      EXPECT_NEAR(r->value(), *c.logit, 1e-6) << c.p;
    } else {
      ASSERT_FALSE(r.has_value()) << c.message;
      EXPECT_EQ(r.error().display(), c.message);
    }
  }
  EXPECT_NEAR(kFloorLogit, -23.0258509, 1e-6);
}

TEST(ScoreDomain, PriorLogitRefusesCertainPriors) {
  struct Case {
    double p;
    const char* message;
  };
  const Case cases[] = {
      {0.0, "invalid scoring input: prior probability must be strictly between 0 and 1, got 0"},
      {1.0, "invalid scoring input: prior probability must be strictly between 0 and 1, got 1"},
      {-0.0, "invalid scoring input: prior probability must be strictly between 0 and 1, got -0"},
      {1.5, "invalid scoring input: prior probability must be in [0, 1], got 1.5"},
      {kNaN, "invalid scoring input: prior probability must be finite, got NaN"},
  };
  for (const auto& c : cases) {
    auto r = PriorLogit::from_probability(c.p);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().kind, ScoringErrorKind::InvalidInput);
    EXPECT_EQ(r.error().display(), c.message);
  }
  auto tiny = PriorLogit::from_probability(1e-20);  // accepted, clamped before the log
  ASSERT_TRUE(tiny.has_value());
  EXPECT_DOUBLE_EQ(tiny->value(), kFloorLogit);
  EXPECT_DOUBLE_EQ(PriorLogit::from_probability(0.25)->value(), std::log(1.0 / 3.0));
}

TEST(ScoreDomain, PosteriorFromLogit) {
  EXPECT_EQ(PosteriorProbability::from_logit(0.0)->value(), 0.5);
  const double low = PosteriorProbability::from_logit(-1000.0)->value();
  EXPECT_FALSE(std::isnan(low));
  EXPECT_GE(low, 0.0);
  EXPECT_EQ(PosteriorProbability::from_logit(1000.0)->value(), 1.0);
  EXPECT_DOUBLE_EQ(PosteriorProbability::from_logit(-2.0)->value(), std::exp(-2.0) / (1.0 + std::exp(-2.0)));
  // Evidence and prior logits add up and come back as the posterior.
  const double z = EvidenceLogit::from_prior_free_probability(0.8)->value() + PriorLogit::from_probability(0.5)->value();
  EXPECT_NEAR(PosteriorProbability::from_logit(z)->value(), 0.8, 1e-12);
  for (double bad : {kInf, -kInf, kNaN}) {
    auto r = PosteriorProbability::from_logit(bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(),
              "invalid scoring input: posterior logit must be finite, got " + zoq_scoring::detail::float_text(bad));
  }
}

TEST(Prob, AndOrClampAndHandleEmptyLists) {
  using zoq_scoring::prob::prob_and;
  using zoq_scoring::prob::prob_or;
  EXPECT_EQ(prob_and({}), 1.0);
  EXPECT_EQ(prob_or({}), 0.0);
  const std::vector<double> ones = {1.0, 1.0};
  EXPECT_DOUBLE_EQ(prob_and(ones), (1.0 - 1e-10) * (1.0 - 1e-10));
  EXPECT_LT(prob_and(ones), 1.0);
  const std::vector<double> zero = {0.0};
  EXPECT_NEAR(prob_or(zero), 1e-10, 1e-16);
  const std::vector<double> pair = {0.5, 0.4};
  EXPECT_DOUBLE_EQ(prob_and(pair), 0.2);
  EXPECT_DOUBLE_EQ(prob_or(pair), 0.7);
  // Out-of-range values are clamped; NaN stays NaN.
  const std::vector<double> wild = {2.0, -1.0};
  EXPECT_NEAR(prob_and(wild), 1e-10, 1e-15);
  const std::vector<double> nan = {0.5, kNaN};
  EXPECT_TRUE(std::isnan(prob_and(nan)));
  EXPECT_TRUE(std::isnan(prob_or(nan)));
}

TEST(Prob, WeightedLogOddsConjunction) {
  using zoq_scoring::prob::log_odds_conjunction_weighted;
  struct Case {
    std::vector<double> probs, weights;
    double exponent;
    std::optional<double> result;
    const char* message;
  };
  const double l8 = std::log(0.8 / 0.2), l6 = std::log(0.6 / 0.4);
  auto sigmoid = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
  const Case cases[] = {
      {{0.5, 0.5}, {0.5, 0.5}, 0.0, 0.5, nullptr},
      {{0.5, 0.5}, {0.5, 0.5}, 7.0, 0.5, nullptr},
      {{}, {}, 3.0, 0.5, nullptr},
      {{0.8}, {1.0}, 5.0, 0.8, nullptr},  // 1^a = 1
      {{0.8, 0.6}, {0.75, 0.25}, 0.5, sigmoid(std::sqrt(2.0) * (0.75 * l8 + 0.25 * l6)), nullptr},
      {{0.8, 0.6}, {-0.0, 1.0}, 1.0, sigmoid(2.0 * l6), nullptr},
      {{0.5}, {0.5, 0.5}, 1.0, std::nullopt, "probs and weights must have the same length"},
      {{0.5, 0.5}, {0.6, 0.3}, 1.0, std::nullopt, "weights must sum to 1"},
      {{0.5, 0.5}, {1.0000005, -0.0000005}, 1.0, std::nullopt, "weights must be non-negative"},
      {{0.5, 0.5}, {kNaN, 1.0}, 1.0, std::nullopt, "weights must sum to 1"},
  };
  for (const auto& c : cases) {
    auto r = log_odds_conjunction_weighted(c.probs, c.weights, c.exponent);
    if (c.result) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_NEAR(*r, *c.result, 1e-12);
    } else {
      ASSERT_FALSE(r.has_value()) << c.message;
      EXPECT_EQ(r.error(), c.message);
    }
  }
}

TEST(VectorProbabilityTransform, CreateChecksInOrder) {
  struct Case {
    double mu_match, mu_random, sigma, base_rate;
    const char* message;
  };
  const Case cases[] = {
      {kNaN, kNaN, 0.0, 0.0, "invalid scoring input: mu_match must be finite, got NaN"},
      {0.1, kInf, 0.0, 0.0, "invalid scoring input: mu_random must be finite, got inf"},
      {0.1, 0.9, -kInf, 0.0, "invalid scoring input: sigma must be finite, got -inf"},
      {0.1, 0.9, 0.0, 0.5, "invalid scoring input: sigma must be positive, got 0"},
      {0.1, 0.9, -0.5, 0.5, "invalid scoring input: sigma must be positive, got -0.5"},
      {0.1, 0.9, 0.2, kNaN, "invalid scoring input: base_rate must be finite, got NaN"},
      {0.1, 0.9, 0.2, -0.1, "invalid scoring input: base_rate must be in [0, 1], got -0.1"},
      {0.1, 0.9, 0.2, 0.0, "invalid scoring input: base_rate must be strictly between 0 and 1, got 0"},
      {0.1, 0.9, 0.2, 1.0, "invalid scoring input: base_rate must be strictly between 0 and 1, got 1"},
  };
  for (const auto& c : cases) {
    auto r = VectorProbabilityTransform::create(c.mu_match, c.mu_random, c.sigma, c.base_rate);
    ASSERT_FALSE(r.has_value()) << c.message;
    EXPECT_EQ(r.error().display(), c.message);
  }
}

TEST(VectorProbabilityTransform, CalibratesDistances) {
  auto t = VectorProbabilityTransform::create(0.2, 0.8, 0.1, 0.3);
  ASSERT_TRUE(t.has_value());
  // Half way between the two means the likelihoods are equal: the base rate comes back.
  EXPECT_NEAR(*t->calibrate_one(0.5), 0.3, 1e-12);
  // lambda = ((0.8-0.2)^2 - 0) / 0.02 = 18, plus the prior odds.
  const double logit = 0.36 / 0.02 + std::log(0.3 / 0.7);
  EXPECT_NEAR(*t->calibrate_one(0.2), 1.0 / (1.0 + std::exp(-logit)), 1e-12);
  // Closer than the matching mean is more likely relevant than farther away.
  EXPECT_GT(*t->calibrate_one(0.3), *t->calibrate_one(0.6));

  auto bad = t->calibrate_one(kNaN);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "invalid scoring input: distance must be finite, got NaN");

  // Squares of a huge distance overflow: an error, never an infinite probability.
  auto huge = t->calibrate_one(1e300);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, ScoringErrorKind::ArithmeticOverflow);
  EXPECT_EQ(huge.error().display(),
            "scoring arithmetic overflow: likelihood ratio is not finite for distance 1" + std::string(300, '0'));
}

}  // namespace
