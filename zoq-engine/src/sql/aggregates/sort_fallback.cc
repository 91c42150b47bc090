#include "zoq-engine/sql/aggregates/sort_fallback.h"

#include <fmt/format.h>

#include "zoq-engine/sql/aggregates/analysis.h"
#include "zoq-engine/sql/aggregates/output.h"
#include "zoq-engine/sql/aggregates/rewrite.h"
#include "zoq-engine/sql/aggregates/scalar_evaluator.h"
#include "zoq-execution/external_sort.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_engine::sql::aggregates::sort_fallback {

namespace spill = zoq_execution::spill;
using zoq_execution::scalar::eval_scalar;

SQLResult<void> combine_execution_and_close(SQLResult<void> work, SQLResult<void> close, std::string_view label) {
  if (work && close) return {};
  if (!work && close) return work;
  if (work) return close;
  return std::unexpected(SQLError::internal(fmt::format("{}; closing {} after failure also failed: {}",
                                                        work.error().to_string(), label, close.error().to_string())));
}

SQLResult<std::pair<spill::SpillBuffer, std::uint64_t>> aggregate_sorted_input(
    const AggregateEngine& engine, const QueryBlockPlan& plan, spill::SpillBuffer input,
    std::span<const std::string> input_columns, std::span<const std::string> labels, const EvaluationScope& scope,
    std::uint64_t sort_budget_bytes, bool grouping_set_member) {
  std::vector<zoq_execution::relational::sort::SortKey> keys;
  for (const auto& g : plan.group_by) keys.push_back(scalar_sort_key(g, false, true));
  auto scan = std::make_unique<zoq_execution::spill_scan::SpillScan>(
      zoq_execution::batch::RowSchema{{input_columns.begin(), input_columns.end()}}, std::move(input));
  auto evaluator = std::make_shared<ScopedScalarEvaluator>(engine, scope);
  zoq_execution::external_sort::ExternalSort sort(std::move(scan), std::move(keys), evaluator, std::nullopt,
                                                  sort_budget_bytes);
  if (auto st = sort.open(); !st) return std::unexpected(to_sql_error(st.error()));

  const auto calls = analysis::block_aggregate_calls(engine, plan);
  const std::uint64_t acc_budget = std::max<std::uint64_t>(sort_budget_bytes / std::max<std::size_t>(calls.size(), 1), 1);
  spill::SpillBuffer out(sort_budget_bytes);
  std::vector<zoq_execution::batch::Row> pending;
  std::uint64_t rows_out = 0;
  std::optional<std::vector<Value>> current_key;
  std::vector<accumulator::AggregateAccumulator> accs;

  auto finish_current = [&]() -> SQLResult<void> {
    auto row = output::finish_group(engine, plan, std::move(accs), *current_key, scope, grouping_set_member);
    accs.clear();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    ++rows_out;
    return output::push_output_row(out, labels, pending, std::move(**row));
  };

  auto work = [&]() -> SQLResult<void> {
    for (;;) {
      auto batch = sort.next();
      if (!batch) return std::unexpected(to_sql_error(batch.error()));
      if (!*batch) break;
      for (const auto& row : (*batch)->rows) {
        auto ctx = eval_context(engine, scope, row);
        std::vector<Value> key;
        key.reserve(plan.group_by.size());
        for (const auto& g : plan.group_by) {
          auto v = eval_scalar(g, ctx);
          if (!v) return std::unexpected(v.error());
          key.push_back(std::move(*v));
        }
        if (!current_key || *current_key != key) {
          if (current_key)
            if (auto st = finish_current(); !st) return st;
          auto fresh = rewrite::new_aggregate_accumulators_with_budget(engine, calls, acc_budget);
          if (!fresh) return std::unexpected(fresh.error());
          accs = std::move(*fresh);
          current_key = std::move(key);
        }
        for (std::size_t i = 0; i < calls.size(); ++i)
          if (auto st = rewrite::observe_target(accs[i], *calls[i], ctx); !st) return st;
      }
    }
    if (current_key) {
      if (auto st = finish_current(); !st) return st;
    } else if (plan.group_by.empty()) {
      auto fresh = rewrite::new_aggregate_accumulators_with_budget(engine, calls, acc_budget);
      if (!fresh) return std::unexpected(fresh.error());
      accs = std::move(*fresh);
      current_key.emplace();
      if (auto st = finish_current(); !st) return st;
    }
    return output::flush_output_rows(out, labels, pending);
  };
  auto worked = work();
  auto closed = sort.close();
  SQLResult<void> close_result;
  if (!closed) close_result = std::unexpected(to_sql_error(closed.error()));
  if (auto st = combine_execution_and_close(std::move(worked), std::move(close_result), "aggregate sort"); !st)
    return std::unexpected(st.error());
  return std::pair<spill::SpillBuffer, std::uint64_t>{std::move(out), rows_out};
}

}  // namespace zoq_engine::sql::aggregates::sort_fallback
