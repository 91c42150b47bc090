// Revisions of a stored HNSW graph: every committed change moves the revision up by one, so
// an in-memory copy and a pending write can tell whether they still match the stored state.
#pragma once

#include <cstdint>
#include <optional>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::vector_index::hnsw::mutation {

// 1 for a first write, else previous + 1; fails when the revision space is used up.
backend::StorageResult<std::uint64_t> next_revision(std::optional<std::uint64_t> previous);

}  // namespace zoq_storage::sqlite::vector_index::hnsw::mutation
