#include "zoq-storage/block_max_index.h"

#include "zoq-core/float_text.h"

#include <charconv>
#include <cmath>
#include <utility>

#include <fmt/format.h>

namespace zoq_storage::block_max_index {

namespace {

constexpr const char* kZeroBlockSize = "block-max block size must be greater than zero";

// Plain decimal with the fewest digits that read back to the same value, never an exponent:
// 1 as "1", 1e-7 as "0.0000001", negative zero as "-0".
std::string plain_float(double v) { return zoq_core::float_text::plain_decimal(v); }

// Zero of either sign and positive finite numbers.
bool valid_max(double v) { return std::isfinite(v) && !(v < 0.0); }

}  // namespace

StorageResult<BlockMaxIndex> BlockMaxIndex::create(std::size_t block_size) {
  if (block_size == 0) return std::unexpected(StorageBackendError::other(kZeroBlockSize));
  return BlockMaxIndex(block_size);
}

StorageResult<std::size_t> BlockMaxIndex::block_index_for(std::size_t position) const {
  if (block_size_ == 0) return std::unexpected(StorageBackendError::other(kZeroBlockSize));
  return position / block_size_;
}

StorageResult<void> BlockMaxIndex::set_block_maxes(std::string table, std::string field,
                                                   std::string term, std::vector<double> maxes) {
  for (double v : maxes) {
    if (!valid_max(v)) {
      return std::unexpected(StorageBackendError::other(
          fmt::format("block-max score must be finite and non-negative, got {}", plain_float(v))));
    }
  }
  maxes_by_term_.insert_or_assign(std::tuple(std::move(table), std::move(field), std::move(term)),
                                  std::move(maxes));
  return {};
}

std::optional<std::span<const double>> BlockMaxIndex::block_maxes(std::string_view table,
                                                                  std::string_view field,
                                                                  std::string_view term) const {
  auto it = maxes_by_term_.find(std::tuple(table, field, term));
  if (it == maxes_by_term_.end()) return std::nullopt;
  return std::span<const double>(it->second);
}

}  // namespace zoq_storage::block_max_index
