// IndexedSpill: an append-only store of rows on disk that reads any one row back by its number,
// for operators that revisit rows after they left memory (the joins' build side, a window's
// partition). Each row is one self-contained compact JSON record in a data file; a second file
// holds every record's start offset. Both are private temporary files removed with the spill.
// Appends collect in a small buffer and reads go through a window of the file around the row
// asked for, so that walking a partition forwards or backwards costs a system call per window
// rather than several per row; memory stays bounded by the two buffers whatever the row count.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zoq-execution/physical.h"
#include "zoq-execution/spill/file_io.h"
#include "zoq-core/json/content.h"

namespace zoq_execution::spill {

namespace format::indexed {

using batch::Row;
using batch::Value;
using physical::ExecResult;

// Appends the row's JSON object: members in ascending key order, each value in its tagged
// form ("Null", {"Int":1}, {"Float":<IEEE bits>}, ...), without whitespace.
void encode_row(std::string& out, const Row& row);
void encode_value(std::string& out, const Value& value);

// One value as read from a record, before it becomes a Value.
class StoredValue {
 public:
  explicit StoredValue(zoq_core::json::Content content) : content_(std::move(content)) {}
  ExecResult<Value> into_value() &&;

 private:
  zoq_core::json::Content content_;
};

// The row of one record's payload; a member named twice keeps its last value.
ExecResult<Row> decode_row(std::string_view payload);

}  // namespace format::indexed

class IndexedSpill {
 public:
  static physical::ExecResult<IndexedSpill> create();

  physical::ExecStatus push(const batch::Row& row);
  physical::ExecResult<batch::Row> get(std::uint64_t index);

  std::uint64_t rows() const { return rows_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  // A copy of part of one file: `bytes` read from offset `start`.
  struct ReadWindow {
    std::uint64_t start = 0;
    std::string bytes;
    bool holds(std::uint64_t from, std::uint64_t to) const {
      return from >= start && to <= start + bytes.size() && from <= to;
    }
  };

  IndexedSpill(io::TempFilePtr data, io::TempFilePtr offsets) : data_(std::move(data)), offsets_(std::move(offsets)) {}

  // Writes the pending appends of both files; on failure both files are cut back to what they
  // held before and the appends stay pending, so every row pushed so far remains readable.
  physical::ExecStatus flush();
  physical::ExecResult<std::uint64_t> offset_of(std::uint64_t index);
  // The bytes [from, to) of a file whose first `flushed` bytes are on disk and whose rest is
  // `pending`; disk reads fill `window`.
  physical::ExecResult<std::string_view> read_range(int fd, std::uint64_t flushed, const std::string& pending,
                                                   ReadWindow& window, std::uint64_t from, std::uint64_t to,
                                                   std::string_view what);

  std::uint64_t rows_ = 0;
  std::uint64_t bytes_ = 0;
  io::TempFilePtr data_;
  io::TempFilePtr offsets_;
  // Bytes of each file already written; the pending appends follow them.
  std::uint64_t data_flushed_ = 0;
  std::uint64_t offsets_flushed_ = 0;
  std::string data_pending_;
  std::string offsets_pending_;
  ReadWindow data_window_;
  ReadWindow offsets_window_;
};

}  // namespace zoq_execution::spill
