// The handlers of the core family, grouped by kind of function; core_functions.cc routes the
// family's names to them.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::scalar_core {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

using Handler = SQLResult<Value> (*)(std::string_view name, std::span<const Value> args);

// coalesce, nullif, greatest, least.
SQLResult<Value> eval_null_selection(std::string_view name, std::span<const Value> args);
// upper ... chr: the text functions, concat_op included.
SQLResult<Value> eval_text(std::string_view name, std::span<const Value> args);
// abs ... lcm.
SQLResult<Value> eval_numeric(std::string_view name, std::span<const Value> args);
// like, ilike, regexp_match, regexp_matches, regexp_replace.
SQLResult<Value> eval_pattern(std::string_view name, std::span<const Value> args);


}  // namespace zoq_sql::expr::scalar_core
