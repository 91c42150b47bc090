#include "sqllogictest/postgres_value.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "zoq-core/types/decimal.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::value::Value;

std::optional<std::int64_t> read_integer(std::string_view text) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// PostgreSQL spells the non-finite floats (and numerics) out in words.
std::optional<double> read_float(std::string_view text) {
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

Value postgres_value(std::uint32_t type_oid, std::string_view text) {
  switch (type_oid) {
    case pg_type::kBool:
      if (text == "t") return Value::boolean(true);
      if (text == "f") return Value::boolean(false);
      break;
    case pg_type::kInt2:
    case pg_type::kInt4:
    case pg_type::kInt8:
    case pg_type::kOid:
      if (auto v = read_integer(text)) return Value::integer(*v);
      break;
    case pg_type::kFloat4:
    case pg_type::kFloat8:
      if (auto v = read_float(text)) return Value::floating(*v);
      break;
    case pg_type::kNumeric:
      // A numeric wider than our decimals (more than 28 digits of scale or 96 bits) still
      // compares as the nearest float: R and I columns print at most that much of it.
      if (auto d = DecimalValue::parse(text)) return Value::decimal(*d);
      if (auto v = read_float(text)) return Value::floating(*v);
      break;
    default:
      break;
  }
  return Value::str(std::string(text));
}

}  // namespace zoq_tools::sqllogictest
