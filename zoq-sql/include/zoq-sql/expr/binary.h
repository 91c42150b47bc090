// The ten binary operators applied to evaluated values (six three-valued comparisons, four
// arithmetic operators with overflow and division-by-zero checks), and the helpers the whole
// function library shares: the ordering and equality that may be unknown, SQL truth, the two
// standard numeric errors and the column lookup of a row map. All pure functions.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::binary {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;
using zoq_sql::ast::expressions::BinaryOp;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// An order that is unknown (nullopt) when a NULL took part.
using NullableOrdering = std::optional<std::strong_ordering>;

// Comparisons give Bool or Null; arithmetic gives a new value. An error of a conversion or of
// the temporal or JSON operation passes through unchanged.
SQLResult<Value> eval_binary_values(BinaryOp op, const Value& lhs, const Value& rhs);

// One of the six comparisons: Bool, or Null when the outcome is unknown.
SQLResult<Value> eval_comparison_op(BinaryOp op, const Value& lhs, const Value& rhs);

// One of the four arithmetic operators. Null in, Null out; Int with Int stays Int (checked);
// Temporal operands go to the time arithmetic; a List or Map minus anything is the JSON
// deletion; a Float on either side (or no Decimal at all) gives Float; otherwise Decimal.
SQLResult<Value> arith(const Value& lhs, const Value& rhs, BinaryOp op);

// Both operands as decimals (left first), checked.
SQLResult<Value> decimal_arith(const Value& lhs, const Value& rhs, BinaryOp op);

// The SQL order of two values: unknown when either is Null; numbers across kinds; texts by
// bytes; a text against a temporal read as that temporal's kind; lists element by element (the
// first pair that is not equal decides, unknown included). Kinds without an order between them
// fail with "cannot compare {} with {}".
SQLResult<NullableOrdering> compare_nullable(const Value& lhs, const Value& rhs);

// SQL equality: unknown (nullopt) when either is Null or a list pair is unknown and none is
// unequal; never an error (unrelated kinds are simply unequal).
std::optional<bool> values_equal_nullable(const Value& lhs, const Value& rhs);

// The truth of a condition: Null false, Bool itself, numbers non-zero (NaN true), texts
// non-empty, bytes, temporals, lists and maps always true.
bool truthy(const Value& v);

// The value of a column by name in a row map: the exact key, else the first key (ascending)
// whose part after its last dot is the name.
const Value* row_column_value(const ValueMap& row, std::string_view name);

// Routine 22003 "{type} out of range".
SQLError out_of_range(std::string_view type_name);
// Routine 22012 "division by zero".
SQLError division_by_zero();

}  // namespace zoq_sql::expr::binary
