// The handlers of the math family, grouped by kind of function; math_functions.cc routes the
// family's names to them.
#pragma once

#include <span>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::scalar_math {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// lpad, rpad, repeat, translate, overlay, split_part, format.
SQLResult<Value> eval_text_formatting(std::string_view name, std::span<const Value> args);
// md5, encode, decode.
SQLResult<Value> eval_encoding(std::string_view name, std::span<const Value> args);

}  // namespace zoq_sql::expr::scalar_math
