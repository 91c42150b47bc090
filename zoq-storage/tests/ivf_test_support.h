// Seeded data for the IVF index tests: vectors scattered around a few well-separated centres,
// and helpers to read posting lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "zoq-core/posting_list.h"

namespace zoq_storage::testing {

// A small linear congruential generator: the same sequence on every platform, unlike the
// standard library's distributions.
class SeededNoise {
 public:
  explicit SeededNoise(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  // Uniform in [-1, 1).
  float next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>(state_ >> 40) / 8388608.0f - 1.0f;
  }

 private:
  std::uint64_t state_;
};

struct ClusteredData {
  std::vector<std::vector<float>> centres;
  std::vector<std::vector<float>> vectors;  // vector i belongs to centre i % centres.size()
};

inline ClusteredData clustered_vectors(std::size_t count, std::size_t clusters, std::uint32_t dims, float spread,
                                       std::uint64_t seed) {
  SeededNoise noise(seed);
  ClusteredData data;
  for (std::size_t c = 0; c < clusters; ++c) {
    std::vector<float> centre(dims);
    for (float& x : centre) x = noise.next();
    data.centres.push_back(centre);
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::vector<float> v = data.centres[i % clusters];
    for (float& x : v) x += spread * noise.next();
    data.vectors.push_back(std::move(v));
  }
  return data;
}

inline std::vector<std::uint64_t> ids_of(const zoq_core::posting_list::PostingList& list) {
  std::vector<std::uint64_t> ids;
  for (const auto& e : list.entries()) ids.push_back(e.doc_id);
  return ids;
}

// The share of `exact` that `approximate` also found.
inline double recall(const zoq_core::posting_list::PostingList& approximate,
                     const zoq_core::posting_list::PostingList& exact) {
  if (exact.empty()) return 1.0;
  std::set<std::uint64_t> found;
  for (const auto& e : approximate.entries()) found.insert(e.doc_id);
  std::size_t hit = 0;
  for (const auto& e : exact.entries()) hit += found.count(e.doc_id);
  return static_cast<double>(hit) / static_cast<double>(exact.size());
}

}  // namespace zoq_storage::testing
