// The spill-row format of aggregation: sorted runs in temporary files, one compact JSON record
// per line, read back under the longest line length recorded when the run was written. Values
// are written in the engine's value JSON form, except that non-finite floats (and maps that
// could be mistaken for such an escape) are escaped, so NaN and infinities survive a spill.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-core/json/reader.h"
#include "zoq-core/json/writer.h"
#include "zoq-core/types/value.h"
#include "zoq-execution/spill/file_io.h"
#include "zoq-sql/error.h"

namespace zoq_engine::sql::aggregates::value_buffer {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// One sorted run: a temporary file (removed with the last owner) and its longest line.
struct JsonSpillRun {
  zoq_execution::io::TempFilePtr file;
  std::uint64_t max_record_bytes = 0;
};

// Writes one value in the spill value form.
void write_spill_value(zoq_core::json::Writer& w, const Value& v);
// Reads one value written by write_spill_value.
zoq_core::json::JsonStatus read_spill_value(zoq_core::json::Reader& r, Value& out);

// A buffered line reader (8,192 bytes) over a fresh handle on a file.
class SpillLineReader {
 public:
  explicit SpillLineReader(zoq_execution::io::Fd fd) : fd_(std::move(fd)) { buf_.resize(zoq_execution::io::kBufferSize); }
  // Opens a new handle on the run's file, positioned at its start.
  static SQLResult<SpillLineReader> reopen(const zoq_execution::io::TempFilePtr& file, std::string_view failure_prefix);

  // The next line without its newline, or none at the end of the input. The bound counts the
  // newline; errors name `label`.
  SQLResult<std::optional<std::string>> read_bounded(std::uint64_t max_line, std::string_view label);

 private:
  zoq_execution::io::Fd fd_;
  std::string buf_;
  std::size_t pos_ = 0, len_ = 0;
};

// Writes the line and its newline; the bytes written, newline included.
SQLResult<std::uint64_t> write_json_spill_line(zoq_execution::io::BufferedWriter& w, std::string_view json,
                                               std::string_view label);

}  // namespace zoq_engine::sql::aggregates::value_buffer
