#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "zoq-engine/sql/aggregates/exact_sum.h"

namespace zoq_engine::sql::aggregates {
namespace {

double sum_of(const std::vector<double>& xs) {
  ExactFloatSum s;
  for (double x : xs) s.add(x);
  return s.to_double();
}

TEST(ExactFloatSum, RoundsTheExactSumOnce) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> xs;
    double expected;
  };
  const std::vector<Case> cases = {
      {{0.1, 0.2, 0.3}, 0.6},  // a running float sum gives 0.6000000000000001
      {{1e16, 1.0, -1e16}, 1.0},
      {{1e308, 1e308, -1e308}, 1e308},
      {{-2.5, 0.5}, -2.0},
      {{5e-324, 5e-324}, 1e-323},
      {{}, 0.0},
      {{1.0, inf}, inf},
      {{-inf, 3.0}, -inf},
  };
  for (const auto& c : cases) EXPECT_EQ(sum_of(c.xs), c.expected);
  EXPECT_TRUE(std::isnan(sum_of({inf, -inf})));
  EXPECT_TRUE(std::isnan(sum_of({1.0, std::nan("")})));
}

TEST(ExactFloatSum, OrderAndSplitsDoNotMatter) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-40, 40);
  std::vector<double> xs;
  for (int i = 0; i < 2000; ++i) xs.push_back(std::ldexp(mantissa(rng), exponent(rng)));
  const double forward = sum_of(xs);
  std::shuffle(xs.begin(), xs.end(), rng);
  EXPECT_EQ(sum_of(xs), forward);
  ExactFloatSum a, b;
  for (std::size_t i = 0; i < xs.size(); ++i) (i % 3 == 0 ? a : b).add(xs[i]);
  a.merge(b);
  EXPECT_EQ(a.to_double(), forward);
  auto back = ExactFloatSum::decode(a.encode());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_double(), forward);
}

TEST(ExactFloatSum, IntegersJoinExactly) {
  ExactFloatSum s;
  s.add_int128(static_cast<__int128>(INT64_MAX) * 4);
  s.add(-0.5);
  s.add_int128(-static_cast<__int128>(INT64_MAX) * 4);
  EXPECT_EQ(s.to_double(), -0.5);
  auto [hi, lo] = s.to_double_double();
  EXPECT_EQ(hi, -0.5);
  EXPECT_EQ(lo, 0.0);
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates
