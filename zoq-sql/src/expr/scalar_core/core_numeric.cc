// The basic numeric functions of the core family: abs, rounding, powers, remainders, gcd, lcm.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "expr/scalar_core/core_internal.h"
#include "expr/scalar_helpers/value_helpers.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_core {

namespace conv = zoq_sql::expr::conversion;
namespace helpers = zoq_sql::expr::scalar_helpers;
namespace bin = zoq_sql::expr::binary;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::to_debug_string;

namespace {

constexpr std::int64_t kMinI64 = std::numeric_limits<std::int64_t>::min();

SQLResult<Value> abs_value(std::span<const Value> args) {
  auto arg = arg_at(args, 0);
  if (!arg) return std::unexpected(std::move(arg.error()));
  const Value& v = **arg;
  switch (v.kind()) {
    case ValueKind::Null:
      return Value::null();
    case ValueKind::Int:
      if (v.as_int() == kMinI64) return std::unexpected(bin::out_of_range("bigint"));
      return Value::integer(v.as_int() < 0 ? -v.as_int() : v.as_int());
    case ValueKind::Float:
      return Value::floating(std::fabs(v.as_float()));
    case ValueKind::Decimal:
      return Value::decimal(v.as_decimal().abs());
    default:
      return std::unexpected(SQLError::type_mismatch("abs() expected number, got " + to_debug_string(v)));
  }
}

// ceil, ceiling and floor.
SQLResult<Value> ceil_floor(std::string_view name, std::span<const Value> args) {
  const bool ceil = name != "floor";
  auto arg = arg_at(args, 0);
  if (!arg) return std::unexpected(std::move(arg.error()));
  const Value& v = **arg;
  switch (v.kind()) {
    case ValueKind::Null:
      return Value::null();
    case ValueKind::Int:
      return v;
    case ValueKind::Float:
      return Value::floating(ceil ? std::ceil(v.as_float()) : std::floor(v.as_float()));
    case ValueKind::Decimal:
      return Value::decimal(ceil ? v.as_decimal().ceil() : v.as_decimal().floor());
    default:
      return std::unexpected(SQLError::type_mismatch(fmt::format("{}({})", ceil ? "ceil" : "floor", to_debug_string(v))));
  }
}

SQLResult<Value> round_value(std::span<const Value> args) {
  if (args.empty() || args.size() > 2) return std::unexpected(wrong_arg_count("round", "1-2"));
  return helpers::to_places(args, helpers::PlacesMode::Round);
}

SQLResult<Value> power(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("power", "2"));
  if (args[0].is_null() || args[1].is_null()) return Value::null();
  auto x = conv::to_f64(args[0]);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = conv::to_f64(args[1]);
  if (!y) return std::unexpected(std::move(y.error()));
  return Value::floating(std::pow(*x, *y));
}

SQLResult<Value> mod(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("mod", "2"));
  const Value& a = args[0];
  const Value& b = args[1];
  if (a.is_null() || b.is_null()) return Value::null();
  if (a.kind() == ValueKind::Decimal || b.kind() == ValueKind::Decimal) {
    auto divisor = conv::to_decimal(b);
    if (!divisor) return std::unexpected(std::move(divisor.error()));
    if (divisor->is_zero()) return std::unexpected(bin::division_by_zero());
    auto dividend = conv::to_decimal(a);
    if (!dividend) return std::unexpected(std::move(dividend.error()));
    auto rem = dividend->checked_rem(*divisor);
    if (!rem) return std::unexpected(bin::out_of_range("numeric"));
    return Value::decimal(*rem);
  }
  if (a.kind() == ValueKind::Int && b.kind() == ValueKind::Int) {
    if (b.as_int() == 0) return std::unexpected(bin::division_by_zero());
    if (a.as_int() == kMinI64 && b.as_int() == -1) return std::unexpected(bin::out_of_range("bigint"));
    return Value::integer(a.as_int() % b.as_int());
  }
  auto x = conv::to_f64(a);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = conv::to_f64(b);
  if (!y) return std::unexpected(std::move(y.error()));
  if (*y == 0.0) return std::unexpected(bin::division_by_zero());
  return Value::floating(std::fmod(*x, *y));
}

SQLResult<Value> div(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("div", "2"));
  auto b = conv::to_i64(args[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  if (*b == 0) return std::unexpected(bin::division_by_zero());
  auto a = conv::to_i64(args[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  if (*a == kMinI64 && *b == -1) return std::unexpected(bin::out_of_range("bigint"));
  return Value::integer(*a / *b);
}

SQLResult<Value> gcd_lcm(std::string_view name, std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count(name, "2"));
  auto a = conv::to_i64(args[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = conv::to_i64(args[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  if (name == "gcd") {
    auto g = conv::gcd_i64(*a, *b);
    if (!g) return std::unexpected(std::move(g.error()));
    return Value::integer(*g);
  }
  if (*a == 0 || *b == 0) return Value::integer(0);
  auto g = conv::gcd_i64(*a, *b);
  if (!g) return std::unexpected(std::move(g.error()));
  const __int128 product = static_cast<__int128>(*a / *g) * static_cast<__int128>(*b);
  const __int128 magnitude = product < 0 ? -product : product;
  if (magnitude > std::numeric_limits<std::int64_t>::max()) return std::unexpected(bin::out_of_range("bigint"));
  return Value::integer(static_cast<std::int64_t>(magnitude));
}

}  // namespace

SQLResult<Value> eval_numeric(std::string_view name, std::span<const Value> args) {
  if (name == "abs") return abs_value(args);
  if (name == "ceil" || name == "ceiling" || name == "floor") return ceil_floor(name, args);
  if (name == "round") return round_value(args);
  if (name == "power" || name == "pow") return power(args);
  if (name == "sqrt") return conv::float1(args, name, [](double x) { return std::sqrt(x); });
  if (name == "mod") return mod(args);
  if (name == "div") return div(args);
  return gcd_lcm(name, args);
}

}  // namespace zoq_sql::expr::scalar_core
