#include "zoq-engine/sql/aggregates/rewrite.h"

#include <fmt/format.h>

#include "zoq-engine/sql/aggregates/analysis.h"
#include "zoq-engine/sql/aggregates/finalize.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-execution/scalar/eval_scalar.h"

namespace zoq_engine::sql::aggregates::rewrite {

using E = ScalarExpr;
using zoq_execution::scalar::eval_scalar;

namespace {
bool name_is(std::string_view name, std::initializer_list<std::string_view> names) {
  std::string n = ascii_lower(name);
  for (auto x : names)
    if (n == x) return true;
  return false;
}

SQLResult<std::vector<value_buffer::SortKey>> sort_keys(std::span<const ScalarOrder> order_by,
                                                        const ScalarEvalContext& ctx) {
  std::vector<value_buffer::SortKey> keys;
  keys.reserve(order_by.size());
  for (const auto& o : order_by) {
    auto v = eval_scalar(o.expr, ctx);
    if (!v) return std::unexpected(v.error());
    keys.emplace_back(std::move(*v), o.descending);
  }
  return keys;
}
}  // namespace

bool is_json_array_aggregate(std::string_view name) { return name_is(name, {"json_agg", "jsonb_agg"}); }
bool is_json_object_aggregate(std::string_view name) { return name_is(name, {"json_object_agg", "jsonb_object_agg"}); }
bool is_ordered_set_aggregate(std::string_view name) {
  return name_is(name, {"mode", "percentile_cont", "percentile_disc"});
}

SQLResult<std::vector<Value>> aggregate_input_values(std::span<const ScalarExpr> args, const ScalarEvalContext& ctx) {
  std::vector<Value> out;
  out.reserve(args.size());
  for (const auto& a : args) {
    if (std::holds_alternative<E::Star>(a.node)) {
      out.push_back(Value::integer(1));
      continue;
    }
    auto v = eval_scalar(a, ctx);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

SQLResult<std::vector<AggregateAccumulator>> new_aggregate_accumulators_with_budget(
    const AggregateEngine& engine, std::span<const ScalarExpr* const> calls, std::uint64_t budget_bytes) {
  std::vector<AggregateAccumulator> out;
  out.reserve(calls.size());
  for (const auto* call : calls) {
    const auto* f = std::get_if<E::Func>(&call->node);
    if (f) {
      if (auto host = engine.registered_aggregate_function(f->name)) {
        out.push_back(AggregateAccumulator::registered_with_budget(std::move(host), budget_bytes));
        continue;
      }
    }
    auto acc = AggregateAccumulator::with_budget(budget_bytes);
    if (f) acc.state_plan = accumulator::builtin_plan(f->name);
    out.push_back(std::move(acc));
  }
  return out;
}

SQLResult<void> observe_aggregate(AggregateAccumulator& acc, std::string_view name, std::span<const ScalarExpr> args,
                                  bool distinct, std::span<const ScalarOrder> order_by, const ScalarEvalContext& ctx) {
  if (acc.registered_function) {
    auto values = aggregate_input_values(args, ctx);
    if (!values) return std::unexpected(values.error());
    if (distinct) {
      auto key = distinct::distinct_key(Value::list(*values));
      if (!key) return std::unexpected(key.error());
      auto fresh = acc.distinct.insert(std::move(*key));
      if (!fresh) return std::unexpected(fresh.error());
      if (!*fresh) return {};
    }
    auto keys = sort_keys(order_by, ctx);
    if (!keys) return std::unexpected(keys.error());
    return acc.observe_registered(std::move(*values), std::move(*keys));
  }

  Value v;
  const bool json_array = is_json_array_aggregate(name);
  // The array aggregates collect NULL inputs as elements, as PostgreSQL's array_agg and json_agg do.
  const bool keeps_nulls = json_array || name_is(name, {"array_agg"});
  if (name_is(name, {"count"}) && (args.empty() || (args.size() == 1 && std::holds_alternative<E::Star>(args[0].node)))) {
    v = Value::integer(1);
  } else if (is_ordered_set_aggregate(name)) {
    if (!order_by.empty()) {
      auto r = eval_scalar(order_by[0].expr, ctx);
      if (!r) return std::unexpected(r.error());
      v = std::move(*r);
    }
  } else if (is_json_object_aggregate(name)) {
    if (args.size() != 2) return std::unexpected(SQLError::type_mismatch(fmt::format("{} requires 2 arguments", name)));
    auto key = eval_scalar(args[0], ctx);
    if (!key) return std::unexpected(key.error());
    if (!key->is_null()) {
      auto val = eval_scalar(args[1], ctx);
      if (!val) return std::unexpected(val.error());
      v = Value::list({std::move(*key), std::move(*val)});
    }
  } else if (json_array) {
    if (args.size() != 1) return std::unexpected(SQLError::type_mismatch(fmt::format("{} requires 1 argument", name)));
    auto r = eval_scalar(args[0], ctx);
    if (!r) return std::unexpected(r.error());
    v = std::move(*r);
  } else {
    if (args.empty()) return std::unexpected(SQLError::internal("aggregate missing arg"));
    auto r = eval_scalar(args[0], ctx);
    if (!r) return std::unexpected(r.error());
    v = std::move(*r);
  }

  if (distinct && (!v.is_null() || keeps_nulls)) {
    auto key = distinct::distinct_key(v);
    if (!key) return std::unexpected(key.error());
    auto fresh = acc.distinct.insert(std::move(*key));
    if (!fresh) return std::unexpected(fresh.error());
    if (!*fresh) return {};
  }

  // string_agg with a separator that varies by row keeps each row's separator with its value.
  if (name_is(name, {"string_agg"}) && finalize::string_agg_separator_per_row(args)) {
    if (v.is_null()) return {};
    auto sep = eval_scalar(args[1], ctx);
    if (!sep) return std::unexpected(sep.error());
    v = Value::list({std::move(v), std::move(*sep)});
  }

  if (!order_by.empty()) {
    auto keys = sort_keys(order_by, ctx);
    if (!keys) return std::unexpected(keys.error());
    if (keeps_nulls) return acc.observe_including_null(v, std::move(*keys));
    return acc.observe_with_sort_keys(v, std::move(*keys));
  }
  if (keeps_nulls) return acc.observe_including_null(v, {});
  return acc.observe(v);
}

SQLResult<void> observe_target(AggregateAccumulator& acc, const ScalarExpr& call, const ScalarEvalContext& ctx) {
  const auto* f = std::get_if<E::Func>(&call.node);
  if (!f) return {};
  if (f->filter) {
    auto keep = eval_scalar(**f->filter, ctx);
    if (!keep) return std::unexpected(keep.error());
    if (!zoq_sql::expr::binary::truthy(*keep)) return {};
  }
  return observe_aggregate(acc, f->name, f->args, f->distinct, f->order_by, ctx);
}

SQLResult<ScalarExpr> replace_aggregates_with_values(const AggregateEngine& engine, const ScalarExpr& expr,
                                                     std::span<const AggregateAccumulator> accumulators,
                                                     std::size_t count, std::size_t& cursor) {
  return analysis::rebuild_replacing_aggregates(engine, expr, [&](const ScalarExpr& call) -> SQLResult<ScalarExpr> {
    const auto* f = std::get_if<E::Func>(&call.node);
    if (!f) return std::unexpected(SQLError::internal("aggregate expr lost"));
    if (cursor >= count || cursor >= accumulators.size())
      return std::unexpected(SQLError::internal("aggregate accumulator missing"));
    const auto& acc = accumulators[cursor++];
    auto v = finalize::aggregate_value_with_args(f->name, acc, f->args);
    if (!v) return std::unexpected(v.error());
    return ScalarExpr(E::Literal{std::move(*v)});
  });
}

}  // namespace zoq_engine::sql::aggregates::rewrite
