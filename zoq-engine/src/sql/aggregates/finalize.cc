#include "zoq-engine/sql/aggregates/finalize.h"

#include <cmath>

#include <fmt/format.h>

#include "zoq-core/types/value_json.h"
#include "zoq-core/utf8.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_engine::sql::aggregates::finalize {

using accumulator::kDecimalBit;
using accumulator::kFloatBit;
using zoq_core::types::value::DecimalValue;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::ValueMap;
using zoq_core::types::value::to_debug_string;
using zoq_sql::expr::conversion::float_to_text;

namespace {

SQLError mismatch(std::string text) { return SQLError::type_mismatch(std::move(text)); }
SQLError internal(std::string text) { return SQLError::internal(std::move(text)); }

std::string debug_expr(const ScalarExpr& e) { return zoq_core::debug_text::to_debug_string(e); }

SQLResult<Value> statistics_result(double x, bool float_flag) {
  if (!std::isfinite(x) || float_flag) return Value::floating(x);
  if (auto d = DecimalValue::parse(fmt::format("{:.16f}", x))) return Value::decimal(*d);
  return Value::floating(x);
}

SQLResult<double> number_as_float(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Int: return static_cast<double>(v.as_int());
    case ValueKind::Float: return v.as_float();
    case ValueKind::Decimal:
      if (auto f = v.as_decimal().to_f64()) return *f;
      return std::unexpected(mismatch(fmt::format("expected number that fits float, got {}", to_debug_string(v))));
    default: return std::unexpected(mismatch(fmt::format("expected number, got {}", to_debug_string(v))));
  }
}

std::string bytes_text(const Value::Bytes& b) {
  std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  std::string out;
  std::size_t pos = 0;
  char32_t cp;
  while (zoq_core::utf8::next(s, pos, cp)) zoq_core::utf8::append(out, cp);
  return out;
}

// The text of a value as string_agg and JSON object keys read it; none for Null, an error for
// kinds without a text form (string_agg) — JSON object keys render lists and maps as JSON.
SQLResult<std::optional<std::string>> value_text(const Value& v, bool json_key) {
  switch (v.kind()) {
    case ValueKind::Null: return std::optional<std::string>{};
    case ValueKind::Bool: return std::optional<std::string>{v.as_bool() ? "true" : "false"};
    case ValueKind::Int: return std::optional<std::string>{fmt::format("{}", v.as_int())};
    case ValueKind::Float: return std::optional<std::string>{float_to_text(v.as_float())};
    case ValueKind::Str: return std::optional<std::string>{v.as_str()};
    case ValueKind::Temporal: return std::optional<std::string>{v.as_temporal().to_sql_string()};
    case ValueKind::Decimal: return std::optional<std::string>{v.as_decimal().to_sql_string()};
    case ValueKind::Bytes:
      if (json_key) return std::optional<std::string>{bytes_text(v.as_bytes())};
      break;
    case ValueKind::List:
    case ValueKind::Map:
      if (json_key) {
        auto text = zoq_core::types::value::value_to_json(v);
        if (!text) return std::unexpected(internal(text.error().display()));
        return std::optional<std::string>{std::move(*text)};
      }
      break;
  }
  return std::unexpected(mismatch(fmt::format("string_agg requires a text-coercible value, got {}", to_debug_string(v))));
}

SQLResult<Value> object_result(const AggregateAccumulator& acc) {
  auto values = acc.value_buffer.ordered_values();
  if (!values) return std::unexpected(values.error());
  ValueMap out;
  for (auto& pair : *values) {
    if (pair.kind() != ValueKind::List) return std::unexpected(internal("JSON object aggregate retained a non-pair value"));
    auto& items = pair.as_list();
    if (items.size() != 2) return std::unexpected(internal("JSON object aggregate retained a malformed pair"));
    if (items[0].is_null()) return std::unexpected(mismatch("JSON object aggregate key must not be NULL"));
    auto key = value_text(items[0], true);
    if (!key) return std::unexpected(key.error());
    out.insert_or_assign(std::move(**key), std::move(items[1]));
  }
  if (out.empty()) return Value::null();
  return Value::map(std::move(out));
}

SQLResult<Value> string_result(const AggregateAccumulator& acc, std::span<const ScalarExpr> args) {
  auto values = acc.value_buffer.ordered_values();
  if (!values) return std::unexpected(values.error());
  if (values->empty()) return Value::null();
  const bool per_row = string_agg_separator_per_row(args);
  std::string separator;
  if (!per_row && args.size() >= 2) {
    if (const auto* lit = std::get_if<ScalarExpr::Literal>(&args[1].node); lit && lit->value.kind() == ValueKind::Str)
      separator = lit->value.as_str();
  }
  std::string out;
  bool first = true;
  for (const auto& v : *values) {
    const Value* item = &v;
    std::string row_separator = separator;
    if (per_row) {
      // [value, separator]: the separator goes before every value but the first.
      if (v.kind() != ValueKind::List || v.as_list().size() != 2)
        return std::unexpected(internal("string_agg retained a malformed value"));
      item = &v.as_list()[0];
      auto sep = value_text(v.as_list()[1], false);
      if (!sep) return std::unexpected(sep.error());
      row_separator = sep->value_or("");
    }
    auto text = value_text(*item, false);
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;
    if (!first) out += row_separator;
    out += **text;
    first = false;
  }
  return Value::str(std::move(out));
}

}  // namespace

bool string_agg_separator_per_row(std::span<const ScalarExpr> args) {
  return args.size() >= 2 && !std::holds_alternative<ScalarExpr::Literal>(args[1].node);
}

SQLResult<double> percentile_fraction(std::span<const ScalarExpr> args) {
  if (args.empty()) return std::unexpected(SQLError::bad_arity("percentile", "fraction argument", 0));
  const auto* lit = std::get_if<ScalarExpr::Literal>(&args[0].node);
  double f = 0;
  if (lit && lit->value.kind() == ValueKind::Int) {
    f = static_cast<double>(lit->value.as_int());
  } else if (lit && lit->value.kind() == ValueKind::Float) {
    f = lit->value.as_float();
  } else if (lit && lit->value.kind() == ValueKind::Decimal) {
    auto d = lit->value.as_decimal().to_f64();
    if (!d) return std::unexpected(mismatch("percentile fraction is outside floating-point range"));
    f = *d;
  } else {
    return std::unexpected(mismatch(fmt::format("percentile fraction must be a numeric literal, got {}", debug_expr(args[0]))));
  }
  if (!std::isfinite(f) || f < 0.0 || f > 1.0)
    return std::unexpected(mismatch(fmt::format("percentile fraction must be between 0 and 1, got {}", float_to_text(f))));
  return f;
}

SQLResult<std::optional<double>> percentile_cont(const value_buffer::AggregateValueBuffer& buffer, double f) {
  const std::uint64_t n = buffer.len();
  if (n == 0) return std::optional<double>{};
  double x = f * (static_cast<double>(n) - 1.0);
  auto lo = static_cast<std::uint64_t>(std::floor(x));
  auto hi = static_cast<std::uint64_t>(std::ceil(x));
  auto sources = buffer.sources();
  if (!sources) return std::unexpected(sources.error());
  std::optional<double> vlo, vhi;
  std::uint64_t pos = 0;
  for (;;) {
    auto rec = value_buffer::next_merged(*sources);
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) break;
    if (pos == lo || pos == hi) {
      auto v = number_as_float((*rec)->value);
      if (!v) return std::unexpected(v.error());
      if (pos == lo) vlo = *v;
      if (pos == hi) vhi = *v;
    }
    if (pos >= hi) break;
    if (pos == UINT64_MAX) return std::unexpected(internal("percentile aggregate index overflow"));
    ++pos;
  }
  if (!vlo) return std::unexpected(internal("percentile lower value missing from aggregate spill"));
  if (!vhi) return std::unexpected(internal("percentile upper value missing from aggregate spill"));
  double frac = x - static_cast<double>(lo);
  return std::optional<double>{(1.0 - frac) * *vlo + frac * *vhi};
}

SQLResult<std::optional<Value>> percentile_disc(const value_buffer::AggregateValueBuffer& buffer, double f) {
  const std::uint64_t n = buffer.len();
  if (n == 0) return std::optional<Value>{};
  double t_raw = std::ceil(f * static_cast<double>(n));
  std::uint64_t t = t_raw < 1.0 ? 1 : static_cast<std::uint64_t>(t_raw);
  t = std::min(t, n);
  auto sources = buffer.sources();
  if (!sources) return std::unexpected(sources.error());
  std::uint64_t pos = 0;
  for (;;) {
    auto rec = value_buffer::next_merged(*sources);
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) break;
    if (pos == UINT64_MAX) return std::unexpected(internal("percentile aggregate index overflow"));
    ++pos;
    if (pos == t) return std::optional<Value>{std::move((*rec)->value)};
  }
  return std::unexpected(internal("percentile lower value missing from aggregate spill"));
}

SQLResult<std::optional<Value>> mode_value(const value_buffer::AggregateValueBuffer& buffer) {
  if (buffer.empty()) return std::optional<Value>{};
  auto sources = buffer.sources();
  if (!sources) return std::unexpected(sources.error());
  std::optional<Value> best, current;
  std::uint64_t best_len = 0, current_len = 0;
  std::string current_key;
  for (;;) {
    auto rec = value_buffer::next_merged(*sources);
    if (!rec) return std::unexpected(rec.error());
    if (!*rec) break;
    auto key = distinct::distinct_key((*rec)->value);
    if (!key) return std::unexpected(key.error());
    if (current && *key == current_key) {
      if (current_len == UINT64_MAX) return std::unexpected(internal("mode aggregate count overflow"));
      ++current_len;
      continue;
    }
    if (current && current_len >= best_len) {
      best = std::move(current);
      best_len = current_len;
    }
    current = std::move((*rec)->value);
    current_key = std::move(*key);
    current_len = 1;
  }
  if (current && current_len >= best_len) return current;
  return best;
}

SQLResult<Value> aggregate_value_with_args(std::string_view name, const AggregateAccumulator& acc,
                                           std::span<const ScalarExpr> args) {
  if (auto host = acc.registered_value()) return std::move(*host);
  const std::string n = ascii_lower(name);
  const std::uint8_t k = acc.numeric_kind;
  auto count_i64 = [&]() -> SQLResult<std::int64_t> {
    if (acc.count > static_cast<std::uint64_t>(INT64_MAX)) return std::unexpected(mismatch("aggregate count exceeds BIGINT"));
    return static_cast<std::int64_t>(acc.count);
  };
  if (n == "count") {
    auto c = count_i64();
    if (!c) return std::unexpected(c.error());
    return Value::integer(*c);
  }
  if (n == "sum") {
    if (acc.count == 0) return Value::null();
    if (k == 0) {
      if (acc.integer_sum > INT64_MAX || acc.integer_sum < INT64_MIN)
        return std::unexpected(mismatch("integer aggregate result exceeds BIGINT"));
      return Value::integer(static_cast<std::int64_t>(acc.integer_sum));
    }
    if (k == kDecimalBit) return acc.decimal_sum ? Value::decimal(*acc.decimal_sum) : Value::null();
    return Value::floating(acc.float_sum());
  }
  if (n == "avg") {
    if (acc.count == 0) return Value::null();
    if (k == 0) return Value::floating(static_cast<double>(acc.integer_sum) / static_cast<double>(acc.count));
    if (k == kDecimalBit) {
      auto c = count_i64();
      if (!c) return std::unexpected(c.error());
      if (!acc.decimal_sum) return std::unexpected(mismatch("decimal AVG overflow"));
      auto q = acc.decimal_sum->checked_div(DecimalValue::from_i64(*c));
      if (!q) return std::unexpected(mismatch("decimal AVG overflow"));
      return Value::decimal(*q);
    }
    return Value::floating(acc.float_sum() / static_cast<double>(acc.count));
  }
  if (n == "min") return acc.min ? *acc.min : Value::null();
  if (n == "max") return acc.max ? *acc.max : Value::null();
  if (n == "bool_and") return acc.bool_and ? Value::boolean(*acc.bool_and) : Value::null();
  if (n == "bool_or") return acc.bool_or ? Value::boolean(*acc.bool_or) : Value::null();
  const double cnt = static_cast<double>(acc.statistics_count);
  if (n == "var_pop") {
    if (acc.statistics_count == 0) return Value::null();
    return statistics_result(acc.statistics_m2() / cnt, acc.statistics_float_flag);
  }
  if (n == "variance" || n == "var_samp") {
    if (acc.statistics_count < 2) return Value::null();
    return statistics_result(acc.statistics_m2() / (cnt - 1.0), acc.statistics_float_flag);
  }
  if (n == "stddev_pop") {
    if (acc.statistics_count == 0) return Value::null();
    return statistics_result(std::sqrt(acc.statistics_m2() / cnt), acc.statistics_float_flag);
  }
  if (n == "stddev" || n == "stddev_samp") {
    if (acc.statistics_count < 2) return Value::null();
    return statistics_result(std::sqrt(acc.statistics_m2() / (cnt - 1.0)), acc.statistics_float_flag);
  }
  if (n == "array_agg" || n == "json_agg" || n == "jsonb_agg") {
    auto values = acc.value_buffer.ordered_values();
    if (!values) return std::unexpected(values.error());
    if (values->empty()) return Value::null();
    return Value::list(std::move(*values));
  }
  if (n == "json_object_agg" || n == "jsonb_object_agg") return object_result(acc);
  if (n == "string_agg") return string_result(acc, args);
  if (n == "mode") {
    auto m = mode_value(acc.value_buffer);
    if (!m) return std::unexpected(m.error());
    return m->value_or(Value::null());
  }
  if (n == "percentile_cont") {
    auto f = percentile_fraction(args);
    if (!f) return std::unexpected(f.error());
    auto v = percentile_cont(acc.value_buffer, *f);
    if (!v) return std::unexpected(v.error());
    return *v ? Value::floating(**v) : Value::null();
  }
  if (n == "percentile_disc") {
    auto f = percentile_fraction(args);
    if (!f) return std::unexpected(f.error());
    auto v = percentile_disc(acc.value_buffer, *f);
    if (!v) return std::unexpected(v.error());
    return v->value_or(Value::null());
  }
  return std::unexpected(SQLError::unknown_function(fmt::format("aggregate `{}`", name)));
}

std::string projection_label_at(const zoq_planner::unified_plan::model::ProjectionPlan& projection) {
  if (projection.alias) return *projection.alias;
  const auto& node = projection.expr.node;
  if (std::holds_alternative<ScalarExpr::Star>(node)) return "*";
  if (const auto* c = std::get_if<ScalarExpr::Column>(&node)) return c->name;
  if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&node)) return q->column;
  if (const auto* f = std::get_if<ScalarExpr::Func>(&node)) return f->name;
  return "?column?";
}

}  // namespace zoq_engine::sql::aggregates::finalize
