// The hash join (joins with at least one equality between a left and a right expression) and
// the nested-loop join (every other join). Both do all their work in open: the right input goes
// to a row store (in memory up to work_mem of rows, on disk beyond), the left input runs against
// it, and the output collects in a spill buffer that next drains. The hash join's key index
// lives in memory up to half of work_mem and in bucket files beyond it; RIGHT and FULL joins
// record matched build rows in a match-flag file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zoq-execution/join_kind.h"
#include "zoq-execution/relational/evaluator.h"
#include "zoq-execution/spill.h"

namespace zoq_execution::join {

using batch::Row;
using batch::Value;
using physical::ExecResult;
using physical::ExecStatus;
using relational::evaluator::EvaluatorPtr;
using scalar::ScalarExpr;

inline constexpr std::size_t kJoinBatchRows = 1024;

// The left names in order, then the right names, then the names of the two null rows, each
// only when not already listed: a name on both sides keeps its left position.
std::vector<std::string> output_schema(std::span<const std::string> left, std::span<const std::string> right,
                                       const Row& left_null_row, const Row& right_null_row);

// A copy of `a` with every column of `b` written over it.
Row merge_rows(const Row& a, const Row& b);

// Appends the row; 1024 pending rows become one batch of the output buffer.
ExecStatus push_output_row(spill::SpillBuffer& buffer, std::vector<Row>& pending, std::span<const std::string> schema,
                           Row row);

class NestedLoopJoin final : public physical::PhysicalOperator {
 public:
  static std::unique_ptr<NestedLoopJoin> new_with_work_mem(physical::OperatorPtr left, physical::OperatorPtr right,
                                                           JoinKind kind, std::optional<ScalarExpr> predicate,
                                                           EvaluatorPtr evaluator, Row left_null_row,
                                                           Row right_null_row, std::uint64_t work_mem);

  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  NestedLoopJoin() = default;
  ExecResult<spill::SpillBuffer> run();

  physical::OperatorPtr left_, right_;
  JoinKind kind_ = JoinKind::Inner;
  std::optional<ScalarExpr> predicate_;
  EvaluatorPtr evaluator_;
  Row left_null_row_, right_null_row_;
  std::uint64_t work_mem_ = 0;
  std::vector<std::string> schema_;
  std::optional<spill::SpillDrain> output_;
};

class HashJoin final : public physical::PhysicalOperator {
 public:
  static std::unique_ptr<HashJoin> new_with_work_mem_and_predicate(
      physical::OperatorPtr left, physical::OperatorPtr right, JoinKind kind, std::vector<ScalarExpr> left_keys,
      std::vector<ScalarExpr> right_keys, std::optional<ScalarExpr> residual, EvaluatorPtr evaluator, Row left_null_row,
      Row right_null_row, std::uint64_t work_mem);

  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

  // The encoded key of the row, or nothing when a key value is NULL.
  static ExecResult<std::optional<std::string>> key(relational::evaluator::ExpressionEvaluator& evaluator,
                                                    std::span<const ScalarExpr> keys, const Row& row);

  // Whether the last open moved its key index to bucket files.
  bool index_spilled() const { return index_spilled_; }

 private:
  HashJoin() = default;
  ExecResult<spill::SpillBuffer> run();

  physical::OperatorPtr left_, right_;
  JoinKind kind_ = JoinKind::Inner;
  std::vector<ScalarExpr> left_keys_, right_keys_;
  std::optional<ScalarExpr> residual_;
  EvaluatorPtr evaluator_;
  Row left_null_row_, right_null_row_;
  std::uint64_t work_mem_ = 0;
  std::vector<std::string> schema_;
  std::optional<spill::SpillDrain> output_;
  bool index_spilled_ = false;
};

}  // namespace zoq_execution::join
