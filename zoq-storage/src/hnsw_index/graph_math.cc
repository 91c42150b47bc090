// Level drawing, normalisation and the graph distance: the arithmetic every graph step shares.
#include <cmath>
#include <cstdint>
#include <limits>

#include "zoq-storage/hnsw_index/types.h"

namespace zoq_storage::hnsw_index::types {

std::uint64_t node_level(std::uint64_t seed, std::uint64_t id, std::size_t m) {
  constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = seed ^ (id * kGolden);
  z += kGolden;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z = z ^ (z >> 31);
  const double r = static_cast<double>((z >> 11) + 1) * 0x1.0p-53;  // in (0, 1]
  const double x = std::floor(-std::log(r) / std::log(static_cast<double>(m)));
  if (!std::isfinite(x) || x < 1.0) return 0;
  return x >= static_cast<double>(kMaxNodeLevel) ? kMaxNodeLevel : static_cast<std::uint64_t>(x);
}

std::vector<float> normalize(std::span<const float> vector) {
  std::vector<float> out(vector.begin(), vector.end());
  float sum = 0.0F;
  for (float v : out) sum += v * v;
  const float norm = std::sqrt(sum);
  if (norm > 1e-12F) {
    for (float& v : out) v /= norm;
  }
  return out;
}

float graph_distance(std::span<const float> query, std::span<const float> normalized) {
  const std::size_t n = query.size() < normalized.size() ? query.size() : normalized.size();
  // Raw pointers keep this innermost loop cheap in unoptimised builds as well.
  const float* q = query.data();
  const float* v = normalized.data();
  float dot = 0.0F;
  for (std::size_t i = 0; i < n; ++i) dot += q[i] * v[i];
  return -dot;
}

}  // namespace zoq_storage::hnsw_index::types
