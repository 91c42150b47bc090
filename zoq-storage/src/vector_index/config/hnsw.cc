#include "zoq-storage/vector_index/config/hnsw.h"

#include <fmt/format.h>

#include <array>

namespace zoq_storage::vector_index::config::hnsw {

namespace {

using backend::StorageBackendError;
using backend::StorageResult;

constexpr std::string_view kMethod = "HNSW";
constexpr std::array<std::string_view, 1> kM{"m"};
constexpr std::array<std::string_view, 2> kEfConstruction{"ef_construction", "ef-construction"};
constexpr std::array<std::string_view, 2> kEfSearch{"ef_search", "ef-search"};
constexpr std::array<std::string_view, 2> kRebuildThreshold{"rebuild_threshold", "rebuild-threshold"};
constexpr std::array<std::string_view, 1> kSeed{"seed"};
constexpr std::array<std::string_view, 8> kAllowed{"m",         "ef_construction",   "ef-construction",   "ef_search",
                                                   "ef-search", "rebuild_threshold", "rebuild-threshold", "seed"};

}  // namespace

StorageResult<HNSWIndexParams> HNSWIndexParams::from_catalog_map(const parsing::ParameterMap& params) {
  if (auto ok = parsing::reject_unknown_parameters(params, kAllowed, kMethod); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  const HNSWIndexParams defaults;
  HNSWIndexParams out;
  auto m = parsing::read_positive_usize(params, kM, defaults.m, kMethod);
  if (!m) return std::unexpected(std::move(m.error()));
  out.m = *m;
  auto ef_construction = parsing::read_positive_usize(params, kEfConstruction, defaults.ef_construction, kMethod);
  if (!ef_construction) return std::unexpected(std::move(ef_construction.error()));
  out.ef_construction = *ef_construction;
  auto ef_search = parsing::read_positive_usize(params, kEfSearch, defaults.ef_search, kMethod);
  if (!ef_search) return std::unexpected(std::move(ef_search.error()));
  out.ef_search = *ef_search;
  auto rebuild = parsing::read_positive_usize(params, kRebuildThreshold, defaults.rebuild_threshold, kMethod);
  if (!rebuild) return std::unexpected(std::move(rebuild.error()));
  out.rebuild_threshold = *rebuild;
  auto seed = parsing::read_u64(params, kSeed, defaults.seed, kMethod);
  if (!seed) return std::unexpected(std::move(seed.error()));
  out.seed = *seed;
  return out.validate();
}

StorageResult<HNSWIndexParams> HNSWIndexParams::validate() const {
  if (m <= 1) return std::unexpected(StorageBackendError::other("HNSW parameter `m` must be at least 2"));
  if (ef_construction < m) {
    return std::unexpected(
        StorageBackendError::other(fmt::format("HNSW parameter `ef_construction` must be at least m ({})", m)));
  }
  if (ef_search == 0) {
    return std::unexpected(StorageBackendError::other("HNSW parameter `ef_search` must be greater than zero"));
  }
  if (rebuild_threshold == 0) {
    return std::unexpected(StorageBackendError::other("HNSW parameter `rebuild_threshold` must be greater than zero"));
  }
  return *this;
}

}  // namespace zoq_storage::vector_index::config::hnsw
