// AggregateValueBuffer: the values one ordered aggregate call has seen in one group, each with
// the values of the call's ORDER BY items, kept in memory up to a byte budget and beyond it in
// sorted runs on disk; read back by sort keys and, among equal keys, by arrival.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-engine/sql/aggregates/spill_record.h"

namespace zoq_engine::sql::aggregates::value_buffer {

// A sort-key value and whether its ORDER BY item is descending.
using SortKey = std::pair<Value, bool>;

struct AggregateValueRecord {
  Value value;
  std::vector<SortKey> sort_keys;
  std::uint64_t sequence = 0;
};

// Keys in the total value order (reversed for descending items), then arrival.
std::strong_ordering compare_aggregate_value_records(const AggregateValueRecord& a, const AggregateValueRecord& b);

// The compact JSON line of a record (without its newline).
std::string record_json(const AggregateValueRecord& record);
SQLResult<AggregateValueRecord> parse_record(std::string_view line);

// A cursor yielding one source's records in order: the sorted in-memory records or one run.
class AggregateValueRunReader {
 public:
  static AggregateValueRunReader memory(std::vector<AggregateValueRecord> sorted);
  static SQLResult<AggregateValueRunReader> file(const JsonSpillRun& run);

  const AggregateValueRecord* current() const { return current_ ? &*current_ : nullptr; }
  SQLResult<AggregateValueRecord> take_current();

 private:
  AggregateValueRunReader() = default;
  std::optional<AggregateValueRecord> current_;
  // Memory form.
  std::vector<AggregateValueRecord> remaining_;
  std::size_t next_ = 0;
  // File form.
  std::optional<SpillLineReader> reader_;
  std::uint64_t max_record_bytes_ = 0;
};

// The k-way merge over readers: the next record in order, or none when all are exhausted.
SQLResult<std::optional<AggregateValueRecord>> next_merged(std::vector<AggregateValueRunReader>& sources);

// One run holding all records of the given runs in order; the inputs are dropped either way.
SQLResult<JsonSpillRun> merge_aggregate_value_runs(std::vector<JsonSpillRun> runs);

class AggregateValueBuffer {
 public:
  static constexpr std::size_t kMergeWidth = 16;

  explicit AggregateValueBuffer(std::uint64_t budget_bytes = 1) : budget_bytes_(budget_bytes) {}

  SQLResult<void> push(Value value, std::vector<SortKey> sort_keys);
  // Every pushed value in order; the buffer is unchanged.
  SQLResult<std::vector<Value>> ordered_values() const;
  // Readers over the sorted in-memory records and every run, for streaming walks.
  SQLResult<std::vector<AggregateValueRunReader>> sources() const;

  std::uint64_t len() const { return next_sequence_; }
  bool empty() const { return next_sequence_ == 0; }
  std::uint64_t budget_bytes() const { return budget_bytes_; }
  std::uint64_t buffered_bytes() const { return buffered_bytes_; }
  const std::vector<AggregateValueRecord>& records() const { return records_; }
  const std::vector<JsonSpillRun>& runs() const { return runs_; }

 private:
  SQLResult<void> flush_run();

  std::vector<AggregateValueRecord> records_;
  std::vector<JsonSpillRun> runs_;
  std::uint64_t budget_bytes_;
  std::uint64_t buffered_bytes_ = 0;
  std::uint64_t next_sequence_ = 0;
};

}  // namespace zoq_engine::sql::aggregates::value_buffer
