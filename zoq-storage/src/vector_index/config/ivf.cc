#include "zoq-storage/vector_index/config/ivf.h"

#include <fmt/format.h>

#include <array>

namespace zoq_storage::vector_index::config::ivf {

namespace {

using backend::StorageBackendError;
using backend::StorageResult;

constexpr std::string_view kMethod = "IVF";
constexpr std::array<std::string_view, 2> kNlist{"lists", "nlist"};
constexpr std::array<std::string_view, 2> kNprobe{"probes", "nprobe"};
constexpr std::array<std::string_view, 3> kTrainThreshold{"train_threshold", "train-threshold", "min_train"};
constexpr std::array<std::string_view, 7> kAllowed{"lists",           "nlist",           "probes",   "nprobe",
                                                   "train_threshold", "train-threshold", "min_train"};

}  // namespace

StorageResult<IVFIndexParams> IVFIndexParams::from_catalog_map(const parsing::ParameterMap& params) {
  if (auto ok = parsing::reject_unknown_parameters(params, kAllowed, kMethod); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  const IVFIndexParams defaults;
  IVFIndexParams out;
  auto nlist = parsing::read_positive_usize(params, kNlist, defaults.nlist, kMethod);
  if (!nlist) return std::unexpected(std::move(nlist.error()));
  out.nlist = *nlist;
  auto nprobe = parsing::read_positive_usize(params, kNprobe, defaults.nprobe, kMethod);
  if (!nprobe) return std::unexpected(std::move(nprobe.error()));
  out.nprobe = *nprobe;
  auto train = parsing::read_positive_usize(params, kTrainThreshold, defaults.train_threshold, kMethod);
  if (!train) return std::unexpected(std::move(train.error()));
  out.train_threshold = *train;
  return out.validate();
}

StorageResult<IVFIndexParams> IVFIndexParams::validate() const {
  const std::pair<std::string_view, std::size_t> fields[] = {
      {"nlist", nlist}, {"nprobe", nprobe}, {"train_threshold", train_threshold}};
  for (const auto& [name, value] : fields) {
    if (value == 0) {
      return std::unexpected(StorageBackendError::other(fmt::format("IVF parameter `{}` must be greater than zero", name)));
    }
  }
  return *this;
}

}  // namespace zoq_storage::vector_index::config::ivf
