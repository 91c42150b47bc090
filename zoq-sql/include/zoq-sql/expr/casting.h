// SQL CAST: converting a value to a type named by its SQL spelling, with modifiers such as
// numeric(10,2) and varchar(20) and array types written with a trailing "[]"; and the
// PostgreSQL array literal ('{1,{2,3},"a b",NULL}') with the shape of nested lists.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <string_view>
#include <vector>

#include "zoq-core/types/temporal.h"
#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::casting {

using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// The deepest nesting of braces an array literal may have. The literal is user text: deeper
// nesting is refused as malformed instead of being followed down the stack.
inline constexpr std::size_t kMaxArrayLiteralDepth = 100;

// CAST(value AS type_name). Null casts to Null whatever the name; the name is matched byte for
// byte against the lower-case spellings (no folding); an unknown base name is Unsupported
// "CAST AS {}".
SQLResult<Value> cast_value(const Value& value, std::string_view type_name);

// To one of "smallint", "integer" or "bigint" (the canonical name given), range-checked.
SQLResult<Value> cast_integer(const Value& value, std::string_view canonical_name);

using TemporalParser = std::optional<TemporalValue> (*)(std::string_view);

// A Temporal stays as it is (whatever its kind); anything else is read from its text.
SQLResult<Value> cast_temporal(const Value& value, TemporalParser parser, std::string_view type_name);

// PostgreSQL's boolean spellings (t, yes, on, 1, f, no, off, 0 and their prefixes).
SQLResult<Value> cast_boolean(const Value& value);

// The elements of the top-level array of an array literal: Str, Null, or List for nested
// braces. Faults: Routine 22P02 "malformed array literal: "{literal}" ({reason})".
SQLResult<std::vector<Value>> parse_pg_array_literal(std::string_view literal);

// The two faults of a nested list's shape.
enum class ShapeFault { MixedNesting, MismatchedDimensions };

// The lengths of each level, outermost first: [n] for a flat list, n followed by the common
// shape of the elements when all are lists. Walks without recursion.
std::expected<std::vector<std::size_t>, ShapeFault> array_shape(std::span<const Value> elements);

// The shape, or TypeMismatch with the fault's text.
SQLResult<std::vector<std::size_t>> array_dimensions(std::span<const Value> elements);

// "cannot mix nested arrays and scalar elements" / "multidimensional arrays must have matching
// dimensions".
std::string_view shape_fault_text(ShapeFault fault);

}  // namespace zoq_sql::expr::casting
