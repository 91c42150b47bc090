// The spill batch file format: the header "ZOQ-SPILL" 0x02 0x0A, then length-prefixed batch
// records, every integer little-endian. The encoded size defined here is also the measure of
// memory that spill buffers and the external sort account against work_mem.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-execution/physical.h"
#include "zoq-execution/spill/file_io.h"

namespace zoq_execution::spill::format {

using batch::Batch;
using batch::Row;
using batch::Value;
using physical::ExecResult;
using physical::ExecStatus;

inline constexpr std::string_view kSpillHeader{"ZOQ-SPILL\x02\n", 11};
inline constexpr std::uint32_t kMaxNesting = 128;

namespace binary::encode {

// The encoded size of one batch record, its 8-byte length prefix included.
ExecResult<std::uint64_t> encoded_rows_size(std::span<const std::string> columns, std::span<const Row> rows,
                                            std::uint64_t row_count);
inline ExecResult<std::uint64_t> encoded_size(const Batch& b) {
  return encoded_rows_size(b.schema.columns, b.rows, b.rows.size());
}
ExecStatus add_value_size(std::uint64_t& total, const Value& value, std::uint32_t depth);

// Appends one record per batch at the end of the file; on failure the file is cut back to its
// previous length.
ExecStatus append_batches(int fd, std::span<const Batch> batches);

}  // namespace binary::encode

// A fresh read handle on the spill file (reopened by path), positioned on the first record.
ExecResult<io::BufferedReader> open_spill_reader(const zoq_core::temp_dir::TempFile& file);
// The next record's payload, or nothing at a clean end of file.
ExecResult<std::optional<std::vector<std::uint8_t>>> read_bounded_spill_record(io::BufferedReader& reader,
                                                                               std::uint64_t max_record,
                                                                               std::string_view label);

namespace binary::decode {

// A cursor over one record's payload held in memory; every read is bounds-checked.
class BinaryReader {
 public:
  explicit BinaryReader(std::span<const std::uint8_t> payload) : data_(payload) {}
  ExecResult<std::uint64_t> read_count(std::string_view label, std::uint64_t min_item_size);
  ExecResult<std::span<const std::uint8_t>> read_bytes(std::string_view label);
  ExecResult<std::string> read_string(std::string_view label);
  ExecResult<std::int64_t> read_i64(std::string_view label);
  ExecResult<Value> read_value(std::uint32_t depth);
  ExecResult<Value> read_temporal();
  ExecStatus finish(std::string_view label) const;

 private:
  ExecResult<std::span<const std::uint8_t>> take(std::size_t width, std::string_view label);
  ExecResult<std::uint64_t> read_u64(std::string_view label);
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

ExecResult<Batch> decode_batch(std::span<const std::uint8_t> payload);

}  // namespace binary::decode

}  // namespace zoq_execution::spill::format
