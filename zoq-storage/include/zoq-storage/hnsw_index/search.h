// A node reached by a graph search, with its distance to the query. Candidates order by
// distance under the IEEE 754 total order, then by node id, so every search is
// deterministic even among equal distances.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace zoq_storage::hnsw_index::search {

// A key whose signed integer order is the IEEE 754 total order of the float: -0 before +0,
// negative NaNs first and positive NaNs last.
inline std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

struct Candidate {
  std::uint64_t id = 0;
  float distance = 0.0F;

  friend std::strong_ordering operator<=>(const Candidate& a, const Candidate& b) {
    if (auto c = total_order_key(a.distance) <=> total_order_key(b.distance); c != 0) return c;
    return a.id <=> b.id;
  }
  friend bool operator==(const Candidate& a, const Candidate& b) { return (a <=> b) == 0; }
};

}  // namespace zoq_storage::hnsw_index::search
