// The check that a loaded graph holds exactly the field's canonical vectors: one live node
// per stored vector, bit for bit, and no live node without one.
#pragma once

#include <vector>

#include "zoq-storage/hnsw_index/persistence.h"
#include "zoq-storage/sqlite/vector_index/brute_force.h"
#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::vector_index::hnsw::consistency {

// `canonical` holds the field's `_vectors` rows ascending by document id and ordinal.
connection::SQLiteResult<void> validate_canonical_vectors(
    const std::vector<brute_force::StoredVector>& canonical, const std::vector<hnsw_index::persistence::HNSWNodeSnapshot>& nodes);

}  // namespace zoq_storage::sqlite::vector_index::hnsw::consistency
