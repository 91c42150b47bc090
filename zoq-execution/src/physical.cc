#include "zoq-execution/physical.h"

#include <fmt/format.h>

namespace zoq_execution::physical {

const std::string& ExecError::message() const noexcept {
  static const std::string kEmpty;
  const auto* m = std::get_if<std::string>(&v_);
  return m ? *m : kEmpty;
}

std::string ExecError::to_string() const {
  if (const auto* e = sql_error()) return fmt::format("SQL error: {}", e->to_string());
  return fmt::format("execution error: {}", message());
}

ExecError combine_errors(const ExecError& primary, const ExecError& cleanup, std::string_view context) {
  return ExecError::execution(fmt::format("{}; {}: {}", primary.to_string(), context, cleanup.to_string()));
}

ExecResult<OperatorBatchCursor> OperatorBatchCursor::open(PhysicalOperator& op) {
  auto opened = op.open();
  if (opened) return OperatorBatchCursor(op);
  auto closed = op.close();
  if (closed) return std::unexpected(opened.error());
  return exec_fail(fmt::format("{}; operator close after open failure also failed: {}",
                               opened.error().to_string(), closed.error().to_string()));
}

OperatorBatchCursor::~OperatorBatchCursor() {
  if (!finished_) (void)op_->close();
}

ExecResult<std::optional<Batch>> OperatorBatchCursor::next() {
  if (finished_) return std::nullopt;
  auto got = op_->next();
  if (got && *got) return got;
  finished_ = true;
  auto closed = op_->close();
  if (got) {
    if (!closed) return std::unexpected(closed.error());
    return std::nullopt;
  }
  return with_cleanup(std::move(got), closed, "operator close after execution failure also failed");
}

ExecResult<RowsResult> run_to_rows(PhysicalOperator& op) {
  RowsResult out;
  out.columns = copy_columns(op.schema());
  auto cursor = OperatorBatchCursor::open(op);
  if (!cursor) return std::unexpected(cursor.error());
  for (;;) {
    auto b = cursor->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) break;
    for (auto& r : (*b)->rows) out.rows.push_back(std::move(r));
  }
  return out;
}

bool ordering_satisfies(std::span<const PhysicalOrder> provided, std::span<const PhysicalOrder> required) {
  if (provided.size() < required.size()) return false;
  for (std::size_t i = 0; i < required.size(); ++i) {
    const auto& p = provided[i];
    const auto& r = required[i];
    if (p.column != r.column || p.descending != r.descending) return false;
    if (p.nulls_known && r.nulls_first && (!p.nulls_first || *p.nulls_first != *r.nulls_first)) return false;
  }
  return true;
}

}  // namespace zoq_execution::physical
