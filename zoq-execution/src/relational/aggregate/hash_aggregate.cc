#include "zoq-execution/relational/aggregate/hash_aggregate.h"

#include <algorithm>

#include "zoq-execution/external_sort.h"
#include "zoq-execution/relational/aggregate/adaptive.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_execution::relational::aggregate {

using physical::exec_fail;

std::unique_ptr<HashAggregate> HashAggregate::new_with_work_mem(physical::OperatorPtr input,
                                                                std::vector<GroupByColumn> group_by,
                                                                std::vector<AggregateSpec> aggregates,
                                                                std::vector<evaluator::SQLParam> params,
                                                                std::uint64_t work_mem) {
  std::unique_ptr<HashAggregate> h(new HashAggregate());
  for (const auto& g : group_by) h->schema_.push_back(g.output_name);
  for (const auto& a : aggregates) h->schema_.push_back(a.output_name);
  h->group_by_ = std::move(group_by);
  h->aggregates_ = std::move(aggregates);
  h->params_ = std::move(params);
  h->input_ = std::move(input);
  h->work_mem_ = work_mem;
  return h;
}

std::unique_ptr<HashAggregate> HashAggregate::with_executor(physical::OperatorPtr input, std::vector<std::string> schema,
                                                            std::unique_ptr<AggregateExecutor> executor) {
  std::unique_ptr<HashAggregate> h(new HashAggregate());
  h->schema_ = std::move(schema);
  h->input_ = std::move(input);
  h->executor_ = std::move(executor);
  return h;
}

ExecResult<spill::SpillBuffer> HashAggregate::run_executor() {
  bool delivered = false;
  if (executor_->supports_projected_rows()) {
    auto r = input_->consume_into_aggregate(*executor_);
    if (!r) return std::unexpected(r.error());
    delivered = *r;
  }
  while (!delivered) {
    auto b = input_->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) break;
    if (auto r = executor_->consume(std::move(**b)); !r) return std::unexpected(r.error());
  }
  return executor_->finish();
}

ExecResult<spill::SpillBuffer> HashAggregate::run_adaptive() {
  adaptive::AdaptiveBuiltinAggregate agg(group_by_, aggregates_, params_, schema_, work_mem_);
  for (;;) {
    auto b = input_->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) break;
    if (auto r = agg.consume(**b); !r) return std::unexpected(r.error());
  }
  return agg.finish();
}

namespace sort_fallback {

ExecStatus finish_group(std::optional<fold::GroupState>& current, std::span<const GroupByColumn> group_by,
                        std::span<const AggregateSpec> aggregates, std::span<const std::string> schema,
                        spill::SpillBuffer& output, std::vector<Row>& pending) {
  if (!current) return exec_fail("active aggregate group has no state");
  auto group = std::move(*current);
  current.reset();
  auto row = fold::finalise_builtin_group(std::move(group), group_by, aggregates);
  if (!row) return std::unexpected(row.error());
  return adaptive::push_finished(output, schema, pending, std::move(*row));
}

}  // namespace sort_fallback

ExecResult<spill::SpillBuffer> HashAggregate::run_sort_fallback() {
  const std::uint64_t B = std::max<std::uint64_t>(work_mem_ / 3, 1);
  const std::uint64_t D = std::max<std::uint64_t>(B / std::max<std::uint64_t>(aggregates_.size(), 1), 1);
  spill::SpillBuffer input_buffer(B);
  for (;;) {
    auto b = input_->next();
    if (!b) return std::unexpected(b.error());
    if (!*b) break;
    if (auto r = input_buffer.push(std::move(**b)); !r) return std::unexpected(r.error());
  }
  auto scan = std::make_unique<spill_scan::SpillScan>(batch::RowSchema{physical::copy_columns(input_->schema())},
                                                      std::move(input_buffer));
  std::vector<sort::SortKey> keys;
  for (const auto& g : group_by_) keys.push_back(sort::SortKey{g.expr, false, {}});
  external_sort::ExternalSort sorted(std::move(scan), std::move(keys), evaluator::DefaultExpressionEvaluator::shared(params_),
                                     std::nullopt, B);
  if (auto r = sorted.open(); !r) return std::unexpected(r.error());

  spill::SpillBuffer output(B);
  std::vector<Row> pending;
  pending.reserve(adaptive::kAggregateBatchRows);
  std::optional<std::vector<Value>> current_key;
  std::optional<fold::GroupState> current;
  auto loop = [&]() -> ExecStatus {
    for (;;) {
      auto b = sorted.next();
      if (!b) return std::unexpected(b.error());
      if (!*b) return {};
      for (const auto& row : (*b)->rows) {
        std::vector<Value> key;
        key.reserve(group_by_.size());
        for (const auto& g : group_by_) {
          auto v = evaluator::evaluate_on_row(g.expr, row, params_);
          if (!v) return std::unexpected(v.error());
          key.push_back(std::move(*v));
        }
        bool same = current_key && current_key->size() == key.size();
        for (std::size_t i = 0; same && i < key.size(); ++i) same = (*current_key)[i].eq(key[i]);
        if (same) {
          if (!current) return exec_fail("aggregate group state was not initialized");
        } else {
          if (current_key) {
            if (auto r = sort_fallback::finish_group(current, group_by_, aggregates_, schema_, output, pending); !r)
              return r;
            current_key.reset();
          }
          current_key = key;
          current = fold::GroupState::fresh(std::move(key), aggregates_, D);
        }
        for (std::size_t i = 0; i < aggregates_.size(); ++i)
          if (auto r = fold::fold_into(current->folds[i], aggregates_[i], row, params_); !r) return r;
      }
    }
  };
  auto looped = loop();
  auto closed = sorted.close();
  if (auto r = physical::with_cleanup<void>(std::move(looped), closed, "close aggregate sort"); !r)
    return std::unexpected(r.error());
  if (current)
    if (auto r = sort_fallback::finish_group(current, group_by_, aggregates_, schema_, output, pending); !r)
      return std::unexpected(r.error());
  if (!pending.empty())
    if (auto r = output.push(batch::Batch{{schema_}, std::move(pending)}); !r) return std::unexpected(r.error());
  return output;
}

ExecStatus HashAggregate::open() {
  if (auto r = input_->open(); !r) return r;
  ExecResult<spill::SpillBuffer> result = [&] {
    if (executor_) return run_executor();
    const bool any_distinct =
        std::any_of(aggregates_.begin(), aggregates_.end(), [](const AggregateSpec& a) { return a.distinct; });
    if (!group_by_.empty() && any_distinct) return run_sort_fallback();
    return run_adaptive();
  }();
  if (!result) return std::unexpected(result.error());
  auto drain = result->drain();
  if (!drain) return std::unexpected(drain.error());
  output_.reset();
  output_ = std::move(*drain);
  return {};
}

ExecResult<std::optional<batch::Batch>> HashAggregate::next() {
  if (!output_) return std::nullopt;
  return output_->next();
}

ExecStatus HashAggregate::close() {
  output_.reset();
  return input_->close();
}

}  // namespace zoq_execution::relational::aggregate
