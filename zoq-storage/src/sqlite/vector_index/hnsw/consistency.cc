// The graph is only a derived copy of `_vectors`; a load that finds the two apart refuses
// the graph instead of answering searches from a different set of vectors.
#include "zoq-storage/sqlite/vector_index/hnsw/consistency.h"

#include <bit>
#include <map>
#include <utility>

#include <fmt/format.h>

namespace zoq_storage::sqlite::vector_index::hnsw::consistency {

using connection::SQLiteError;

namespace {

SQLiteError corrupt(const std::string& detail) {
  return SQLiteError::storage_backend(fmt::format("corrupt HNSW graph: {}", detail));
}

// Bit-exact: 0.0 and -0.0 differ, equal NaN patterns match.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

}  // namespace

connection::SQLiteResult<void> validate_canonical_vectors(
    const std::vector<brute_force::StoredVector>& canonical, const std::vector<hnsw_index::persistence::HNSWNodeSnapshot>& nodes) {
  std::map<std::pair<std::uint64_t, std::uint32_t>, const std::vector<float>*> live;
  for (const auto& node : nodes) {
    if (node.deleted) continue;
    if (!live.emplace(std::pair{node.doc_id, node.vector_ordinal}, &node.vector).second) {
      return std::unexpected(
          corrupt(fmt::format("duplicate live graph vector {}:{}", node.doc_id, node.vector_ordinal)));
    }
  }
  for (const auto& [doc_id, ordinal, vector] : canonical) {
    auto it = live.find({doc_id, ordinal});
    if (it == live.end()) {
      return std::unexpected(corrupt(fmt::format("canonical vector {}:{} has no live graph node", doc_id, ordinal)));
    }
    if (!same_bits(vector, *it->second)) {
      return std::unexpected(
          corrupt(fmt::format("canonical vector {}:{} differs from its live graph node", doc_id, ordinal)));
    }
    live.erase(it);
  }
  if (!live.empty()) {
    const auto& [doc_id, ordinal] = live.begin()->first;
    return std::unexpected(corrupt(fmt::format("live graph node {}:{} has no canonical vector", doc_id, ordinal)));
  }
  return {};
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw::consistency
