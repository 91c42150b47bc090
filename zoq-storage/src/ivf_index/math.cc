#include "zoq-storage/ivf_index/math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zoq_storage::ivf_index::math {

namespace {

// Eight independent partial sums let the compiler keep them in one vector register; the
// fixed lane order keeps every result reproducible from run to run.
constexpr std::size_t kLanes = 8;

float reduce(const std::array<float, kLanes>& lanes) {
  return ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
}

constexpr float kNormEpsilon = 1e-12f;

}  // namespace

float dot(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  const float* pa = a.data();
  const float* pb = b.data();
  std::array<float, kLanes> lanes{};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t l = 0; l < kLanes; ++l) lanes[l] += pa[i + l] * pb[i + l];
  }
  float tail = 0.0f;
  for (; i < n; ++i) tail += pa[i] * pb[i];
  return reduce(lanes) + tail;
}

float sum_of_squares(std::span<const float> v) { return dot(v, v); }

void normalize_in_place(std::span<float> v) {
  const float norm = std::sqrt(sum_of_squares(v));
  if (!(norm > kNormEpsilon)) return;
  for (float& x : v) x /= norm;
}

Vector normalized(std::span<const float> v) {
  Vector out(v.begin(), v.end());
  normalize_in_place(out);
  return out;
}

std::size_t nearest_centroid(std::span<const float> v, const std::vector<Vector>& centroids) {
  float best = -std::numeric_limits<float>::infinity();
  std::size_t best_index = 0;
  for (std::size_t c = 0; c < centroids.size(); ++c) {
    const float score = dot(v, centroids[c]);
    if (score > best) {
      best = score;
      best_index = c;
    }
  }
  return best_index;
}

std::vector<Vector> kmeans(const std::vector<Vector>& vectors, std::size_t k, std::uint32_t dimensions,
                           std::size_t iterations) {
  if (vectors.empty() || k == 0) return {};
  const std::size_t n = vectors.size();
  const std::size_t step = std::max<std::size_t>(n / k, 1);
  std::vector<Vector> centroids;
  centroids.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    // With k <= n this takes every step-th vector without wrapping; with k > n (step 1) the
    // picks wrap and repeat vectors. i * step stays below max(n, k), so it cannot overflow.
    centroids.push_back(vectors[(i * step) % n]);
  }
  if (iterations == 0) return centroids;

  const std::size_t dims = dimensions;
  std::vector<float> sums(k * dims);
  std::vector<std::size_t> counts(k);
  for (std::size_t pass = 0; pass < iterations; ++pass) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    std::fill(counts.begin(), counts.end(), 0);
    for (const Vector& v : vectors) {
      const std::size_t c = nearest_centroid(v, centroids);
      float* sum = sums.data() + c * dims;
      const std::size_t len = std::min(v.size(), dims);
      for (std::size_t j = 0; j < len; ++j) sum[j] += v[j];
      ++counts[c];
    }
    for (std::size_t c = 0; c < k; ++c) {
      if (counts[c] == 0) continue;  // an empty cluster keeps its previous centre
      const float count = static_cast<float>(counts[c]);
      const float* sum = sums.data() + c * dims;
      Vector& centroid = centroids[c];
      const std::size_t len = std::min(dims, centroid.size());
      for (std::size_t j = 0; j < len; ++j) centroid[j] = sum[j] / count;
      normalize_in_place(centroid);
    }
  }
  return centroids;
}

}  // namespace zoq_storage::ivf_index::math
