// The parameters of an IVF vector index: number of clusters, clusters probed per search and
// the number of vectors needed before training, with their defaults and checks.
#pragma once

#include <cstddef>

#include "zoq-storage/sqlite_error.h"
#include "zoq-storage/vector_index/config/parsing.h"

namespace zoq_storage::vector_index::config::ivf {

struct IVFIndexParams {
  std::size_t nlist = 100;
  std::size_t nprobe = 10;
  std::size_t train_threshold = 256;

  // The record of a catalog index's options: defaults for absent options, then `validate`.
  static backend::StorageResult<IVFIndexParams> from_catalog_map(const parsing::ParameterMap& params);
  // The record itself when no field is zero, else the first zero field.
  backend::StorageResult<IVFIndexParams> validate() const;

  bool operator==(const IVFIndexParams&) const = default;
};

}  // namespace zoq_storage::vector_index::config::ivf
