// DISTINCT aggregate tracking: the text key that decides whether two inputs are the same value
// (for DISTINCT and for mode), the per-accumulator set of keys already seen (in memory up to a
// byte budget, then in sorted runs on disk, each with a sparse in-memory index so a lookup
// reads one block per run), and value_lt, the comparison of MIN and MAX.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zoq-engine/sql/aggregates/spill_record.h"

namespace zoq_engine::sql::aggregates::distinct {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

SQLResult<std::string> distinct_key(const Value& value);

// Strictly before, for numbers across Int, Float and Decimal, texts by bytes and temporal
// values by their order; false for every other pair.
bool value_lt(const Value& a, const Value& b);

// The JSON string line size of a key, newline included.
std::uint64_t key_line_size(std::string_view key);

class DistinctTracker {
 public:
  explicit DistinctTracker(std::uint64_t budget_bytes = 1) : budget_bytes_(budget_bytes) {}

  // True when the key is new (and now remembered), false when it was seen before.
  SQLResult<bool> insert(std::string key);

  std::uint64_t budget_bytes() const { return budget_bytes_; }
  std::uint64_t memory_bytes() const { return memory_bytes_; }
  std::size_t run_count() const { return runs_.size(); }

 private:
  struct Run {
    zoq_execution::io::TempFilePtr file;
    std::uint64_t size = 0;
    std::uint64_t max_line = 0;
    // The first key of each block of about 4 KiB and the block's offset, in key order.
    std::vector<std::pair<std::string, std::uint64_t>> index;
  };

  SQLResult<bool> run_contains(const Run& run, const std::string& key) const;
  SQLResult<void> spill();
  // Writes sorted keys into a new run (through `next`, which gives none at the end).
  template <class Next>
  SQLResult<Run> write_run(Next&& next, std::string_view what) const;
  SQLResult<void> merge_runs();

  std::set<std::string, std::less<>> seen_;
  std::vector<Run> runs_;
  std::uint64_t memory_bytes_ = 0;
  std::uint64_t largest_key_bytes_ = 0;
  std::uint64_t budget_bytes_;
};

}  // namespace zoq_engine::sql::aggregates::distinct
