// The parameters of an HNSW vector index: graph degree, candidate list sizes, the rebuild
// trigger and the seed of the level generator, with their defaults and checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/parsing.h"

namespace zoq_storage::vector_index::config::hnsw {

struct HNSWIndexParams {
  static constexpr std::uint64_t kDefaultSeed = 0x05EED5EEDD15CA11ULL;

  std::size_t m = 16;
  std::size_t ef_construction = 64;
  std::size_t ef_search = 40;
  std::size_t rebuild_threshold = 1024;
  std::uint64_t seed = kDefaultSeed;

  // The record of a catalog index's options: defaults for absent options, then `validate`.
  static backend::StorageResult<HNSWIndexParams> from_catalog_map(const parsing::ParameterMap& params);
  // The record itself when its fields are consistent, else the first failed rule.
  backend::StorageResult<HNSWIndexParams> validate() const;

  bool operator==(const HNSWIndexParams&) const = default;
};

}  // namespace zoq_storage::vector_index::config::hnsw
