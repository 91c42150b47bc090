#include "zoq-storage/sqlite/vector_index/codec.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

namespace zoq_storage::sqlite::vector_index::codec {

using connection::SQLiteError;
using connection::SQLiteResult;

std::string vector_to_blob(std::span<const float> vector) {
  std::string blob(vector.size() * 4, '\0');
  if constexpr (std::endian::native == std::endian::little) {
    if (!vector.empty()) std::memcpy(blob.data(), vector.data(), blob.size());
  } else {
    for (std::size_t i = 0; i < vector.size(); ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(vector[i]);
      for (int b = 0; b < 4; ++b) blob[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
  }
  return blob;
}

SQLiteResult<std::vector<float>> blob_to_vector(std::string_view blob) {
  if (blob.size() % 4 != 0) return std::unexpected(SQLiteError::storage_backend("invalid vector payload"));
  std::vector<float> vector(blob.size() / 4);
  if constexpr (std::endian::native == std::endian::little) {
    if (!blob.empty()) std::memcpy(vector.data(), blob.data(), blob.size());
  } else {
    for (std::size_t i = 0; i < vector.size(); ++i) {
      std::uint32_t bits = 0;
      for (int b = 0; b < 4; ++b) bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(blob[i * 4 + b])) << (8 * b);
      vector[i] = std::bit_cast<float>(bits);
    }
  }
  return vector;
}

SQLiteResult<std::size_t> i64_to_usize(std::string_view label, std::int64_t value) {
  if (value < 0) {
    return std::unexpected(SQLiteError::storage_backend(fmt::format("invalid {}: {} does not fit in usize", label, value)));
  }
  return static_cast<std::size_t>(value);
}

}  // namespace zoq_storage::sqlite::vector_index::codec
