// IndexedSpill: an append-only store of rows on disk that reads any one row back by its number,
// for operators that revisit rows after they left memory (the joins' build side, a window's
// partition). Each row is one self-contained compact JSON record in a data file; a second file
// holds every record's start offset. Both are private temporary files removed with the spill.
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

// The 8-byte little-endian offset stored at `position` of an offsets file.
physical::ExecResult<std::uint64_t> read_indexed_offset(int offsets_fd, std::uint64_t position);

class IndexedSpill {
 public:
  static physical::ExecResult<IndexedSpill> create();

  physical::ExecStatus push(const batch::Row& row);
  physical::ExecResult<batch::Row> get(std::uint64_t index);

  std::uint64_t rows() const { return rows_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  IndexedSpill(io::TempFilePtr data, io::TempFilePtr offsets) : data_(std::move(data)), offsets_(std::move(offsets)) {}

  std::uint64_t rows_ = 0;
  std::uint64_t bytes_ = 0;
  io::TempFilePtr data_;
  io::TempFilePtr offsets_;
};

}  // namespace zoq_execution::spill
