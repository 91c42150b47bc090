// HashAggregate, the GROUP BY operator, and AggregateExecutor, the interface through which it
// drives the engine's own aggregation. A blocking operator: open drains the child, groups and
// aggregates every row and keeps the result in a spill buffer that next hands out. Built-in
// mode evaluates group-by expressions and built-in aggregates itself: adaptively in memory and
// partial spills, or, for GROUP BY with a DISTINCT aggregate, by sorting the input by key.
#pragma once

#include <optional>

#include "zoq-execution/relational/aggregate/fold.h"
#include "zoq-execution/spill.h"
#include "zoq-sql/expr/eval_context.h"

namespace zoq_execution::relational::aggregate {

class AggregateExecutor {
 public:
  virtual ~AggregateExecutor() = default;
  virtual ExecStatus consume(batch::Batch batch) = 0;
  // Whether a table source may push rows in place through consume_projected_row.
  virtual bool supports_projected_rows() const { return false; }
  // One input row that a table source reads in place, without building a row map.
  virtual ExecStatus consume_projected_row(const zoq_sql::expr::RowLookup& row) {
    (void)row;
    return physical::exec_fail("aggregate executor does not accept projected rows");
  }
  // After the last input: the complete result, one batch per output batch.
  virtual ExecResult<spill::SpillBuffer> finish() = 0;
};

class HashAggregate final : public physical::PhysicalOperator {
 public:
  // Built-in mode; the schema is the group-by names, then the aggregates' names.
  static std::unique_ptr<HashAggregate> new_with_work_mem(physical::OperatorPtr input, std::vector<GroupByColumn> group_by,
                                                          std::vector<AggregateSpec> aggregates,
                                                          std::vector<evaluator::SQLParam> params,
                                                          std::uint64_t work_mem);
  static std::unique_ptr<HashAggregate> with_executor(physical::OperatorPtr input, std::vector<std::string> schema,
                                                      std::unique_ptr<AggregateExecutor> executor);

  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  HashAggregate() = default;
  ExecResult<spill::SpillBuffer> run_executor();
  ExecResult<spill::SpillBuffer> run_adaptive();
  ExecResult<spill::SpillBuffer> run_sort_fallback();

  std::vector<GroupByColumn> group_by_;
  std::vector<AggregateSpec> aggregates_;
  std::vector<evaluator::SQLParam> params_;
  std::vector<std::string> schema_;
  std::optional<spill::SpillDrain> output_;
  physical::OperatorPtr input_;
  std::unique_ptr<AggregateExecutor> executor_;
  std::uint64_t work_mem_ = 0;
};

}  // namespace zoq_execution::relational::aggregate
