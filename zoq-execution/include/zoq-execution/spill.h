// Spill buffers: an unbounded sequence of row batches held within a byte budget. Batches stay
// in memory until their encoded size passes the budget, then go to one temporary spill file.
// A filled buffer is consumed once (SpillDrain, SpillRows) or frozen into a SharedSpill that
// any number of independent readers scan from the start.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "zoq-execution/spill/format.h"

namespace zoq_execution::spill {

using batch::Batch;
using batch::Row;
using batch::RowSchema;
using physical::ExecResult;
using physical::ExecStatus;

// The one-time consumer of a buffer: the file's batches, then the in-memory ones.
class SpillDrain {
 public:
  ExecResult<std::optional<Batch>> next();

 private:
  friend class SpillBuffer;
  std::deque<Batch> pending_;
  io::TempFilePtr file_;
  std::optional<io::BufferedReader> reader_;
  std::uint64_t max_record_ = 0;
  bool disk_done_ = true;
  bool failed_ = false;
};

struct SharedSpillInner {
  std::variant<std::vector<Batch>, io::TempFilePtr> storage;
  RowSchema schema;
  std::uint64_t row_count = 0;
  std::uint64_t max_record = 0;
};

// One independent cursor over a shared spill.
class SharedSpillReader {
 public:
  ExecResult<std::optional<Batch>> next();
  // A reader over batches handed over whole.
  static SharedSpillReader owned(std::deque<Batch> batches);

 private:
  friend class SharedSpill;
  SharedSpillReader() = default;
  std::shared_ptr<const SharedSpillInner> inner_;
  std::optional<io::BufferedReader> file_;
  std::size_t index_ = 0;
  std::optional<std::deque<Batch>> owned_;
  std::uint64_t max_record_ = 0;
  bool failed_ = false;
};

// The rows of a drain or a shared reader, one at a time.
class SpillRows {
 public:
  explicit SpillRows(SpillDrain d) : source_(std::move(d)) {}
  explicit SpillRows(SharedSpillReader r) : source_(std::move(r)) {}
  ExecResult<std::optional<Row>> next();

 private:
  std::variant<SpillDrain, SharedSpillReader> source_;
  std::deque<Row> rows_;
};

class SharedSpill {
 public:
  ExecResult<SharedSpillReader> reader() const { return reader_from_source(inner_); }
  static ExecResult<SharedSpillReader> reader_from_source(std::shared_ptr<const SharedSpillInner> inner);
  ExecResult<SpillRows> read_rows() const;

  const RowSchema& schema() const { return inner_->schema; }
  std::uint64_t row_count() const { return inner_->row_count; }
  bool in_memory() const { return std::holds_alternative<std::vector<Batch>>(inner_->storage); }
  const std::shared_ptr<const SharedSpillInner>& inner() const { return inner_; }

 private:
  friend class SpillBuffer;
  explicit SharedSpill(std::shared_ptr<const SharedSpillInner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const SharedSpillInner> inner_;
};

class SpillBuffer {
 public:
  // A budget of 0 behaves like 1: every record is at least 24 bytes.
  explicit SpillBuffer(std::uint64_t budget) : budget_(budget) {}
  SpillBuffer(std::uint64_t budget, std::filesystem::path dir) : spill_dir_(std::move(dir)), budget_(budget) {}
  static SpillBuffer new_in(std::uint64_t budget, std::filesystem::path dir) { return SpillBuffer(budget, std::move(dir)); }

  // Whether this call wrote anything to the spill file.
  ExecResult<bool> push(Batch batch);
  ExecResult<bool> spill_pending();
  ExecResult<SpillDrain> drain();
  ExecResult<SpillRows> drain_rows();
  ExecResult<SharedSpill> into_shared(RowSchema schema) &&;

  std::uint64_t total_rows() const { return total_rows_; }
  std::uint64_t memory_bytes() const { return memory_bytes_; }
  std::uint64_t budget() const { return budget_; }
  bool has_file() const { return file_ != nullptr; }
  std::uint64_t spilled_batches() const { return spilled_batches_; }

 private:
  void reset_counters();

  std::vector<Batch> pending_;
  std::optional<std::filesystem::path> spill_dir_;
  io::TempFilePtr file_;
  std::uint64_t total_rows_ = 0, memory_rows_ = 0, memory_bytes_ = 0, memory_max_record_ = 0;
  std::uint64_t budget_ = 0;
  std::uint64_t spilled_batches_ = 0, spilled_rows_ = 0, spilled_bytes_ = 0, max_record_ = 0;
};

}  // namespace zoq_execution::spill
