#include "zoq-engine/sql/window/executor.h"

#include <fmt/format.h>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-engine/sql/aggregates/finalize.h"
#include "zoq-engine/sql/aggregates/scalar_evaluator.h"
#include "zoq-engine/sql/aggregates/sort_fallback.h"
#include "zoq-execution/external_sort.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_engine::sql::window {

namespace spill = zoq_execution::spill;
using aggregates::accumulator::AggregateAccumulator;
using aggregates::accumulator::AggregateStatePlan;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::to_debug_string;
using zoq_execution::physical::exec_fail;
using zoq_execution::physical::ExecError;
using zoq_sql::ast::expressions::FrameMode;
using zoq_sql::ast::expressions::NullsOrder;

namespace {

constexpr std::size_t kBatchRows = 1024;

bool is_window_aggregate(std::string_view n) {
  return n == "sum" || n == "avg" || n == "min" || n == "max" || n == "count";
}

SQLError mismatch(std::string text) { return SQLError::type_mismatch(std::move(text)); }

AggregateAccumulator fresh_accumulator(std::string_view name, std::uint64_t budget) {
  auto acc = AggregateAccumulator::with_budget(budget);
  acc.state_plan = aggregates::accumulator::builtin_plan(name);
  return acc;
}

// How an aggregate window call's value is kept up.
enum class AggregateMode { WholePartition, RunningRows, RunningPeers, Framed };

}  // namespace

SQLResult<Value> window_aggregate_argument(std::string_view lower_name, const std::vector<ScalarExpr>& args,
                                           const Row& row, const AggregateEngine& engine, const EvaluationScope& scope) {
  if (args.empty() || (lower_name == "count" && args.size() == 1 && std::holds_alternative<ScalarExpr::Star>(args[0].node)))
    return Value::integer(1);
  return zoq_execution::scalar::eval_scalar(args[0], aggregates::eval_context(engine, scope, row));
}

SQLResult<void> emit_window_partition(const WindowSlot& slot, spill::IndexedSpill& store, spill::SpillBuffer& output,
                                      const std::vector<std::string>& output_columns, const AggregateEngine& engine,
                                      const EvaluationScope& scope) {
  const std::int64_t n = static_cast<std::int64_t>(store.rows());
  if (n == 0) return {};
  const std::string name = aggregates::ascii_lower(slot.function_name);
  PartitionRows rows(store, slot.order_by, engine, scope);
  auto first = rows.row(0);
  if (!first) return std::unexpected(first.error());
  const auto first_ctx = aggregates::eval_context(engine, scope, *first);

  std::int64_t offset = 1;
  Value default_value;
  std::int64_t buckets = 1;
  if (name == "lag" || name == "lead") {
    if (slot.args.empty()) return std::unexpected(SQLError::bad_arity(name, ">=1", 0));
    if (slot.args.size() >= 2) {
      auto v = zoq_execution::scalar::eval_scalar(slot.args[1], first_ctx);
      if (!v) return std::unexpected(v.error());
      if (v->kind() != ValueKind::Int)
        return std::unexpected(mismatch(fmt::format("lag/lead offset must be integer, got {}", to_debug_string(*v))));
      offset = v->as_int();
    }
    if (slot.args.size() >= 3) {
      auto v = zoq_execution::scalar::eval_scalar(slot.args[2], first_ctx);
      if (!v) return std::unexpected(v.error());
      default_value = std::move(*v);
    }
  } else if (name == "ntile") {
    if (slot.args.empty()) return std::unexpected(SQLError::bad_arity("ntile", "1", 0));
    auto v = zoq_execution::scalar::eval_scalar(slot.args[0], first_ctx);
    if (!v) return std::unexpected(v.error());
    if (v->kind() != ValueKind::Int || v->as_int() < 1)
      return std::unexpected(
          mismatch(fmt::format("ntile bucket count must be positive integer, got {}", to_debug_string(*v))));
    buckets = v->as_int();
  } else if (!is_window_aggregate(name) && name != "row_number" && name != "rank" && name != "dense_rank") {
    return std::unexpected(SQLError::unknown_function(fmt::format("window function `{}` is not supported", name)));
  }

  // The frame PostgreSQL gives a call without a frame clause: the whole partition without
  // ORDER BY, else from the partition start through the current row's last peer.
  std::optional<zoq_execution::scalar::ScalarWindowFrame> frame = slot.frame;
  if (!frame && !slot.order_by.empty())
    frame = zoq_execution::scalar::ScalarWindowFrame{FrameMode::Range, ScalarFrameBound::UnboundedPreceding{},
                                                     ScalarFrameBound::CurrentRow{}};
  const std::uint64_t acc_budget = std::max<std::uint64_t>(output.budget(), 1);
  AggregateMode mode = AggregateMode::Framed;
  std::optional<Value> cached;
  std::optional<AggregateAccumulator> running;
  std::int64_t running_until = -1;  // the last row the running accumulator has seen
  if (is_window_aggregate(name)) {
    const bool from_start = frame && std::holds_alternative<ScalarFrameBound::UnboundedPreceding>(frame->start.node);
    const bool to_current = frame && std::holds_alternative<ScalarFrameBound::CurrentRow>(frame->end.node);
    if (!frame) {
      mode = AggregateMode::WholePartition;
      auto acc = fresh_accumulator(name, acc_budget);
      for (std::int64_t i = 0; i < n; ++i) {
        auto r = rows.row(i);
        if (!r) return std::unexpected(r.error());
        auto v = window_aggregate_argument(name, slot.args, *r, engine, scope);
        if (!v) return std::unexpected(v.error());
        if (auto st = acc.observe(*v); !st) return st;
      }
      auto v = aggregates::finalize::aggregate_value_with_args(name, acc, {});
      if (!v) return std::unexpected(v.error());
      cached = std::move(*v);
    } else if (from_start && to_current && frame->mode == FrameMode::Rows) {
      mode = AggregateMode::RunningRows;
      running = fresh_accumulator(name, acc_budget);
    } else if (from_start && to_current) {
      mode = AggregateMode::RunningPeers;
      running = fresh_accumulator(name, acc_budget);
    }
  }

  std::vector<Row> pending;
  pending.reserve(kBatchRows);
  std::optional<std::vector<Value>> previous_key;
  std::int64_t rank = 0, dense_rank = 0;
  auto observe_row = [&](AggregateAccumulator& acc, const Row& r) -> SQLResult<void> {
    auto v = window_aggregate_argument(name, slot.args, r, engine, scope);
    if (!v) return std::unexpected(v.error());
    return acc.observe(*v);
  };

  for (std::int64_t i = 0; i < n; ++i) {
    auto row = rows.row(i);
    if (!row) return std::unexpected(row.error());
    auto key = evaluate_order_key(slot.order_by, *row, engine, scope);
    if (!key) return std::unexpected(key.error());
    const bool peer = previous_key && keys_equal(*previous_key, *key);
    Value value;
    if (name == "row_number") {
      value = Value::integer(i + 1);
    } else if (name == "rank") {
      if (!peer) rank = i + 1;
      value = Value::integer(rank);
    } else if (name == "dense_rank") {
      if (!peer) {
        if (dense_rank == INT64_MAX) return std::unexpected(mismatch("dense_rank result overflow"));
        ++dense_rank;
      }
      value = Value::integer(dense_rank);
    } else if (name == "ntile") {
      const std::int64_t q = n / buckets, r = n % buckets;
      std::int64_t bucket;
      if (buckets > n) {
        bucket = i + 1;
      } else if (i < r * (q + 1)) {
        bucket = i / (q + 1) + 1;
      } else {
        bucket = r + (i - r * (q + 1)) / q + 1;
      }
      value = Value::integer(bucket);
    } else if (name == "lag" || name == "lead") {
      __int128 t = name == "lag" ? __int128{i} - offset : __int128{i} + offset;
      if (t >= 0 && t < n) {
        auto target = rows.row(static_cast<std::int64_t>(t));
        if (!target) return std::unexpected(target.error());
        auto v = zoq_execution::scalar::eval_scalar(slot.args[0], aggregates::eval_context(engine, scope, *target));
        if (!v) return std::unexpected(v.error());
        value = std::move(*v);
      } else {
        value = default_value;
      }
    } else if (mode == AggregateMode::WholePartition) {
      value = *cached;
    } else if (mode == AggregateMode::RunningRows || mode == AggregateMode::RunningPeers) {
      if (i > running_until) {
        std::int64_t until = i;
        if (mode == AggregateMode::RunningPeers) {
          auto end = rows.peer_end(i);
          if (!end) return std::unexpected(end.error());
          until = *end;
        }
        for (std::int64_t j = i; j <= until; ++j) {
          auto r = j == i ? SQLResult<Row>(*row) : rows.row(j);
          if (!r) return std::unexpected(r.error());
          if (auto st = observe_row(*running, *r); !st) return st;
        }
        running_until = until;
        auto v = aggregates::finalize::aggregate_value_with_args(name, *running, {});
        if (!v) return std::unexpected(v.error());
        cached = std::move(*v);
      }
      value = *cached;
    } else {
      auto start = resolve_spilled_frame_bound(rows, i, frame->mode, frame->start, true);
      if (!start) return std::unexpected(start.error());
      auto end = resolve_spilled_frame_bound(rows, i, frame->mode, frame->end, false);
      if (!end) return std::unexpected(end.error());
      auto acc = fresh_accumulator(name, acc_budget);
      if (!(*end < *start || *end < 0 || *start >= n)) {
        const auto lo = static_cast<std::int64_t>(std::max<__int128>(*start, 0));
        const auto hi = static_cast<std::int64_t>(std::min<__int128>(*end, n - 1));
        for (std::int64_t j = lo; j <= hi; ++j) {
          auto r = rows.row(j);
          if (!r) return std::unexpected(r.error());
          if (auto st = observe_row(acc, *r); !st) return st;
        }
      }
      auto v = aggregates::finalize::aggregate_value_with_args(name, acc, {});
      if (!v) return std::unexpected(v.error());
      value = std::move(*v);
    }
    previous_key = std::move(*key);
    Row out = std::move(*row);
    out.insert_or_assign(slot.column_name, std::move(value));
    pending.push_back(std::move(out));
    if (pending.size() == kBatchRows) {
      auto pushed = output.push(zoq_execution::batch::Batch{{output_columns}, std::move(pending)});
      if (!pushed) return std::unexpected(aggregates::to_sql_error(pushed.error()));
      pending = {};
      pending.reserve(kBatchRows);
    }
  }
  if (!pending.empty()) {
    auto pushed = output.push(zoq_execution::batch::Batch{{output_columns}, std::move(pending)});
    if (!pushed) return std::unexpected(aggregates::to_sql_error(pushed.error()));
  }
  return {};
}

std::uint64_t window_input_budget(std::uint64_t work_mem) { return std::max<std::uint64_t>(work_mem / 3, 1); }

PhysicalWindowExecutor::PhysicalWindowExecutor(std::shared_ptr<const AggregateEngine> engine, PreparedWindowPlan plan,
                                               std::vector<std::string> input_columns, EvaluationScope scope,
                                               std::uint64_t work_mem, std::uint64_t input_budget)
    : engine_(std::move(engine)),
      plan_(std::move(plan)),
      input_columns_(std::move(input_columns)),
      input_(spill::SpillBuffer(std::max<std::uint64_t>(input_budget, 1))),
      scope_(std::move(scope)),
      work_mem_(work_mem) {}

ExecStatus PhysicalWindowExecutor::consume(zoq_execution::batch::Batch batch) {
  if (!input_) return exec_fail("window executor already finalized");
  auto pushed = input_->push(std::move(batch));
  if (!pushed) return std::unexpected(pushed.error());
  return {};
}

ExecResult<spill::SpillBuffer> PhysicalWindowExecutor::finish() {
  if (!input_) return exec_fail("window executor already finalized");
  spill::SpillBuffer current = std::move(*input_);
  input_.reset();
  std::vector<std::string> columns = input_columns_;
  const std::uint64_t third = std::max<std::uint64_t>(work_mem_ / 3, 1);
  for (const auto& slot : plan_.slots) {
    std::vector<zoq_execution::relational::sort::SortKey> keys;
    for (const auto& p : slot.partition_by) keys.push_back(aggregates::scalar_sort_key(p, false, std::nullopt));
    for (const auto& o : slot.order_by) {
      std::optional<bool> nulls_first;
      if (o.nulls) nulls_first = *o.nulls == NullsOrder::First;
      keys.push_back(aggregates::scalar_sort_key(o.expr, o.descending, nulls_first));
    }
    auto scan = std::make_unique<zoq_execution::spill_scan::SpillScan>(zoq_execution::batch::RowSchema{columns},
                                                                       std::move(current));
    zoq_execution::external_sort::ExternalSort sort(
        std::move(scan), std::move(keys), std::make_shared<aggregates::ScopedScalarEvaluator>(*engine_, scope_),
        std::nullopt, third);
    if (auto st = sort.open(); !st) return std::unexpected(st.error());
    std::vector<std::string> out_columns = columns;
    if (std::find(out_columns.begin(), out_columns.end(), slot.column_name) == out_columns.end())
      out_columns.push_back(slot.column_name);
    spill::SpillBuffer output(third);
    auto work = [&]() -> SQLResult<void> {
      auto store = spill::IndexedSpill::create();
      if (!store) return std::unexpected(aggregates::to_sql_error(store.error()));
      std::optional<std::vector<Value>> previous;
      for (;;) {
        auto batch = sort.next();
        if (!batch) return std::unexpected(aggregates::to_sql_error(batch.error()));
        if (!*batch) break;
        for (const auto& row : (*batch)->rows) {
          std::vector<Value> key;
          auto ctx = aggregates::eval_context(*engine_, scope_, row);
          for (const auto& p : slot.partition_by) {
            auto v = zoq_execution::scalar::eval_scalar(p, ctx);
            if (!v) return std::unexpected(v.error());
            key.push_back(std::move(*v));
          }
          if (previous && !keys_equal(*previous, key)) {
            if (auto st = emit_window_partition(slot, *store, output, out_columns, *engine_, scope_); !st) return st;
            store = spill::IndexedSpill::create();
            if (!store) return std::unexpected(aggregates::to_sql_error(store.error()));
          }
          previous = std::move(key);
          if (auto st = store->push(row); !st) return std::unexpected(aggregates::to_sql_error(st.error()));
        }
      }
      if (store->rows() > 0) return emit_window_partition(slot, *store, output, out_columns, *engine_, scope_);
      return {};
    };
    auto worked = work();
    auto closed = sort.close();
    SQLResult<void> close_result;
    if (!closed) close_result = std::unexpected(aggregates::to_sql_error(closed.error()));
    if (auto st = aggregates::sort_fallback::combine_execution_and_close(std::move(worked), std::move(close_result),
                                                                        "window sort");
        !st)
      return std::unexpected(ExecError::sql(st.error()));
    current = std::move(output);
    columns = std::move(out_columns);
  }
  return current;
}

}  // namespace zoq_engine::sql::window
