// The operator functions the SQL compiler lowers syntax into: subscripts and slices
// (__subscript, __slice), comparisons against ANY/ALL of an array (__any_op, __all_op),
// IS DISTINCT FROM (__is_distinct) and BETWEEN SYMMETRIC (__between_symmetric).
#include <algorithm>
#include <compare>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "expr/scalar_postgres/function_groups.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"
#include "zoq-sql/expr/function_call.h"

namespace zoq_sql::expr::scalar_postgres {

namespace {

using binary::BinaryOp;
using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;
using conversion::to_i64;
using conversion::value_to_string;

SQLResult<Value> subscript(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(SQLError::type_mismatch("subscript takes 2 args"));
  const Value& base = args[0];
  if (base.is_null() || args[1].is_null()) return Value::null();
  if (base.kind() == ValueKind::List) {
    auto pos = to_i64(args[1]);
    if (!pos) return std::unexpected(std::move(pos.error()));
    const auto& items = base.as_list();
    if (*pos < 1 || static_cast<std::uint64_t>(*pos) > items.size()) return Value::null();
    return items[static_cast<std::size_t>(*pos - 1)];
  }
  if (base.kind() == ValueKind::Map) {
    const auto& map = base.as_map();
    auto it = map.find(value_to_string(args[1]));
    return it == map.end() ? Value::null() : it->second;
  }
  return std::unexpected(SQLError::type_mismatch("cannot subscript " + to_debug_string(base)));
}

SQLResult<Value> slice(std::span<const Value> args) {
  if (args.size() != 3) return std::unexpected(SQLError::type_mismatch("slice takes 3 args"));
  const Value& base = args[0];
  if (base.is_null()) return Value::null();
  if (base.kind() != ValueKind::List) return std::unexpected(SQLError::type_mismatch("cannot slice " + to_debug_string(base)));
  const auto& items = base.as_list();
  const auto length = static_cast<std::int64_t>(items.size());
  std::int64_t lower = 1;
  if (!args[1].is_null()) {
    auto lo = to_i64(args[1]);
    if (!lo) return std::unexpected(std::move(lo.error()));
    lower = std::max<std::int64_t>(*lo, 1);
  }
  std::int64_t upper = length;
  if (!args[2].is_null()) {
    auto hi = to_i64(args[2]);
    if (!hi) return std::unexpected(std::move(hi.error()));
    upper = std::min(*hi, length);
  }
  if (lower > length || upper < lower) return Value::list({});
  return Value::list(Value::List(items.begin() + (lower - 1), items.begin() + upper));
}

std::optional<BinaryOp> comparison_operator(std::string_view text) {
  if (text == "=") return BinaryOp::Equal;
  if (text == "<>" || text == "!=") return BinaryOp::NotEqual;
  if (text == "<") return BinaryOp::Less;
  if (text == "<=") return BinaryOp::LessEqual;
  if (text == ">") return BinaryOp::Greater;
  if (text == ">=") return BinaryOp::GreaterEqual;
  return std::nullopt;
}

// x op ANY (array) when `any`, else x op ALL (array), with SQL's three-valued outcome.
SQLResult<Value> quantified_comparison(std::span<const Value> args, bool any) {
  if (args.size() != 3) return std::unexpected(SQLError::type_mismatch("ANY/ALL takes 3 args"));
  const std::string op_text = value_to_string(args[2]);
  auto op = comparison_operator(op_text);
  if (!op) return std::unexpected(SQLError::unsupported(fmt::format("operator `{}` with ANY/ALL", op_text)));
  if (args[1].is_null()) return Value::null();
  if (args[1].kind() != ValueKind::List) return std::unexpected(SQLError::type_mismatch("ANY/ALL requires an array"));
  bool saw_null = false;
  for (const Value& element : args[1].as_list()) {
    auto outcome = binary::eval_comparison_op(*op, args[0], element);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (outcome->is_null()) {
      saw_null = true;
    } else if (outcome->kind() == ValueKind::Bool && outcome->as_bool() == any) {
      return Value::boolean(any);
    }
  }
  return saw_null ? Value::null() : Value::boolean(!any);
}

SQLResult<Value> is_distinct(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(SQLError::type_mismatch("IS DISTINCT FROM takes 2 args"));
  const Value& a = args[0];
  const Value& b = args[1];
  if (a.is_null()) return Value::boolean(!b.is_null());
  if (b.is_null()) return Value::boolean(true);
  if (auto equal = binary::values_equal_nullable(a, b)) return Value::boolean(!*equal);
  // Unknown only for arrays holding Nulls, whose elements compare as not distinct when both
  // are Null: [1, NULL] is not distinct from [1, NULL].
  return Value::boolean(!a.eq(b));
}

SQLResult<Value> between_symmetric(std::span<const Value> args) {
  if (args.size() != 3) return std::unexpected(SQLError::type_mismatch("BETWEEN SYMMETRIC takes 3 args"));
  const Value& x = args[0];
  auto c1 = binary::compare_nullable(x, args[1]);
  if (!c1) return std::unexpected(std::move(c1.error()));
  auto c2 = binary::compare_nullable(x, args[2]);
  if (!c2) return std::unexpected(std::move(c2.error()));
  // x >= a AND x <= b, three-valued.
  std::optional<bool> at_least_a;
  if (*c1) at_least_a = **c1 != std::strong_ordering::less;
  std::optional<bool> at_most_b;
  if (*c2) at_most_b = **c2 != std::strong_ordering::greater;
  std::optional<bool> first;
  if (at_least_a == false || at_most_b == false) {
    first = false;
  } else if (at_least_a && at_most_b) {
    first = true;
  }
  auto second = eval_between(x, args[2], args[1]);
  if (!second) return std::unexpected(std::move(second.error()));
  const bool second_true = second->kind() == ValueKind::Bool && second->as_bool();
  const bool second_known = second->kind() == ValueKind::Bool;
  if (first == true || second_true) return Value::boolean(true);
  if (!first || !second_known) return Value::null();
  return Value::boolean(false);
}

}  // namespace

CallOutcome eval_operator_functions(std::string_view name, std::span<const Value> args) {
  if (name == "__subscript") return lift(subscript(args));
  if (name == "__slice") return lift(slice(args));
  if (name == "__any_op") return lift(quantified_comparison(args, true));
  if (name == "__all_op") return lift(quantified_comparison(args, false));
  if (name == "__is_distinct") return lift(is_distinct(args));
  if (name == "__between_symmetric") return lift(between_symmetric(args));
  return not_handled();
}

}  // namespace zoq_sql::expr::scalar_postgres
