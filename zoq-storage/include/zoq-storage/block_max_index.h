// Per-term block maxima for Block-Max WAND: for each (table, field, term), the best score any
// posting of each run of `block_size` consecutive postings can reach, so that a cursor's bound
// can be tightened to the blocks still ahead of it. Built per query, then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::block_max_index {

using backend::StorageBackendError;
using backend::StorageResult;

// The score of one posting from its term frequency, the document's length and the term's
// document frequency. Block maxima are computed through it; callers keep ownership.
class BlockMaxScorer {
 public:
  virtual ~BlockMaxScorer() = default;
  virtual double score(std::uint64_t term_freq, std::uint64_t doc_length,
                       std::uint64_t doc_freq) const = 0;
};

// The block size used by the engine's text search.
inline constexpr std::size_t kDefaultBlockSize = 128;

class BlockMaxIndex {
 public:
  // Refuses a block size of 0 with "block-max block size must be greater than zero".
  static StorageResult<BlockMaxIndex> create(std::size_t block_size);

  std::size_t block_size() const { return block_size_; }

  // The block that holds the posting at `position` (0-based) of its list.
  StorageResult<std::size_t> block_index_for(std::size_t position) const;

  // Stores one maximum per block, block 0 first, replacing an earlier list of the key. Every
  // value must be finite and not negative (either zero included); otherwise nothing is stored.
  StorageResult<void> set_block_maxes(std::string table, std::string field, std::string term,
                                      std::vector<double> maxes);

  // The stored list, or absent when the key was never set.
  std::optional<std::span<const double>> block_maxes(std::string_view table, std::string_view field,
                                                     std::string_view term) const;

 private:
  explicit BlockMaxIndex(std::size_t block_size) : block_size_(block_size) {}

  // Orders (table, field, term) bytewise and finds keys without copying them.
  struct KeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return std::tuple<std::string_view, std::string_view, std::string_view>(
                 std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
             std::tuple<std::string_view, std::string_view, std::string_view>(
                 std::get<0>(b), std::get<1>(b), std::get<2>(b));
    }
  };

  std::size_t block_size_;
  std::map<std::tuple<std::string, std::string, std::string>, std::vector<double>, KeyLess> maxes_by_term_;
};

}  // namespace zoq_storage::block_max_index
