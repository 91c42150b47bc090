#include "zoq-storage/vector_index/vector_index.h"

namespace zoq_storage::vector_index {

StorageResult<std::unique_ptr<VectorIndex>> VectorIndex::writable_snapshot() const {
  return std::unexpected(StorageBackendError::other("writable vector-index snapshots are not supported by this backend"));
}

}  // namespace zoq_storage::vector_index
