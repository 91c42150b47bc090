#include "zoq-sql/expr/binary.h"

#include <array>

#include <fmt/format.h>

#include "zoq-core/debug_text.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/json.h"
#include "zoq-sql/expr/time.h"

namespace zoq_sql::expr::binary {

namespace {

using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::to_debug_string;
using zoq_core::types::value::ValueKind;

bool is_number(ValueKind k) { return k == ValueKind::Int || k == ValueKind::Float || k == ValueKind::Decimal; }

std::string op_name(BinaryOp op) { return zoq_core::debug_text::to_debug_string(op); }

SQLError cannot_compare(const Value& lhs, const Value& rhs) {
  return SQLError::type_mismatch(fmt::format("cannot compare {} with {}", to_debug_string(lhs), to_debug_string(rhs)));
}

DecimalValue bool_decimal(bool b) { return DecimalValue::from_i64(b ? 1 : 0); }

Value from_order(std::strong_ordering o, BinaryOp op) {
  switch (op) {
    case BinaryOp::Less: return Value::boolean(o < 0);
    case BinaryOp::LessEqual: return Value::boolean(o <= 0);
    case BinaryOp::Greater: return Value::boolean(o > 0);
    default: return Value::boolean(o >= 0);
  }
}

SQLResult<Value> int_arith(std::int64_t a, std::int64_t b, BinaryOp op) {
  std::int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case BinaryOp::Add: overflow = __builtin_add_overflow(a, b, &r); break;
    case BinaryOp::Subtract: overflow = __builtin_sub_overflow(a, b, &r); break;
    case BinaryOp::Multiply: overflow = __builtin_mul_overflow(a, b, &r); break;
    default:
      if (b == 0) return std::unexpected(division_by_zero());
      if (a == std::numeric_limits<std::int64_t>::min() && b == -1) return std::unexpected(out_of_range("bigint"));
      r = a / b;
      break;
  }
  if (overflow) return std::unexpected(out_of_range("bigint"));
  return Value::integer(r);
}

SQLResult<Value> float_arith(const Value& lhs, const Value& rhs, BinaryOp op) {
  auto a = conversion::to_f64(lhs);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = conversion::to_f64(rhs);
  if (!b) return std::unexpected(std::move(b.error()));
  switch (op) {
    case BinaryOp::Add: return Value::floating(*a + *b);
    case BinaryOp::Subtract: return Value::floating(*a - *b);
    case BinaryOp::Multiply: return Value::floating(*a * *b);
    default:
      if (*b == 0.0) return std::unexpected(division_by_zero());
      return Value::floating(*a / *b);
  }
}

}  // namespace

SQLError out_of_range(std::string_view type_name) {
  return SQLError::routine("22003", fmt::format("{} out of range", type_name));
}

SQLError division_by_zero() { return SQLError::routine("22012", "division by zero"); }

SQLResult<Value> eval_binary_values(BinaryOp op, const Value& lhs, const Value& rhs) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual:
    case BinaryOp::Less:
    case BinaryOp::LessEqual:
    case BinaryOp::Greater:
    case BinaryOp::GreaterEqual: return eval_comparison_op(op, lhs, rhs);
    case BinaryOp::Add:
    case BinaryOp::Subtract:
    case BinaryOp::Multiply:
    case BinaryOp::Divide: return arith(lhs, rhs, op);
  }
  return std::unexpected(SQLError::internal("unknown binary operator"));
}

SQLResult<Value> eval_comparison_op(BinaryOp op, const Value& lhs, const Value& rhs) {
  switch (op) {
    case BinaryOp::Equal:
    case BinaryOp::NotEqual: {
      const auto eq = values_equal_nullable(lhs, rhs);
      if (!eq) return Value::null();
      return Value::boolean(op == BinaryOp::Equal ? *eq : !*eq);
    }
    case BinaryOp::Less:
    case BinaryOp::LessEqual:
    case BinaryOp::Greater:
    case BinaryOp::GreaterEqual: {
      auto order = compare_nullable(lhs, rhs);
      if (!order) return std::unexpected(std::move(order.error()));
      if (!*order) return Value::null();
      return from_order(**order, op);
    }
    default:
      return std::unexpected(
          SQLError::internal(fmt::format("non-comparison operator {} reached comparison evaluation", op_name(op))));
  }
}

SQLResult<Value> arith(const Value& lhs, const Value& rhs, BinaryOp op) {
  if (lhs.is_null() || rhs.is_null()) return Value::null();
  const ValueKind l = lhs.kind();
  const ValueKind r = rhs.kind();
  if (l == ValueKind::Int && r == ValueKind::Int) return int_arith(lhs.as_int(), rhs.as_int(), op);
  if (op == BinaryOp::Subtract && (l == ValueKind::List || l == ValueKind::Map)) {
    const std::array<Value, 2> operands{lhs, rhs};
    auto deleted = json::json_delete(operands);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    if (*deleted) return std::move(**deleted);
    // Declined: subtraction goes on with arithmetic (and the operand's conversion error).
  }
  if (l == ValueKind::Temporal || r == ValueKind::Temporal) return time::temporal_arith(lhs, rhs, op);
  if (l == ValueKind::Float || r == ValueKind::Float || (l != ValueKind::Decimal && r != ValueKind::Decimal)) {
    return float_arith(lhs, rhs, op);
  }
  return decimal_arith(lhs, rhs, op);
}

SQLResult<Value> decimal_arith(const Value& lhs, const Value& rhs, BinaryOp op) {
  auto a = conversion::to_decimal(lhs);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = conversion::to_decimal(rhs);
  if (!b) return std::unexpected(std::move(b.error()));
  std::optional<DecimalValue> r;
  switch (op) {
    case BinaryOp::Add: r = a->checked_add(*b); break;
    case BinaryOp::Subtract: r = a->checked_sub(*b); break;
    case BinaryOp::Multiply: r = a->checked_mul(*b); break;
    case BinaryOp::Divide:
      if (b->is_zero()) return std::unexpected(division_by_zero());
      r = a->checked_div(*b);
      break;
    default:
      return std::unexpected(
          SQLError::internal(fmt::format("non-arithmetic operator {} reached decimal arithmetic", op_name(op))));
  }
  if (!r) return std::unexpected(out_of_range("numeric"));
  return Value::decimal(*r);
}

SQLResult<NullableOrdering> compare_nullable(const Value& lhs, const Value& rhs) {
  if (lhs.is_null() || rhs.is_null()) return NullableOrdering{};
  const ValueKind l = lhs.kind();
  const ValueKind r = rhs.kind();
  if (l == ValueKind::Bool && r == ValueKind::Bool) return NullableOrdering{lhs.as_bool() <=> rhs.as_bool()};
  if (l == ValueKind::Bool && r == ValueKind::Decimal) return NullableOrdering{bool_decimal(lhs.as_bool()).cmp(rhs.as_decimal())};
  if (l == ValueKind::Decimal && r == ValueKind::Bool) return NullableOrdering{lhs.as_decimal().cmp(bool_decimal(rhs.as_bool()))};
  if (is_number(l) && is_number(r)) return NullableOrdering{Value::cmp(lhs, rhs)};
  if (l == ValueKind::Str && r == ValueKind::Str) return NullableOrdering{Value::cmp(lhs, rhs)};
  if (l == ValueKind::Str && r == ValueKind::Temporal) {
    auto parsed = TemporalValue::parse_same_kind(rhs.as_temporal(), lhs.as_str());
    if (!parsed) return std::unexpected(cannot_compare(lhs, rhs));
    return NullableOrdering{parsed->cmp(rhs.as_temporal())};
  }
  if (l == ValueKind::Temporal && r == ValueKind::Str) {
    auto parsed = TemporalValue::parse_same_kind(lhs.as_temporal(), rhs.as_str());
    if (!parsed) return std::unexpected(cannot_compare(lhs, rhs));
    return NullableOrdering{lhs.as_temporal().cmp(*parsed)};
  }
  if (l == ValueKind::Temporal && r == ValueKind::Temporal) return NullableOrdering{lhs.as_temporal().cmp(rhs.as_temporal())};
  if (l == ValueKind::List && r == ValueKind::List) {
    const auto& a = lhs.as_list();
    const auto& b = rhs.as_list();
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto c = compare_nullable(a[i], b[i]);
      if (!c) return c;
      if (!*c || **c != 0) return c;
    }
    return NullableOrdering{a.size() <=> b.size()};
  }
  return std::unexpected(cannot_compare(lhs, rhs));
}

std::optional<bool> values_equal_nullable(const Value& lhs, const Value& rhs) {
  if (lhs.is_null() || rhs.is_null()) return std::nullopt;
  const ValueKind l = lhs.kind();
  const ValueKind r = rhs.kind();
  if (l == ValueKind::Bool && r == ValueKind::Decimal) return bool_decimal(lhs.as_bool()) == rhs.as_decimal();
  if (l == ValueKind::Decimal && r == ValueKind::Bool) return lhs.as_decimal() == bool_decimal(rhs.as_bool());
  if (l == ValueKind::Str && r == ValueKind::Temporal) {
    auto parsed = TemporalValue::parse_same_kind(rhs.as_temporal(), lhs.as_str());
    return parsed && *parsed == rhs.as_temporal();
  }
  if (l == ValueKind::Temporal && r == ValueKind::Str) {
    auto parsed = TemporalValue::parse_same_kind(lhs.as_temporal(), rhs.as_str());
    return parsed && lhs.as_temporal() == *parsed;
  }
  if (l == ValueKind::List && r == ValueKind::List) {
    const auto& a = lhs.as_list();
    const auto& b = rhs.as_list();
    if (a.size() != b.size()) return false;
    bool unknown = false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto eq = values_equal_nullable(a[i], b[i]);
      if (!eq) {
        unknown = true;
      } else if (!*eq) {
        return false;
      }
    }
    if (unknown) return std::nullopt;
    return true;
  }
  // Numbers across kinds, temporals, and every other pair: the value order's equality.
  return lhs.eq(rhs);
}

bool truthy(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Null: return false;
    case ValueKind::Bool: return v.as_bool();
    case ValueKind::Int: return v.as_int() != 0;
    case ValueKind::Float: return v.as_float() != 0.0;
    case ValueKind::Str: return !v.as_str().empty();
    case ValueKind::Decimal: return !v.as_decimal().is_zero();
    default: return true;
  }
}

const Value* row_column_value(const ValueMap& row, std::string_view name) {
  if (auto it = row.find(name); it != row.end()) return &it->second;
  for (const auto& [key, value] : row) {
    const auto dot = key.rfind('.');
    if (dot != std::string::npos && std::string_view(key).substr(dot + 1) == name) return &value;
  }
  return nullptr;
}

}  // namespace zoq_sql::expr::binary
