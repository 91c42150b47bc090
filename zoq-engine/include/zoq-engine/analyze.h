// The pieces of ANALYZE that work on values alone: collecting a table's values per column,
// the equi-depth histogram and the most common values.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-storage/document_store.h"

namespace zoq_engine::analyze {

using zoq_core::types::value::Value;

struct CollectedColumns {
  std::map<std::string, std::vector<Value>> values;
  std::map<std::string, std::uint64_t> nulls;
};

// Per column the non-null values in document-id order and the null count (absent, NULL, or a
// listed id whose document is missing).
zoq_storage::backend::StorageResult<CollectedColumns> collect_analyze_values(
    const zoq_storage::document_store::DocumentStore& snapshot, std::span<const std::uint64_t> ids,
    std::span<const std::string> columns);

zoq_storage::backend::StorageResult<std::uint64_t> increment_analyze_null(std::uint64_t counter);

// Boundaries of at most 100 equal-depth buckets over the values.
std::vector<Value> build_histogram(std::vector<Value> values);

// At most 10 values more frequent than 1 / (number of distinct values), most frequent first.
std::pair<std::vector<Value>, std::vector<double>> build_mcv(const std::vector<Value>& values, std::uint64_t row_count);

}  // namespace zoq_engine::analyze
