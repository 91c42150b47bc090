// PhysicalWindowExecutor: computes the window slots of one block for the Window operator. For
// each slot the rows are sorted by its partition and ORDER BY keys, every partition goes to an
// indexed spill on disk, and the slot's function is evaluated over it row by row.
#pragma once

#include <memory>
#include <optional>

#include "zoq-engine/sql/window/frames.h"
#include "zoq-execution/relational/window.h"

namespace zoq_engine::sql::window {

using zoq_execution::physical::ExecResult;
using zoq_execution::physical::ExecStatus;

// The share of work_mem the block pipeline gives the window executor's input buffer:
// max(work_mem / 3, 1) bytes.
std::uint64_t window_input_budget(std::uint64_t work_mem);

// Memory: the input buffer holds `input_budget` bytes before it spills; each slot's sort and
// output buffer get a third of `work_mem` each.
class PhysicalWindowExecutor final : public zoq_execution::relational::window::WindowExecutor {
 public:
  PhysicalWindowExecutor(std::shared_ptr<const AggregateEngine> engine, PreparedWindowPlan plan,
                         std::vector<std::string> input_columns, EvaluationScope scope, std::uint64_t work_mem,
                         std::uint64_t input_budget);

  ExecStatus consume(zoq_execution::batch::Batch batch) override;
  ExecResult<zoq_execution::spill::SpillBuffer> finish() override;

  const PreparedWindowPlan& plan() const { return plan_; }
  // The input buffer's budget in bytes; 0 once `finish` has taken the input.
  std::uint64_t input_budget() const { return input_ ? input_->budget() : 0; }

 private:
  std::shared_ptr<const AggregateEngine> engine_;
  PreparedWindowPlan plan_;
  std::vector<std::string> input_columns_;
  std::optional<zoq_execution::spill::SpillBuffer> input_;
  EvaluationScope scope_;
  std::uint64_t work_mem_;
};

// One slot over one partition: every row, with the slot's column set, to the output.
SQLResult<void> emit_window_partition(const WindowSlot& slot, zoq_execution::spill::IndexedSpill& store,
                                      zoq_execution::spill::SpillBuffer& output,
                                      const std::vector<std::string>& output_columns, const AggregateEngine& engine,
                                      const EvaluationScope& scope);

// The value an aggregate window function observes for one row.
SQLResult<Value> window_aggregate_argument(std::string_view lower_name, const std::vector<ScalarExpr>& args,
                                           const Row& row, const AggregateEngine& engine, const EvaluationScope& scope);

}  // namespace zoq_engine::sql::window
