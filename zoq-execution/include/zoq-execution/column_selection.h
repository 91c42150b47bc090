// ColumnSelection renames and drops columns: each output column takes the value of one source
// column, moved out of the input row.
#pragma once

#include <utility>

#include "zoq-execution/physical.h"

namespace zoq_execution::column_selection {

using physical::ExecResult;
using physical::ExecStatus;

class ColumnSelection final : public physical::PhysicalOperator {
 public:
  // (output name, source name) pairs; each source column is given at most once.
  static std::unique_ptr<ColumnSelection> with_mapping(physical::OperatorPtr child,
                                                       std::vector<std::pair<std::string, std::string>> mapping);
  std::span<const std::string> schema() const override { return schema_; }
  std::span<const physical::PhysicalOrder> output_ordering() const override { return ordering_; }
  ExecStatus open() override { return child_->open(); }
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { return child_->close(); }

 private:
  std::vector<std::pair<std::string, std::string>> mapping_;
  std::vector<std::string> schema_;
  std::vector<physical::PhysicalOrder> ordering_;
  physical::OperatorPtr child_;
};

}  // namespace zoq_execution::column_selection
