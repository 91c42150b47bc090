// ProjectSet expands set-returning functions of a SELECT list: each input row becomes any number
// of output rows, produced by a SetProjector.
#pragma once

#include <deque>
#include <memory>

#include "zoq-execution/scan.h"

namespace zoq_execution::project_set {

using physical::ExecResult;
using physical::ExecStatus;
using scan::RowIterator;

class SetProjector {
 public:
  virtual ~SetProjector() = default;
  // The returned iterator must not refer to `row`, which is destroyed right after the call.
  virtual ExecResult<RowIterator> project(const batch::Row& row) = 0;
};

class ProjectSet final : public physical::PhysicalOperator {
 public:
  ProjectSet(std::vector<std::string> schema, physical::OperatorPtr child, std::unique_ptr<SetProjector> projector)
      : schema_(std::move(schema)), child_(std::move(child)), projector_(std::move(projector)) {}
  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  std::vector<std::string> schema_;
  physical::OperatorPtr child_;
  std::unique_ptr<SetProjector> projector_;
  std::deque<batch::Row> pending_;
  std::optional<RowIterator> current_;
  bool finished_ = false;
};

}  // namespace zoq_execution::project_set
