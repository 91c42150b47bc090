// Small readers of argument values that several function families share: character trimming and
// character positions, the SQL type name of a value, the reading of a two-dimensional point, and
// rounding and truncation to a number of places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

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

// The byte offset where each character starts, followed by the text's length; a malformed byte
// counts as one character of its own, so slicing at these offsets keeps every byte.
std::vector<std::size_t> char_offsets(std::string_view text);

// The number of characters of a text, counted as char_offsets counts them.
std::size_t char_count(std::string_view text);

// True when a 64-bit integer fits 32 bits.
bool fits_i32(std::int64_t v);

// 10 to an integer power by repeated squaring, a negative power through the reciprocal.
double pow10i(std::int32_t n);

// round(x) / round(x, places) and trunc(x) / trunc(x, places), once the caller has checked the
// argument count: integers stand, floats and decimals are rounded or cut; a decimal keeps exact
// places, a float is scaled by a power of ten. The errors name the function of `mode`.
enum class PlacesMode { Round, Trunc };
SQLResult<Value> to_places(std::span<const Value> args, PlacesMode mode);

// A point as (x, y): text such as "(1, 2)" or "[1,2]", or a List of two numbers.
SQLResult<std::pair<double, double>> point_xy(const Value& v);

}  // namespace zoq_sql::expr::scalar_helpers
