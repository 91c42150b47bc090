#include "zoq-execution/relational/sort.h"

namespace zoq_execution::relational::sort {

using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::ValueKind;

std::strong_ordering compare_values(const Value& a, const Value& b) {
  if (a.is_null()) return b.is_null() ? std::strong_ordering::equal : std::strong_ordering::less;
  if (b.is_null()) return std::strong_ordering::greater;
  if (a.kind() == ValueKind::Str && b.kind() == ValueKind::Temporal) {
    if (auto parsed = TemporalValue::parse_same_kind(b.as_temporal(), a.as_str())) return parsed->cmp(b.as_temporal());
  } else if (a.kind() == ValueKind::Temporal && b.kind() == ValueKind::Str) {
    if (auto parsed = TemporalValue::parse_same_kind(a.as_temporal(), b.as_str())) return a.as_temporal().cmp(*parsed);
  }
  return Value::cmp(a, b);
}

std::strong_ordering compare_key_values(std::span<const SortKey> keys, std::span<const Value> a,
                                        std::span<const Value> b) {
  const std::size_t n = std::min({keys.size(), a.size(), b.size()});
  for (std::size_t i = 0; i < n; ++i) {
    const bool an = a[i].is_null(), bn = b[i].is_null();
    if (an && bn) continue;
    if (an != bn) {
      const bool first = keys[i].effective_nulls_first();
      return (an == first) ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    auto c = Value::cmp(a[i], b[i]);
    if (c != 0) return keys[i].descending ? 0 <=> c : c;
  }
  return std::strong_ordering::equal;
}

physical::ExecResult<std::vector<Value>> key_values(evaluator::ExpressionEvaluator& evaluator,
                                                    std::span<const SortKey> keys, const batch::Row& row) {
  std::vector<Value> out;
  out.reserve(keys.size());
  for (const auto& k : keys) {
    auto v = evaluator.evaluate(k.expr, row);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

std::vector<physical::PhysicalOrder> implied_ordering(std::span<const SortKey> keys) {
  std::vector<physical::PhysicalOrder> out;
  for (const auto& k : keys) {
    const auto* name = evaluator::column_name(k.expr);
    if (!name) return {};
    out.push_back({*name, k.descending, true, k.effective_nulls_first()});
  }
  return out;
}

}  // namespace zoq_execution::relational::sort
