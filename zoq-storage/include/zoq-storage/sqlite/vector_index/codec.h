// The vector blob stored in `_vectors` (and by the persisted graph and cluster indexes): the
// components in order, each the 4 little-endian bytes of its single-precision value, with no
// header and no length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::sqlite::vector_index::codec {

std::string vector_to_blob(std::span<const float> vector);
// Fails with "invalid vector payload" when the length is not a multiple of 4; the length is
// not compared with any dimension count here.
connection::SQLiteResult<std::vector<float>> blob_to_vector(std::string_view blob);
// A stored count or position as a machine word; negative numbers are refused under `label`.
connection::SQLiteResult<std::size_t> i64_to_usize(std::string_view label, std::int64_t value);

}  // namespace zoq_storage::sqlite::vector_index::codec
