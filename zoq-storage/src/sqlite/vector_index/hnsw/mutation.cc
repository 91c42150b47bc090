// Revision arithmetic of the stored graph.
#include "zoq-storage/sqlite/vector_index/hnsw/mutation.h"

#include <limits>

namespace zoq_storage::sqlite::vector_index::hnsw::mutation {

backend::StorageResult<std::uint64_t> next_revision(std::optional<std::uint64_t> previous) {
  if (!previous) return 1;
  if (*previous == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(backend::StorageBackendError::other("HNSW metadata revision space exhausted"));
  }
  return *previous + 1;
}

}  // namespace zoq_storage::sqlite::vector_index::hnsw::mutation
