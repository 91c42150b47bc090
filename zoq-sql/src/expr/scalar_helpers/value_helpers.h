// Small readers of argument values that several function families share: character trimming,
// the SQL type name of a value and the reading of a two-dimensional point.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::scalar_helpers {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLResult;

// trim/btrim/ltrim/rtrim over the call's arguments: 1 or 2 ("trim takes 1-2 args"); Null text
// or Null set gives Null; one argument trims Unicode white space, two the characters of the
// second text, at the chosen ends.
SQLResult<Value> trim_chars(std::span<const Value> args, bool at_start, bool at_end);

// The SQL type name of a value: "integer", "text", "timestamp with time zone", ...
std::string_view typeof_value(const Value& v);

// A point as (x, y): text such as "(1, 2)" or "[1,2]", or a List of two numbers.
SQLResult<std::pair<double, double>> point_xy(const Value& v);

}  // namespace zoq_sql::expr::scalar_helpers
