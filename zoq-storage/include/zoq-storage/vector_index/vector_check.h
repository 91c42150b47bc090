// The checks every vector index applies to the vectors it stores and the queries it answers,
// with the messages all implementations share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::vector_index {

// A component as the messages show it: "NaN", "inf", "-inf", or the shortest decimal form.
std::string display_component(float value);

// The message of the first fault of `vector`: its length against `dimensions`, then its
// components in order; none when the vector is well formed.
std::optional<std::string> vector_check_message(std::span<const float> vector, std::uint32_t dimensions);

// The vector check as an `Other` error.
backend::StorageResult<void> check_vector(std::span<const float> vector, std::uint32_t dimensions);

// A similarity threshold must be finite; the check as an `Other` error.
backend::StorageResult<void> check_threshold(float threshold);

}  // namespace zoq_storage::vector_index
