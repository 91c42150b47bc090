// UNION, INTERSECT and EXCEPT, with or without ALL, over two inputs matched by position. UNION
// ALL concatenates; every other variant sorts both inputs with the external sort under
// work_mem and merges their groups of equal rows.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "zoq-execution/external_sort.h"
#include "zoq-sql/ast/select_stmt.h"

namespace zoq_execution::set_operation {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using physical::ExecStatus;

// The parsed query's own kind, carried unchanged through the plan.
using SetOpKind = zoq_sql::ast::SetOpKind;

// Renames one input's columns to the output names by position.
class AlignSchema final : public physical::PhysicalOperator {
 public:
  static ExecResult<std::unique_ptr<AlignSchema>> create(physical::OperatorPtr input, std::vector<std::string> output);
  std::span<const std::string> schema() const override { return output_; }
  ExecStatus open() override { return input_->open(); }
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { return input_->close(); }

 private:
  std::vector<std::string> input_columns_, output_;
  physical::OperatorPtr input_;
};

// The sort keys' evaluator: column references only.
class ColumnEvaluator final : public relational::evaluator::ExpressionEvaluator {
 public:
  ExecResult<Value> evaluate(const scalar::ScalarExpr& expr, const Row& row) override;
  ExecResult<Row> project_star(const Row& row) override { return row; }
};

struct RowGroup {
  std::vector<Value> key;
  Row row;
  std::uint64_t count = 1;
};

class RowCursor {
 public:
  explicit RowCursor(physical::OperatorPtr input) : input_(std::move(input)) {}
  ExecResult<std::optional<Row>> next_row();
  ExecResult<std::optional<RowGroup>> take_group(std::span<const std::string> columns);
  void reset() {
    peeked_.reset();
    rows_.clear();
    exhausted_ = false;
  }
  void finish() {
    reset();
    exhausted_ = true;
  }
  bool exhausted() const { return exhausted_; }
  physical::PhysicalOperator& input() { return *input_; }

 private:
  std::optional<Row> peeked_;
  physical::OperatorPtr input_;
  std::deque<Row> rows_;
  bool exhausted_ = false;
};

class ExternalSetOperation final : public physical::PhysicalOperator {
 public:
  static ExecResult<std::unique_ptr<ExternalSetOperation>> create(physical::OperatorPtr left, physical::OperatorPtr right,
                                                                  SetOpKind kind, bool all, std::uint64_t work_mem);
  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  ExternalSetOperation(physical::OperatorPtr l, physical::OperatorPtr r) : left_(std::move(l)), right_(std::move(r)) {}
  ExecResult<std::optional<batch::Batch>> next_union_all();
  void emit(RowGroup g, std::uint64_t copies);

  RowCursor left_, right_;
  std::vector<std::string> schema_;
  SetOpKind kind_ = SetOpKind::Union;
  bool all_ = false;
  std::optional<RowGroup> left_group_, right_group_;
  std::optional<Row> pending_row_;
  std::uint64_t pending_count_ = 0;
  bool left_done_ = false;
};

}  // namespace zoq_execution::set_operation
