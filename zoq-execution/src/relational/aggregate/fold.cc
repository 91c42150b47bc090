#include "zoq-execution/relational/aggregate/fold.h"

#include <limits>

#include <fmt/format.h>

#include "zoq-execution/relational/sort.h"

namespace zoq_execution::relational::aggregate {

using physical::exec_fail;
using zoq_core::types::value::ValueKind;

std::string_view kind_name(AggregateKind k) {
  switch (k) {
    case AggregateKind::Count: return "Count";
    case AggregateKind::CountStar: return "CountStar";
    case AggregateKind::Sum: return "Sum";
    case AggregateKind::Avg: return "Avg";
    case AggregateKind::Min: return "Min";
    case AggregateKind::Max: return "Max";
  }
  return "";
}

namespace fold {

AggFold AggFold::fresh(const AggregateSpec& spec, std::uint64_t distinct_budget) {
  AggFold f;
  if (spec.distinct) f.distinct_values.emplace(distinct_budget);
  return f;
}

GroupState GroupState::fresh(std::vector<Value> key, std::span<const AggregateSpec> aggregates,
                             std::uint64_t distinct_budget) {
  GroupState g;
  g.key = std::move(key);
  g.folds.reserve(aggregates.size());
  for (const auto& a : aggregates) g.folds.push_back(AggFold::fresh(a, distinct_budget));
  return g;
}

ExecStatus checked_count_add(std::uint64_t& count, std::uint64_t n) {
  std::uint64_t out = 0;
  if (__builtin_add_overflow(count, n, &out)) return exec_fail("aggregate count overflow");
  count = out;
  return {};
}

void merge_min(std::optional<Value>& held, Value value) {
  if (!held || sort::compare_values(value, *held) < 0) held = std::move(value);
}

void merge_max(std::optional<Value>& held, Value value) {
  if (!held || sort::compare_values(value, *held) > 0) held = std::move(value);
}

ExecStatus fold_into(AggFold& fold, const AggregateSpec& spec, const Row& row, std::span<const evaluator::SQLParam> params) {
  if (spec.kind == AggregateKind::CountStar) return checked_count_add(fold.count);
  if (!spec.argument) return exec_fail(fmt::format("aggregate {} requires an argument expression", kind_name(spec.kind)));
  auto v = evaluator::evaluate_on_row(*spec.argument, row, params);
  if (!v) return std::unexpected(v.error());
  if (v->is_null()) return {};
  if (fold.distinct_values) {
    const Value one[] = {*v};
    auto key = distinct::encode_key(one);
    if (!key) return std::unexpected(key.error());
    auto fresh = fold.distinct_values->insert(std::move(*key));
    if (!fresh) return std::unexpected(fresh.error());
    if (!*fresh) return {};
  }
  switch (spec.kind) {
    case AggregateKind::Min: merge_min(fold.min, std::move(*v)); return {};
    case AggregateKind::Max: merge_max(fold.max, std::move(*v)); return {};
    case AggregateKind::Sum:
    case AggregateKind::Avg: {
      double x = 0;
      switch (v->kind()) {
        case ValueKind::Float: x = v->as_float(); break;
        case ValueKind::Int: x = static_cast<double>(v->as_int()); break;
        case ValueKind::Bool: x = v->as_bool() ? 1.0 : 0.0; break;
        default:
          return exec_fail(fmt::format("non-numeric input to SUM/AVG: {}", zoq_core::types::value::to_debug_string(*v)));
      }
      // The count is checked first so that a refused row leaves the fold untouched.
      std::uint64_t count = fold.count;
      if (auto c = checked_count_add(count); !c) return c;
      fold.sum = fold.sum ? *fold.sum + x : x;
      fold.count = count;
      return {};
    }
    case AggregateKind::Count: return checked_count_add(fold.count);
    case AggregateKind::CountStar: break;
  }
  return {};
}

ExecStatus merge_fold(AggFold& target, AggFold other) {
  if (target.distinct_values || other.distinct_values)
    return exec_fail("DISTINCT aggregate state cannot be merged from partials");
  if (auto c = checked_count_add(target.count, other.count); !c) return c;
  if (other.sum) target.sum = target.sum ? *target.sum + *other.sum : *other.sum;
  if (other.min) merge_min(target.min, std::move(*other.min));
  if (other.max) merge_max(target.max, std::move(*other.max));
  return {};
}

namespace {

ExecResult<Value> count_value(std::uint64_t count) {
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return exec_fail("aggregate count exceeds BIGINT");
  return Value::integer(static_cast<std::int64_t>(count));
}

ExecResult<Value> result_of(AggFold& f, AggregateKind kind) {
  switch (kind) {
    case AggregateKind::Count:
    case AggregateKind::CountStar: return count_value(f.count);
    case AggregateKind::Sum: return f.sum ? Value::floating(*f.sum) : Value::null();
    case AggregateKind::Avg:
      if (f.count == 0 || !f.sum) return Value::null();
      return Value::floating(*f.sum / static_cast<double>(f.count));
    case AggregateKind::Min: return f.min ? std::move(*f.min) : Value::null();
    case AggregateKind::Max: return f.max ? std::move(*f.max) : Value::null();
  }
  return Value::null();
}

}  // namespace

ExecResult<Row> finalise_builtin_group(GroupState group, std::span<const GroupByColumn> group_by,
                                       std::span<const AggregateSpec> aggregates) {
  Row row;
  for (std::size_t i = 0; i < group_by.size(); ++i)
    row.insert_or_assign(group_by[i].output_name, i < group.key.size() ? group.key[i] : Value::null());
  for (std::size_t j = 0; j < aggregates.size() && j < group.folds.size(); ++j) {
    auto v = result_of(group.folds[j], aggregates[j].kind);
    if (!v) return std::unexpected(v.error());
    row.insert_or_assign(aggregates[j].output_name, std::move(*v));
  }
  return row;
}

}  // namespace fold
}  // namespace zoq_execution::relational::aggregate
