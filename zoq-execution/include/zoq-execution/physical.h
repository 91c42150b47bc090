// The physical operator interface of the execution layer: the error value every operation
// returns, the output ordering an operator may promise, the open/next/close contract, and the
// cursor that guarantees a driven operator is closed exactly once.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-execution/batch.h"
#include "zoq-sql/error.h"

namespace zoq_execution::relational::aggregate {
// Fed projected rows by operators that can drive it directly (defined with hash aggregation).
class AggregateExecutor;
}  // namespace zoq_execution::relational::aggregate

namespace zoq_execution::physical {

using batch::Batch;
using batch::Row;
using zoq_sql::error::SQLError;

// The error of every execution operation: an SQL error raised by the SQL layers (an expression
// evaluation, say) or an execution failure described by a message.
class ExecError {
 public:
  enum class Kind { Sql, Execution };

  static ExecError sql(SQLError e) { return ExecError(std::move(e)); }
  static ExecError execution(std::string message) { return ExecError(std::move(message)); }

  Kind kind() const noexcept { return v_.index() == 0 ? Kind::Sql : Kind::Execution; }
  // The carried SQL error, or null for an execution error.
  const SQLError* sql_error() const noexcept { return std::get_if<SQLError>(&v_); }
  // The execution message; empty for an SQL error.
  const std::string& message() const noexcept;

  // "SQL error: {}" or "execution error: {}".
  std::string to_string() const;

  friend bool operator==(const ExecError&, const ExecError&) = default;

 private:
  explicit ExecError(SQLError e) : v_(std::move(e)) {}
  explicit ExecError(std::string m) : v_(std::move(m)) {}
  std::variant<SQLError, std::string> v_;
};

template <class T>
using ExecResult = std::expected<T, ExecError>;
using ExecStatus = std::expected<void, ExecError>;

inline std::unexpected<ExecError> exec_fail(std::string message) {
  return std::unexpected(ExecError::execution(std::move(message)));
}

// One element of the order an operator guarantees for its output.
struct PhysicalOrder {
  std::string column;
  bool descending = false;
  // True when the position of NULLs is part of the promise.
  bool nulls_known = false;
  std::optional<bool> nulls_first;
  bool operator==(const PhysicalOrder&) const = default;
};

// Every operator implements this. Call order: schema/output_ordering at any time; open once,
// next until the end or an error, close once; an operator may be opened again after close.
class PhysicalOperator {
 public:
  virtual ~PhysicalOperator() = default;
  virtual std::span<const std::string> schema() const = 0;
  virtual std::span<const PhysicalOrder> output_ordering() const { return {}; }
  // Feeds the remaining input straight into the executor and answers true, or declines.
  virtual ExecResult<bool> consume_into_aggregate(relational::aggregate::AggregateExecutor& executor) {
    (void)executor;
    return false;
  }
  virtual ExecStatus open() = 0;
  // A batch, or nothing at the end of the data.
  virtual ExecResult<std::optional<Batch>> next() = 0;
  virtual ExecStatus close() = 0;
};

using OperatorPtr = std::unique_ptr<PhysicalOperator>;

// Drives one borrowed operator; closes it after the end, after an error, after a failed open,
// or when destroyed unfinished (that close's error is discarded).
class OperatorBatchCursor {
 public:
  static ExecResult<OperatorBatchCursor> open(PhysicalOperator& op);
  OperatorBatchCursor(OperatorBatchCursor&& o) noexcept : op_(o.op_), finished_(o.finished_) { o.finished_ = true; }
  OperatorBatchCursor& operator=(OperatorBatchCursor&&) = delete;
  OperatorBatchCursor(const OperatorBatchCursor&) = delete;
  ~OperatorBatchCursor();

  ExecResult<std::optional<Batch>> next();
  bool finished() const { return finished_; }

 private:
  explicit OperatorBatchCursor(PhysicalOperator& op) : op_(&op) {}
  PhysicalOperator* op_;
  bool finished_ = false;
};

struct RowsResult {
  std::vector<std::string> columns;
  std::vector<Row> rows;
};

// Opens, drains and closes the operator, keeping every row in memory.
ExecResult<RowsResult> run_to_rows(PhysicalOperator& op);

// Whether output ordered by `provided` is also ordered as `required` asks.
bool ordering_satisfies(std::span<const PhysicalOrder> provided, std::span<const PhysicalOrder> required);

// Combines a step's result with the clean-up that followed it; when both failed, one execution
// error "{primary}; {context}: {cleanup}" keeps both texts.
ExecError combine_errors(const ExecError& primary, const ExecError& cleanup, std::string_view context);

template <class T>
ExecResult<T> with_cleanup(ExecResult<T> primary, const ExecStatus& cleanup, std::string_view context) {
  if (primary && cleanup) return primary;
  if (primary) return std::unexpected(cleanup.error());
  if (cleanup) return primary;
  return std::unexpected(combine_errors(primary.error(), cleanup.error(), context));
}

// Mutable state of a run is often a vector of columns copied into every batch.
inline std::vector<std::string> copy_columns(std::span<const std::string> s) { return {s.begin(), s.end()}; }

}  // namespace zoq_execution::physical
