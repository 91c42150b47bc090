// Limit applies OFFSET and LIMIT, counting rows across batches.
#pragma once

#include <cstdint>
#include <optional>

#include "zoq-execution/physical.h"

namespace zoq_execution::relational::limit {

using physical::ExecResult;
using physical::ExecStatus;

class Limit final : public physical::PhysicalOperator {
 public:
  Limit(physical::OperatorPtr child, std::uint64_t offset, std::optional<std::uint64_t> limit);
  std::span<const std::string> schema() const override { return schema_; }
  std::span<const physical::PhysicalOrder> output_ordering() const override { return child_->output_ordering(); }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { return child_->close(); }

 private:
  std::optional<std::uint64_t> limit_;
  std::uint64_t offset_;
  std::vector<std::string> schema_;
  physical::OperatorPtr child_;
  std::uint64_t skipped_ = 0;
  std::uint64_t emitted_ = 0;
};

}  // namespace zoq_execution::relational::limit
