// MapRows passes each row through a caller-supplied transformation.
#pragma once

#include <functional>
#include <memory>

#include "zoq-execution/physical.h"

namespace zoq_execution::map_rows {

using physical::ExecResult;
using physical::ExecStatus;

using RowMapper = std::function<ExecResult<batch::Row>(batch::Row)>;

class MapRows final : public physical::PhysicalOperator {
 public:
  MapRows(std::vector<std::string> schema, physical::OperatorPtr child, std::shared_ptr<const RowMapper> mapper)
      : schema_(std::move(schema)), child_(std::move(child)), mapper_(std::move(mapper)) {}
  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override { return child_->open(); }
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { return child_->close(); }

 private:
  std::vector<std::string> schema_;
  physical::OperatorPtr child_;
  std::shared_ptr<const RowMapper> mapper_;
};

}  // namespace zoq_execution::map_rows
