#include "zoq-execution/scan.h"

namespace zoq_execution::scan {

using batch::Batch;

ExecResult<std::optional<Row>> VecSource::next_row() {
  if (rows_.empty()) return std::nullopt;
  Row r = std::move(rows_.front());
  rows_.pop_front();
  return r;
}

ExecResult<std::vector<Row>> VecSource::next_batch(std::size_t max_rows) {
  std::vector<Row> out;
  const std::size_t n = std::min(max_rows, rows_.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(std::move(rows_.front()));
    rows_.pop_front();
  }
  return out;
}

TableScan::TableScan(std::unique_ptr<RowSource> source)
    : schema_(physical::copy_columns(source->schema())),
      ordering_(source->output_ordering().begin(), source->output_ordering().end()),
      source_(std::move(source)) {}

std::unique_ptr<TableScan> TableScan::from_rows(std::vector<std::string> columns, std::vector<Row> rows) {
  auto cols = columns;
  return std::make_unique<TableScan>(std::make_unique<VecSource>(std::move(cols), std::move(rows)));
}

ExecResult<bool> TableScan::consume_into_aggregate(relational::aggregate::AggregateExecutor& executor) {
  if (!source_) return false;
  return source_->consume_into_aggregate(executor);
}

ExecStatus TableScan::open() {
  finished_ = false;
  return {};
}

ExecResult<std::optional<Batch>> TableScan::next() {
  if (finished_ || !source_) return std::nullopt;
  auto rows = source_->next_batch(kBatchRows);
  if (!rows) return std::unexpected(rows.error());
  if (rows->empty()) {
    finished_ = true;
    return std::nullopt;
  }
  return Batch{{schema_}, std::move(*rows)};
}

ExecStatus TableScan::close() {
  source_.reset();
  finished_ = true;
  return {};
}

ExecResult<std::optional<Batch>> RowIteratorScan::next() {
  if (finished_) return std::nullopt;
  std::vector<Row> rows;
  rows.reserve(kBatchRows);
  while (rows.size() < kBatchRows) {
    auto item = iterator_();
    if (!item) {
      finished_ = true;
      if (rows.empty()) return std::nullopt;
      break;
    }
    if (!*item) return std::unexpected(item->error());
    rows.push_back(std::move(**item));
  }
  return Batch{{schema_}, std::move(rows)};
}

}  // namespace zoq_execution::scan
