#include "zoq-engine/sql/aggregates/accumulator.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace zoq_engine::sql::aggregates {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace zoq_engine::sql::aggregates

namespace zoq_engine::sql::aggregates::accumulator {

using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;

namespace {

SQLError mismatch(std::string text) { return SQLError::type_mismatch(std::move(text)); }

ExactFloatSum& ensure(std::unique_ptr<ExactFloatSum>& p) {
  if (!p) p = std::make_unique<ExactFloatSum>();
  return *p;
}

// a + b as a double-double (two_sum).
std::pair<double, double> two_sum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

SQLResult<void> checked_increment(std::uint64_t& n, std::string_view message) {
  if (n == UINT64_MAX) return std::unexpected(mismatch(std::string(message)));
  n += 1;
  return {};
}

enum class ExtremeClass { Number, Text, Temporal, None };

ExtremeClass extreme_class(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Int:
    case ValueKind::Float:
    case ValueKind::Decimal: return ExtremeClass::Number;
    case ValueKind::Str: return ExtremeClass::Text;
    case ValueKind::Temporal: return ExtremeClass::Temporal;
    default: return ExtremeClass::None;
  }
}

}  // namespace

std::string int128_text(__int128 v) {
  if (v == 0) return "0";
  bool neg = v < 0;
  unsigned __int128 m = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
  std::string digits;
  while (m > 0) {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  if (neg) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

AggregateStatePlan builtin_plan(std::string_view name) {
  std::string n = ascii_lower(name);
  if (n == "count") return AggregateStatePlan::Count;
  if (n == "sum" || n == "avg") return AggregateStatePlan::Sum;
  if (n == "min") return AggregateStatePlan::Min;
  if (n == "max") return AggregateStatePlan::Max;
  if (n == "bool_and") return AggregateStatePlan::BoolAnd;
  if (n == "bool_or") return AggregateStatePlan::BoolOr;
  if (n == "mode" || n == "array_agg" || n == "json_agg" || n == "jsonb_agg" || n == "string_agg" ||
      n == "json_object_agg" || n == "jsonb_object_agg" || n == "percentile_cont" || n == "percentile_disc")
    return AggregateStatePlan::Values;
  if (n == "stddev" || n == "stddev_pop" || n == "stddev_samp" || n == "variance" || n == "var_pop" ||
      n == "var_samp")
    return AggregateStatePlan::Statistics;
  return AggregateStatePlan::General;
}

SQLResult<bool> extreme_lt(const Value& a, const Value& b) {
  auto ca = extreme_class(a), cb = extreme_class(b);
  if (ca == ExtremeClass::None || ca != cb)
    return std::unexpected(
        mismatch(fmt::format("MIN/MAX cannot compare {} with {}", to_debug_string(a), to_debug_string(b))));
  return Value::cmp(a, b) < 0;
}

AggregateAccumulator AggregateAccumulator::with_budget(std::uint64_t budget_bytes) {
  std::uint64_t half = std::max<std::uint64_t>(budget_bytes / 2, 1);
  AggregateAccumulator acc;
  acc.distinct = distinct::DistinctTracker(half);
  acc.registered_buffer = registered_buffer::RegisteredAggregateBuffer(half);
  acc.value_buffer = value_buffer::AggregateValueBuffer(half);
  return acc;
}

AggregateAccumulator AggregateAccumulator::registered_with_budget(SQLAggregateFunctionPtr function,
                                                                  std::uint64_t budget_bytes) {
  auto acc = with_budget(budget_bytes);
  acc.registered_state = function->create_state();
  acc.registered_function = std::move(function);
  return acc;
}

SQLResult<void> AggregateAccumulator::observe(const Value& value) {
  if (value.is_null()) return {};
  if (auto st = observe_state(value); !st) return st;
  if (state_plan == AggregateStatePlan::General || state_plan == AggregateStatePlan::Values)
    return value_buffer.push(value, {});
  return {};
}

SQLResult<void> AggregateAccumulator::observe_with_sort_keys(const Value& value, std::vector<SortKey> sort_keys) {
  if (value.is_null()) return {};
  if (auto st = observe_state(value); !st) return st;
  if (state_plan == AggregateStatePlan::General || state_plan == AggregateStatePlan::Values)
    return value_buffer.push(value, std::move(sort_keys));
  return {};
}

SQLResult<void> AggregateAccumulator::observe_including_null(const Value& value, std::vector<SortKey> sort_keys) {
  return value_buffer.push(value, std::move(sort_keys));
}

SQLResult<void> AggregateAccumulator::observe_projected_integer(std::int64_t value) {
  if (state_plan == AggregateStatePlan::Count) return checked_increment(count, "aggregate count overflow");
  if (state_plan == AggregateStatePlan::Sum) {
    if (auto st = checked_increment(count, "aggregate count overflow"); !st) return st;
    return observe_sum(Value::integer(value));
  }
  return observe(Value::integer(value));
}

SQLResult<void> AggregateAccumulator::observe_registered(std::vector<Value> args, std::vector<SortKey> sort_keys) {
  if (!sort_keys.empty()) return registered_buffer.push(std::move(args), std::move(sort_keys));
  if (!registered_state) return std::unexpected(SQLError::internal("registered aggregate state missing"));
  return registered_state->observe(std::move(args));
}

std::optional<SQLResult<Value>> AggregateAccumulator::registered_value() const {
  if (!registered_function) return std::nullopt;
  if (!registered_buffer.empty()) {
    auto fresh = registered_function->create_state();
    if (auto st = registered_buffer.observe_ordered_into(*fresh); !st)
      return SQLResult<Value>(std::unexpected(st.error()));
    return fresh->finish();
  }
  if (!registered_state) return SQLResult<Value>(std::unexpected(SQLError::internal("registered aggregate state missing")));
  return registered_state->finish();
}

SQLResult<void> AggregateAccumulator::observe_state(const Value& value) {
  switch (state_plan) {
    case AggregateStatePlan::General: {
      if (auto st = checked_increment(count, "aggregate count overflow"); !st) return st;
      auto k = value.kind();
      if (k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Decimal)
        if (auto st = observe_sum(value); !st) return st;
      // The general state keeps extremes only where they are defined.
      if (!min) min = value;
      else if (auto lt = extreme_lt(value, *min); lt && *lt) min = value;
      if (!max) max = value;
      else if (auto lt = extreme_lt(*max, value); lt && *lt) max = value;
      if (k == ValueKind::Bool) {
        bool b = value.as_bool();
        bool_and = bool_and ? (*bool_and && b) : b;
        bool_or = bool_or ? (*bool_or || b) : b;
      }
      return {};
    }
    case AggregateStatePlan::Count: return checked_increment(count, "aggregate count overflow");
    case AggregateStatePlan::Sum:
      if (auto st = checked_increment(count, "aggregate count overflow"); !st) return st;
      return observe_sum(value);
    case AggregateStatePlan::Min: return observe_min(value);
    case AggregateStatePlan::Max: return observe_max(value);
    case AggregateStatePlan::BoolAnd:
      if (value.kind() != ValueKind::Bool)
        return std::unexpected(mismatch(fmt::format("BOOL_AND requires a boolean value, got {}", to_debug_string(value))));
      bool_and = bool_and ? (*bool_and && value.as_bool()) : value.as_bool();
      return {};
    case AggregateStatePlan::BoolOr:
      if (value.kind() != ValueKind::Bool)
        return std::unexpected(mismatch(fmt::format("BOOL_OR requires a boolean value, got {}", to_debug_string(value))));
      bool_or = bool_or ? (*bool_or || value.as_bool()) : value.as_bool();
      return {};
    case AggregateStatePlan::Values: return {};
    case AggregateStatePlan::Statistics: return observe_statistics(value);
  }
  return {};
}

SQLResult<void> AggregateAccumulator::observe_sum(const Value& value) {
  const std::uint8_t k = numeric_kind;
  switch (value.kind()) {
    case ValueKind::Int: {
      std::int64_t v = value.as_int();
      __int128 next;
      if (__builtin_add_overflow(integer_sum, static_cast<__int128>(v), &next))
        return std::unexpected(mismatch("integer aggregate overflow"));
      integer_sum = next;
      if (k & kDecimalBit) {
        if (!decimal_sum) return std::unexpected(mismatch("decimal aggregate overflow"));
        auto d = decimal_sum->checked_add(DecimalValue::from_i64(v));
        if (!d) return std::unexpected(mismatch("decimal aggregate overflow"));
        decimal_sum = *d;
      }
      return {};
    }
    case ValueKind::Float:
      numeric_kind |= kFloatBit;
      ensure(float_terms).add(value.as_float());
      return {};
    case ValueKind::Decimal: {
      const auto& v = value.as_decimal();
      std::optional<DecimalValue> next;
      if (decimal_sum) {
        next = decimal_sum->checked_add(v);
      } else if (integer_sum == 0) {
        next = v;
      } else if (auto base = DecimalValue::parse(int128_text(integer_sum))) {
        next = base->checked_add(v);
      }
      if (!next) return std::unexpected(mismatch("decimal aggregate overflow"));
      decimal_sum = *next;
      numeric_kind |= kDecimalBit;
      auto f = v.to_f64();
      if (!f) return std::unexpected(mismatch(fmt::format("expected number that fits float, got {}", to_debug_string(value))));
      ensure(float_terms).add(*f);
      return {};
    }
    default:
      return std::unexpected(mismatch(fmt::format("SUM/AVG requires a numeric value, got {}", to_debug_string(value))));
  }
}

SQLResult<void> AggregateAccumulator::observe_min(const Value& value) {
  if (!min) {
    // A single value is its own minimum, but only if MIN is defined for its kind at all.
    if (auto lt = extreme_lt(value, value); !lt) return std::unexpected(lt.error());
    min = value;
    return {};
  }
  auto lt = extreme_lt(value, *min);
  if (!lt) return std::unexpected(lt.error());
  if (*lt) min = value;
  return {};
}

SQLResult<void> AggregateAccumulator::observe_max(const Value& value) {
  if (!max) {
    if (auto lt = extreme_lt(value, value); !lt) return std::unexpected(lt.error());
    max = value;
    return {};
  }
  auto lt = extreme_lt(*max, value);
  if (!lt) return std::unexpected(lt.error());
  if (*lt) max = value;
  return {};
}

SQLResult<void> AggregateAccumulator::observe_statistics(const Value& value) {
  if (value.kind() == ValueKind::Float) statistics_float_flag = true;
  double x;
  switch (value.kind()) {
    case ValueKind::Int: x = static_cast<double>(value.as_int()); break;
    case ValueKind::Float: x = value.as_float(); break;
    case ValueKind::Decimal: {
      auto f = value.as_decimal().to_f64();
      if (!f) return std::unexpected(mismatch(fmt::format("expected number that fits float, got {}", to_debug_string(value))));
      x = *f;
      break;
    }
    default: return std::unexpected(mismatch(fmt::format("expected number, got {}", to_debug_string(value))));
  }
  if (statistics_count == UINT64_MAX) return std::unexpected(mismatch("statistical aggregate count overflow"));
  statistics_count += 1;
  ensure(statistics_sum).add(x);
  auto& squares = ensure(statistics_squares);
  const double hi = x * x;
  squares.add(hi);
  if (std::isfinite(hi)) squares.add(std::fma(x, x, -hi));
  return {};
}

double AggregateAccumulator::float_sum() const {
  ExactFloatSum total = float_terms ? *float_terms : ExactFloatSum{};
  total.add_int128(integer_sum);
  return total.to_double();
}

double AggregateAccumulator::statistics_m2() const {
  if (statistics_count == 0 || !statistics_sum || !statistics_squares) return 0.0;
  const double n = static_cast<double>(statistics_count);
  auto [sh, sl] = statistics_sum->to_double_double();
  auto [qh, ql] = statistics_squares->to_double_double();
  if (!std::isfinite(sh) || !std::isfinite(qh)) return qh - sh * sh / n;
  // m2 = Q - S^2 / n in double-double arithmetic.
  double p = sh * sh;
  double pe = std::fma(sh, sh, -p) + 2.0 * sh * sl;
  double q1 = p / n;
  double q2 = (std::fma(-q1, n, p) + pe) / n;
  auto [s, e] = two_sum(qh, -q1);
  e += ql - q2;
  double m2 = s + e;
  return m2 < 0.0 ? 0.0 : m2;
}

}  // namespace zoq_engine::sql::aggregates::accumulator
