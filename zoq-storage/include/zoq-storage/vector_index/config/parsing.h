// Reading the persisted options of a vector index (a catalog index's parameter map) into the
// fields of its parameter record: unknown names, duplicates and malformed values are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zoq-storage/sqlite_error.h"

namespace zoq_storage::vector_index::config::parsing {

using backend::StorageResult;

// Option name to option text, ordered by the bytes of the names. Names match the accepted
// names case-insensitively for ASCII letters only.
using ParameterMap = std::map<std::string, std::string>;

// Fails on the first option (in name order) that is none of `allowed`.
StorageResult<void> reject_unknown_parameters(const ParameterMap& params, std::span<const std::string_view> allowed,
                                              std::string_view method);

// The one option naming a field under any of `names`; two such options are a duplicate.
StorageResult<std::optional<std::pair<std::string, std::string>>> find_parameter(
    const ParameterMap& params, std::span<const std::string_view> names, std::string_view method);

// A decimal unsigned machine word above zero, or `fallback` when the option is absent.
StorageResult<std::size_t> read_positive_usize(const ParameterMap& params, std::span<const std::string_view> names,
                                               std::size_t fallback, std::string_view method);

// A decimal unsigned 64-bit number (zero included), or `fallback` when the option is absent.
StorageResult<std::uint64_t> read_u64(const ParameterMap& params, std::span<const std::string_view> names,
                                      std::uint64_t fallback, std::string_view method);

}  // namespace zoq_storage::vector_index::config::parsing
