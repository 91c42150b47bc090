// Reading a planar point from a value: the List [x, y] that point() builds or the text form
// "(x,y)" / "[x,y]" / "x,y" users write. Used by every geospatial function that takes a point.
#pragma once

#include <expected>
#include <string_view>
#include <utility>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::scalar_geospatial {

// The coordinates of a point. Text: brackets stripped from both ends, split at commas into
// exactly two parts, each trimmed and read as a float ("point: cannot parse {}",
// "point.x: {}", "point.y: {}"). A two-element List: each element through to_f64. Anything
// else, Null included: "point: not coercible {}". All TypeMismatch.
zoq_sql::error::SQLResult<std::pair<double, double>> point_xy(const zoq_core::types::value::Value& v);

// A float in decimal or exponent notation with an optional sign, or inf/infinity/nan in any
// case; the whole text must be the number. The failure is the reader's description:
// "cannot parse float from empty string" or "invalid float literal".
std::expected<double, std::string_view> read_float_literal(std::string_view text);

}  // namespace zoq_sql::expr::scalar_geospatial
