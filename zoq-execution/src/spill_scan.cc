#include "zoq-execution/spill_scan.h"

#include "zoq-execution/scan.h"

namespace zoq_execution::spill_scan {

ExecStatus SpillScan::open() {
  if (!buffer_) return physical::exec_fail("spill scan cannot be reopened");
  auto buffer = std::move(*buffer_);
  buffer_.reset();
  auto rows = buffer.drain_rows();
  if (!rows) return std::unexpected(rows.error());
  rows_.emplace(std::move(*rows));
  return {};
}

ExecResult<std::optional<batch::Batch>> SpillScan::next() {
  if (!rows_) return std::nullopt;
  std::vector<batch::Row> out;
  out.reserve(scan::kBatchRows);
  while (out.size() < scan::kBatchRows) {
    auto r = rows_->next();
    if (!r) return std::unexpected(r.error());
    if (!*r) break;
    out.push_back(std::move(**r));
  }
  if (out.empty()) return std::nullopt;
  return batch::Batch{schema_, std::move(out)};
}

ExecStatus SharedSpillScan::open() {
  auto r = spill::SharedSpill::reader_from_source(source_.inner());
  if (!r) return std::unexpected(r.error());
  reader_.emplace(std::move(*r));
  return {};
}

ExecResult<std::optional<batch::Batch>> SharedSpillScan::next() {
  if (!reader_) return std::nullopt;
  return reader_->next();
}

}  // namespace zoq_execution::spill_scan
