// The join whose right side depends on the current left row (a LATERAL subquery or table
// function). It streams: one left batch, one right-row sequence and one output batch at a time.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "zoq-execution/join_kind.h"
#include "zoq-execution/scan.h"

namespace zoq_execution::lateral_join {

using batch::Row;
using join::JoinKind;
using physical::ExecResult;
using physical::ExecStatus;

class LateralSource {
 public:
  virtual ~LateralSource() = default;
  // The right rows of one left row, read once front to back.
  virtual ExecResult<scan::RowIterator> rows_for(const Row& left) = 0;
  // Whether the merged row satisfies the join condition; true without a condition.
  virtual ExecResult<bool> matches(const Row& merged) = 0;
};

// A copy of a with every column of b inserted, b winning on equal names.
Row merge_rows(const Row& a, const Row& b);

class LateralJoin final : public physical::PhysicalOperator {
 public:
  LateralJoin(physical::OperatorPtr left, std::unique_ptr<LateralSource> source, JoinKind kind, Row left_null_row,
              Row right_null_row);
  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  void clear_state();

  physical::OperatorPtr left_;
  std::unique_ptr<LateralSource> source_;
  JoinKind kind_;
  Row left_null_row_, right_null_row_;
  std::vector<std::string> schema_;
  std::deque<Row> pending_left_;
  std::optional<Row> current_left_;
  std::optional<scan::RowIterator> current_right_;
  bool matched_ = false;
  bool left_done_ = false;
};

}  // namespace zoq_execution::lateral_join
