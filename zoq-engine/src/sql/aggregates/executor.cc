#include "zoq-engine/sql/aggregates/executor.h"

#include <fmt/format.h>

#include "zoq-engine/sql/aggregates/output.h"
#include "zoq-engine/sql/aggregates/sort_fallback.h"

namespace zoq_engine::sql::aggregates::executor {

using zoq_execution::physical::ExecError;
using zoq_execution::physical::exec_fail;

std::vector<GroupingSetStatement> grouping_set_statements(const QueryBlockPlan& plan) {
  std::vector<GroupingSetStatement> out;
  if (plan.grouping_sets.empty()) {
    out.push_back({plan, false});
  } else {
    for (const auto& set : plan.grouping_sets) {
      GroupingSetStatement s{plan, true};
      s.plan.group_by = set;
      s.plan.grouping_sets.clear();
      out.push_back(std::move(s));
    }
  }
  for (auto& s : out) {
    s.plan.order_by.clear();
    s.plan.limit.reset();
    s.plan.offset.reset();
  }
  return out;
}

PhysicalAggregateExecutor::PhysicalAggregateExecutor(std::shared_ptr<const AggregateEngine> engine,
                                                     const QueryBlockPlan& plan, EvaluationScope scope,
                                                     std::vector<std::string> input_columns, std::uint64_t work_mem)
    : engine_(std::move(engine)),
      scope_(std::move(scope)),
      input_columns_(std::move(input_columns)),
      output_columns_(output::projection_columns(plan)),
      output_budget_bytes_(std::max<std::uint64_t>(work_mem / 3, 1)) {
  auto statements = grouping_set_statements(plan);
  const std::uint64_t b = std::max<std::uint64_t>(work_mem / std::max<std::size_t>(statements.size(), 1), 1);
  const std::uint64_t third = std::max<std::uint64_t>(b / 3, 1);
  for (auto& s : statements) {
    if (adaptive::supports_adaptive_grouping(*engine_, s.plan))
      sets_.emplace_back(std::in_place_type<adaptive::AdaptiveAggregateSet>, *engine_, std::move(s.plan),
                         s.grouping_set_member, b, std::span<const std::string>(input_columns_));
    else
      sets_.emplace_back(SortedAggregateSet{std::move(s.plan), zoq_execution::spill::SpillBuffer(third), third,
                                            s.grouping_set_member});
  }
}

ExecStatus PhysicalAggregateExecutor::consume(zoq_execution::batch::Batch batch) {
  for (auto& set : sets_) {
    if (auto* sorted = std::get_if<SortedAggregateSet>(&set)) {
      auto pushed = sorted->input_rows.push(batch);
      if (!pushed) return std::unexpected(pushed.error());
      continue;
    }
    auto& adaptive_set = std::get<adaptive::AdaptiveAggregateSet>(set);
    for (const auto& row : batch.rows)
      if (auto st = adaptive_set.observe_row(*engine_, scope_, row); !st) return std::unexpected(ExecError::sql(st.error()));
  }
  return {};
}

bool PhysicalAggregateExecutor::supports_projected_rows() const {
  // Slot reads see only the table's columns; a block that can read an enclosing query's row
  // keeps the row path, whose lookups fall through to those rows.
  if (scope_.outer) return false;
  for (const auto& set : sets_) {
    const auto* a = std::get_if<adaptive::AdaptiveAggregateSet>(&set);
    if (!a || !a->plan().subqueries.empty()) return false;
  }
  return true;
}

ExecStatus PhysicalAggregateExecutor::consume_projected_row(const zoq_sql::expr::RowLookup& row) {
  for (auto& set : sets_) {
    auto* a = std::get_if<adaptive::AdaptiveAggregateSet>(&set);
    if (!a) return exec_fail("sort aggregate cannot consume a projected row");
    // A row held as a row map has no slots to read: it takes the row path.
    const auto* map = row.result_row();
    auto st = map ? a->observe_row(*engine_, scope_, *map) : a->observe_projected_row(*engine_, scope_, row);
    if (!st) return std::unexpected(ExecError::sql(st.error()));
  }
  return {};
}

ExecResult<zoq_execution::spill::SpillBuffer> PhysicalAggregateExecutor::finish() {
  zoq_execution::spill::SpillBuffer combined(output_budget_bytes_);
  std::uint64_t total = 0;
  auto sets = std::move(sets_);
  sets_.clear();
  for (auto& set : sets) {
    auto produced =
        std::holds_alternative<SortedAggregateSet>(set)
            ? [&] {
                auto& sorted = std::get<SortedAggregateSet>(set);
                return sort_fallback::aggregate_sorted_input(*engine_, sorted.plan, std::move(sorted.input_rows),
                                                             input_columns_, output_columns_, scope_,
                                                             sorted.sort_budget_bytes, sorted.grouping_set_member);
              }()
            : std::get<adaptive::AdaptiveAggregateSet>(set).finish(*engine_, scope_, output_columns_);
    if (!produced) return std::unexpected(ExecError::sql(produced.error()));
    auto& [buffer, rows] = *produced;
    if (total + rows < total) return exec_fail("aggregate output row count overflow");
    total += rows;
    auto drain = buffer.drain();
    if (!drain) return std::unexpected(drain.error());
    std::uint64_t copied = 0;
    for (;;) {
      auto batch = drain->next();
      if (!batch) return std::unexpected(batch.error());
      if (!*batch) break;
      if (copied + (*batch)->rows.size() < copied) return exec_fail("aggregate copied row count overflow");
      copied += (*batch)->rows.size();
      if (auto st = combined.push(std::move(**batch)); !st) return std::unexpected(st.error());
    }
    if (copied != rows) return exec_fail(fmt::format("aggregate spill drain returned {} rows, expected {}", copied, rows));
  }
  if (combined.total_rows() != total)
    return exec_fail(fmt::format("aggregate output retained {} rows, expected {}", combined.total_rows(), total));
  return combined;
}

}  // namespace zoq_engine::sql::aggregates::executor
