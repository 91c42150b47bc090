// The math family's entry and its numeric functions: trigonometric, hyperbolic, exponential and
// logarithmic functions, sign, trunc, pi, degrees, radians, the clock-based random fallback and
// width_bucket. No domain checks: out-of-domain inputs give the IEEE results.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "expr/scalar_math/math_internal.h"
#include "expr/scalar_helpers/value_helpers.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_math {

namespace conv = zoq_sql::expr::conversion;
namespace helpers = zoq_sql::expr::scalar_helpers;
namespace bin = zoq_sql::expr::binary;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::ValueKind;
using zoq_core::types::value::to_debug_string;

namespace {

// The cube root rounded from extended precision with one Newton step there, so that perfect
// cubes give their exact root (cbrt(27) is 3; exp(ln(27)/3) and the C library's double cbrt
// both give 3.0000000000000004); both zeros give 0.0, infinities and NaN stay as they are.
double cube_root(double x) {
  if (x == 0.0) return 0.0;
  if (!std::isfinite(x)) return std::cbrt(x);
  long double y = std::cbrt(static_cast<long double>(x));
  y -= (y * y * y - x) / (3 * y * y);
  return static_cast<double>(y);
}

SQLResult<Value> unary(std::string_view name, std::span<const Value> args) {
  using Op = double (*)(double);
  struct Entry {
    std::string_view name;
    Op op;
  };
  static constexpr Entry kOps[] = {
      {"sin", [](double x) { return std::sin(x); }},
      {"cos", [](double x) { return std::cos(x); }},
      {"tan", [](double x) { return std::tan(x); }},
      {"asin", [](double x) { return std::asin(x); }},
      {"acos", [](double x) { return std::acos(x); }},
      {"atan", [](double x) { return std::atan(x); }},
      {"sinh", [](double x) { return std::sinh(x); }},
      {"cosh", [](double x) { return std::cosh(x); }},
      {"tanh", [](double x) { return std::tanh(x); }},
      {"exp", [](double x) { return std::exp(x); }},
      {"ln", [](double x) { return std::log(x); }},
      {"log2", [](double x) { return std::log2(x); }},
      {"cbrt", &cube_root},
      {"degrees", [](double x) { return x * 57.29577951308232; }},
      {"radians", [](double x) { return x * 0.017453292519943295; }},
  };
  for (const Entry& e : kOps) {
    if (e.name == name) return conv::float1(args, name, e.op);
  }
  return std::unexpected(SQLError::internal("entered unreachable code: function family membership was checked before dispatch"));
}

SQLResult<Value> log_function(std::span<const Value> args) {
  if (args.size() == 1) return conv::float1(args, "log", [](double x) { return std::log10(x); });
  if (args.size() != 2) return std::unexpected(SQLError::type_mismatch("log takes 1 or 2 args"));
  if (args[0].is_null() || args[1].is_null()) return Value::null();
  auto base = conv::to_f64(args[0]);
  if (!base) return std::unexpected(std::move(base.error()));
  auto x = conv::to_f64(args[1]);
  if (!x) return std::unexpected(std::move(x.error()));
  const double q = std::log(*x) / std::log(*base);
  if (args[0].kind() == ValueKind::Float || args[1].kind() == ValueKind::Float) return Value::floating(q);
  if (std::isfinite(q)) {
    if (auto d = DecimalValue::parse(fmt::format("{:.16f}", q))) return Value::decimal(*d);
  }
  return Value::floating(q);
}

SQLResult<Value> atan2_function(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("atan2", "2"));
  if (args[0].is_null() || args[1].is_null()) return Value::null();
  auto y = conv::to_f64(args[0]);
  if (!y) return std::unexpected(std::move(y.error()));
  auto x = conv::to_f64(args[1]);
  if (!x) return std::unexpected(std::move(x.error()));
  return Value::floating(std::atan2(*y, *x));
}

SQLResult<Value> sign_function(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(wrong_arg_count("sign", "1"));
  if (args[0].is_null()) return Value::null();
  auto x = conv::to_f64(args[0]);
  if (!x) return std::unexpected(std::move(x.error()));
  return Value::integer(*x < 0 ? -1 : (*x > 0 ? 1 : 0));
}

SQLResult<Value> trunc_function(std::span<const Value> args) {
  if (args.empty() || args.size() > 2) return std::unexpected(SQLError::type_mismatch("trunc takes 1 or 2 args"));
  return helpers::to_places(args, helpers::PlacesMode::Trunc);
}

// Not seedable and not for secrets: the engine hook's session stream answers random() first;
// this serves only evaluation without a hook.
SQLResult<Value> clock_random() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return Value::floating(0.0);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  const double v = std::fabs(std::sin(static_cast<double>(ns))) * 1'000'000'000.0;
  return Value::floating(v - std::trunc(v));
}

SQLResult<Value> width_bucket(std::span<const Value> args) {
  if (args.size() != 4) return std::unexpected(wrong_arg_count("width_bucket", "4"));
  auto operand = conv::to_f64(args[0]);
  if (!operand) return std::unexpected(std::move(operand.error()));
  auto low = conv::to_f64(args[1]);
  if (!low) return std::unexpected(std::move(low.error()));
  auto high = conv::to_f64(args[2]);
  if (!high) return std::unexpected(std::move(high.error()));
  auto count = conv::to_i64(args[3]);
  if (!count) return std::unexpected(std::move(count.error()));
  if (!std::isfinite(*low) || !std::isfinite(*high) || *count <= 0 || *low == *high || std::isnan(*operand)) {
    return std::unexpected(SQLError::type_mismatch(
        "width_bucket requires finite bounds, a non-NaN operand, a positive bucket count, and a non-empty range"));
  }
  if (*count == std::numeric_limits<std::int64_t>::max()) return std::unexpected(bin::out_of_range("bigint"));
  const double x = *operand;
  const auto n = static_cast<double>(*count);
  double quotient = 0;
  if (*low < *high) {
    if (x < *low) return Value::integer(0);
    if (x >= *high) return Value::integer(*count + 1);
    quotient = std::floor((x - *low) / ((*high - *low) / n));
  } else {
    if (x > *low) return Value::integer(0);
    if (x <= *high) return Value::integer(*count + 1);
    quotient = std::floor((*low - x) / ((*low - *high) / n));
  }
  auto bucket = conv::float_to_i64_trunc(quotient);
  if (!bucket) return std::unexpected(std::move(bucket.error()));
  std::int64_t result = 0;
  if (__builtin_add_overflow(*bucket, 1, &result)) return std::unexpected(bin::out_of_range("bigint"));
  return Value::integer(result);
}

}  // namespace

CallOutcome eval_math_functions(std::string_view name, std::span<const Value> args) {
  if (!in_table(kMathFunctionNames, name)) {
    return std::unexpected(
        SQLError::internal("entered unreachable code: function family membership was checked before dispatch"));
  }
  SQLResult<Value> result = [&]() -> SQLResult<Value> {
    if (name == "log" || name == "log10") return log_function(args);
    if (name == "atan2") return atan2_function(args);
    if (name == "sign") return sign_function(args);
    if (name == "trunc") return trunc_function(args);
    if (name == "pi") return Value::floating(3.141592653589793);
    if (name == "random") return clock_random();
    if (name == "width_bucket") return width_bucket(args);
    if (name == "md5" || name == "encode" || name == "decode") return eval_encoding(name, args);
    if (name == "lpad" || name == "rpad" || name == "repeat" || name == "translate" || name == "overlay" ||
        name == "format" || name == "split_part") {
      return eval_text_formatting(name, args);
    }
    return unary(name, args);
  }();
  if (!result) return std::unexpected(std::move(result.error()));
  return handled(std::move(*result));
}

}  // namespace zoq_sql::expr::scalar_math
