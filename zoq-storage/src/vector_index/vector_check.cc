#include "zoq-storage/vector_index/vector_check.h"

#include <fmt/format.h>

#include <cmath>

namespace zoq_storage::vector_index {

std::string display_component(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return fmt::format("{}", value);
}

std::optional<std::string> vector_check_message(std::span<const float> vector, std::uint32_t dimensions) {
  if (vector.size() != dimensions) {
    return fmt::format("vector dimension mismatch: expected {}, got {}", dimensions, vector.size());
  }
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (!std::isfinite(vector[i])) {
      return fmt::format("vector component {} must be finite, got {}", i, display_component(vector[i]));
    }
  }
  return std::nullopt;
}

backend::StorageResult<void> check_vector(std::span<const float> vector, std::uint32_t dimensions) {
  if (auto message = vector_check_message(vector, dimensions)) {
    return std::unexpected(backend::StorageBackendError::other(std::move(*message)));
  }
  return {};
}

backend::StorageResult<void> check_threshold(float threshold) {
  if (!std::isfinite(threshold)) {
    return std::unexpected(backend::StorageBackendError::other(
        fmt::format("vector similarity threshold must be finite, got {}", display_component(threshold))));
  }
  return {};
}

}  // namespace zoq_storage::vector_index
