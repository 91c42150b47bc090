// The check that a loaded graph holds exactly the field's canonical vectors: one live node
// per stored vector, bit for bit, and no live node without one.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::vector_index::hnsw::consistency {

// (document id, vector ordinal, vector), ascending by document id and ordinal.
using CanonicalVector = std::tuple<std::uint64_t, std::uint32_t, std::vector<float>>;

connection::SQLiteResult<void> validate_canonical_vectors(
    const std::vector<CanonicalVector>& canonical, const std::vector<hnsw_index::persistence::HNSWNodeSnapshot>& nodes);

}  // namespace zoq_storage::sqlite::vector_index::hnsw::consistency
