// Spilled row sets as operators: SpillScan replays one SpillBuffer once (re-cut into batches of
// 1024 rows); SharedSpillScan reads a SharedSpill from its start at every open.
#pragma once

#include <optional>

#include "zoq-execution/spill.h"

namespace zoq_execution::spill_scan {

using physical::ExecResult;
using physical::ExecStatus;

class SpillScan final : public physical::PhysicalOperator {
 public:
  SpillScan(batch::RowSchema schema, spill::SpillBuffer buffer) : schema_(std::move(schema)), buffer_(std::move(buffer)) {}
  std::span<const std::string> schema() const override { return schema_.columns; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override {
    rows_.reset();
    return {};
  }

 private:
  batch::RowSchema schema_;
  std::optional<spill::SpillBuffer> buffer_;
  std::optional<spill::SpillRows> rows_;
};

class SharedSpillScan final : public physical::PhysicalOperator {
 public:
  explicit SharedSpillScan(spill::SharedSpill source) : schema_(source.schema()), source_(std::move(source)) {}
  std::span<const std::string> schema() const override { return schema_.columns; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override {
    reader_.reset();
    return {};
  }

 private:
  batch::RowSchema schema_;
  spill::SharedSpill source_;
  std::optional<spill::SharedSpillReader> reader_;
};

}  // namespace zoq_execution::spill_scan
