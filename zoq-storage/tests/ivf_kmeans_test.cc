#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "zoq-storage/ivf_index/math.h"

namespace {

using zoq_storage::ivf_index::math::kmeans;
using zoq_storage::ivf_index::math::nearest_centroid;
using zoq_storage::ivf_index::math::normalized;
using zoq_storage::ivf_index::math::Vector;

std::vector<Vector> numbered(std::size_t n) {
  std::vector<Vector> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<float>(i), 1.0f});
  return out;
}

TEST(IvfMath, NormalizeLeavesNearZeroVectorsAlone) {
  EXPECT_EQ(normalized(std::vector<float>{3.0f, 4.0f}), (Vector{0.6f, 0.8f}));
  EXPECT_EQ(normalized(std::vector<float>{0.0f, 0.0f}), (Vector{0.0f, 0.0f}));
  // Norm 1e-13 is at most 1e-12: unchanged rather than blown up to unit length.
  EXPECT_EQ(normalized(std::vector<float>{1e-13f, 0.0f}), (Vector{1e-13f, 0.0f}));
}

TEST(IvfMath, NearestCentroidTiesAndNaN) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Equal scores: the lowest index wins.
  EXPECT_EQ(nearest_centroid(std::vector<float>{1, 0}, {{0, 1}, {1, 0}, {1, 0}}), 1u);
  // A zero vector scores 0 everywhere and joins centroid 0.
  EXPECT_EQ(nearest_centroid(std::vector<float>{0, 0}, {{0, 1}, {1, 0}}), 0u);
  // A NaN score never wins, even against negative scores.
  EXPECT_EQ(nearest_centroid(std::vector<float>{1, 0}, {{nan, 0}, {-1, 0}}), 1u);
  // Dot products run over the common length only.
  EXPECT_EQ(nearest_centroid(std::vector<float>{1, 0, 9}, {{0, 1}, {1, 0}}), 1u);
  EXPECT_EQ(nearest_centroid(std::vector<float>{1, 0}, {}), 0u);
}

TEST(IvfKmeans, InitialCentroidsPickEveryStepthVector) {
  struct Case {
    std::size_t n, k;
    std::vector<float> picks;  // first component of each initial centroid
  } cases[] = {
      {10, 3, {0, 3, 6}},       // step 3, no wrap
      {4, 4, {0, 1, 2, 3}},     // k = n: all vectors in order
      {3, 5, {0, 1, 2, 0, 1}},  // k > n: step 1, wrapping past the end
  };
  for (const auto& c : cases) {
    auto centroids = kmeans(numbered(c.n), c.k, 2, 0);
    ASSERT_EQ(centroids.size(), c.k);
    for (std::size_t i = 0; i < c.k; ++i) EXPECT_EQ(centroids[i], (Vector{c.picks[i], 1.0f})) << c.n << "/" << c.k;
  }
  EXPECT_TRUE(kmeans({}, 3, 2, 10).empty());
  EXPECT_TRUE(kmeans(numbered(3), 0, 2, 10).empty());
}

TEST(IvfKmeans, OnePassAveragesMembersAndNormalises) {
  // Two tight groups around the axes; initial centroids are vectors 0 and 2.
  std::vector<Vector> vs = {{1, 0.1f}, {1, -0.1f}, {0.1f, 1}, {-0.1f, 1}};
  auto c = kmeans(vs, 2, 2, 1);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_FLOAT_EQ(c[0][0], 1.0f);
  EXPECT_FLOAT_EQ(c[0][1], 0.0f);
  EXPECT_FLOAT_EQ(c[1][0], 0.0f);
  EXPECT_FLOAT_EQ(c[1][1], 1.0f);
}

TEST(IvfKmeans, EmptyClusterKeepsItsCentreUnnormalised) {
  // k = 3 over three vectors where the third duplicates the first: centroid 2 starts equal to
  // centroid 0, loses the tie, and after the first pass centroid 0 (now unit length) beats it,
  // so it never gets a member and keeps its initial, non-unit value.
  std::vector<Vector> vs = {{0.5f, 0}, {0, 1}, {0.5f, 0}};
  auto c = kmeans(vs, 3, 2, 10);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], (Vector{1, 0}));
  EXPECT_EQ(c[1], (Vector{0, 1}));
  EXPECT_EQ(c[2], (Vector{0.5f, 0}));
}

TEST(IvfKmeans, IsDeterministic) {
  std::vector<Vector> vs;
  std::uint32_t x = 12345;
  for (int i = 0; i < 200; ++i) {
    Vector v(8);
    for (float& f : v) {
      x = x * 1664525u + 1013904223u;
      f = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
    }
    vs.push_back(normalized(v));
  }
  EXPECT_EQ(kmeans(vs, 7, 8, 10), kmeans(vs, 7, 8, 10));
}

}  // namespace
