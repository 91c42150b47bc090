// The leaf operators that turn row inputs into physical operators: TableScan over a RowSource
// (the engine's table sources, or VecSource for rows already in memory) and RowIteratorScan over
// a caller's row iterator.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zoq-execution/physical.h"

namespace zoq_execution::scan {

using batch::Row;
using physical::ExecResult;
using physical::ExecStatus;
using physical::PhysicalOrder;

inline constexpr std::size_t kBatchRows = 1024;

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::span<const std::string> schema() const = 0;
  virtual std::span<const PhysicalOrder> output_ordering() const { return {}; }
  virtual ExecResult<std::optional<Row>> next_row() = 0;
  // At most max_rows rows; an empty vector means the source is exhausted.
  virtual ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) = 0;
  virtual ExecResult<bool> consume_into_aggregate(relational::aggregate::AggregateExecutor& executor) {
    (void)executor;
    return false;
  }
};

// Rows held in memory, handed out from the front.
class VecSource final : public RowSource {
 public:
  VecSource(std::vector<std::string> schema, std::vector<Row> rows)
      : schema_(std::move(schema)), rows_(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())) {}
  std::span<const std::string> schema() const override { return schema_; }
  ExecResult<std::optional<Row>> next_row() override;
  ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) override;

 private:
  std::vector<std::string> schema_;
  std::deque<Row> rows_;
};

class TableScan final : public physical::PhysicalOperator {
 public:
  explicit TableScan(std::unique_ptr<RowSource> source);
  static std::unique_ptr<TableScan> from_rows(std::vector<std::string> columns, std::vector<Row> rows);

  std::span<const std::string> schema() const override { return schema_; }
  std::span<const PhysicalOrder> output_ordering() const override { return ordering_; }
  ExecResult<bool> consume_into_aggregate(relational::aggregate::AggregateExecutor& executor) override;
  ExecStatus open() override;
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override;

 private:
  std::vector<std::string> schema_;
  std::vector<PhysicalOrder> ordering_;
  std::unique_ptr<RowSource> source_;
  bool finished_ = false;
};

// Items are a row or an error; nothing means no items remain.
using RowIterator = std::function<std::optional<ExecResult<Row>>()>;

class RowIteratorScan final : public physical::PhysicalOperator {
 public:
  RowIteratorScan(std::vector<std::string> schema, RowIterator iterator)
      : schema_(std::move(schema)), iterator_(std::move(iterator)) {}
  std::span<const std::string> schema() const override { return schema_; }
  ExecStatus open() override { finished_ = false; return {}; }
  ExecResult<std::optional<batch::Batch>> next() override;
  ExecStatus close() override { finished_ = true; return {}; }

 private:
  std::vector<std::string> schema_;
  RowIterator iterator_;
  bool finished_ = false;
};

}  // namespace zoq_execution::scan
