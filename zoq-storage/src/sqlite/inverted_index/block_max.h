// Persisted block maxima of one field: the read of one term's maxima under a scorer
// fingerprint, and the write of one term's maxima from its scoring inputs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-storage/connection.h"

namespace zoq_storage::sqlite::inverted_index::block_max {

using connection::Connection;
using connection::SQLiteResult;

inline constexpr std::size_t kBlockSize = 128;

// The maxima of `term` in block order, or none when the table, its fingerprint column or
// rows under `fingerprint` are missing. Gaps and invalid maxima are corruption.
SQLiteResult<std::optional<std::vector<double>>> read_versioned(Connection& conn, std::string_view blockmax_table,
                                                                std::string_view field, std::string_view term,
                                                                std::string_view fingerprint);

// Rewrites the rows of `term`: one maximum per kBlockSize inputs (term frequency, document
// length), scored by `score(tf, dl, df)`, inside a savepoint of its own.
SQLiteResult<void> write_versioned(Connection& conn, std::string_view blockmax_table, std::string_view term,
                                   std::uint64_t doc_freq,
                                   const std::vector<std::pair<std::uint64_t, std::uint64_t>>& inputs,
                                   const std::function<double(std::uint64_t, std::uint64_t, std::uint64_t)>& score,
                                   std::string_view fingerprint);

// A maximum is stored only when it is +0, -0 or a positive finite number.
bool is_valid_max(double value);

}  // namespace zoq_storage::sqlite::inverted_index::block_max
