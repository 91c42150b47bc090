// The built-in function families and what they share. A family is one function
//
//   CallOutcome eval_<family>_functions(std::string_view name, std::span<const Value> args);
//
// in its own namespace and source folder (zoq_sql::expr::scalar_core in src/expr/scalar_core,
// ...). `name` is the normalised call name (no "pg_catalog." prefix, ASCII letters lower-cased),
// `args` the evaluated positional arguments. The answer is a value, an SQLError, or
// not_handled() for a name the family does not own, which passes the call to the next family.
// The dispatcher (scalar_dispatch.h) asks the families in the fixed order core, math,
// temporal, JSON, array, PostgreSQL compatibility, geospatial; core, math and PostgreSQL
// compatibility are asked only for the names of their tables below, the others always.
//
// A family reads its arguments through the conversions of conversion.h (to_f64, to_i64,
// to_decimal, value_to_string, ...), compares with binary.h (compare_nullable,
// values_equal_nullable), reports range and division errors with out_of_range and
// division_by_zero, and guards user-sized results with checked_result_size. Argument-count
// errors use wrong_arg_count, a missing positional argument missing_arg.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"
#include "zoq-sql/expr/eval_context.h"

namespace zoq_sql::expr {

// TypeMismatch "{function} takes {accepted} arg" when `accepted` is "1", else "... args":
// "mod takes 2 args", "round takes 1-2 args".
SQLError wrong_arg_count(std::string_view function, std::string_view accepted);

// TypeMismatch "missing arg #{index}" (0-based).
SQLError missing_arg(std::size_t index);

// The argument at a 0-based position, or the missing-argument error.
SQLResult<const Value*> arg_at(std::span<const Value> args, std::size_t index);

// ---- Name tables of the families the dispatcher filters by name ----

inline constexpr std::array<std::string_view, 46> kCoreFunctionNames = {
    "coalesce", "nullif",    "greatest",    "least",          "upper",          "lower",
    "length",   "char_length", "character_length", "octet_length", "trim",       "btrim",
    "ltrim",    "rtrim",     "initcap",     "reverse",        "concat",         "concat_op",
    "concat_ws", "replace",  "substring",   "substr",         "left",           "right",
    "abs",      "round",     "ceil",        "ceiling",        "floor",          "power",
    "pow",      "sqrt",      "mod",         "div",            "gcd",            "lcm",
    "starts_with", "position", "strpos",    "ascii",          "like",           "ilike",
    "chr",      "regexp_match", "regexp_matches", "regexp_replace"};

inline constexpr std::array<std::string_view, 33> kMathFunctionNames = {
    "sin",   "cos",   "tan",    "asin",    "acos",    "atan",      "atan2",        "sinh",  "cosh",
    "tanh",  "exp",   "ln",     "log",     "log10",   "log2",      "cbrt",         "sign",  "trunc",
    "pi",    "degrees", "radians", "random", "width_bucket", "lpad", "rpad",       "repeat", "translate",
    "overlay", "format", "md5",  "encode",  "decode",  "split_part"};

inline constexpr std::array<std::string_view, 30> kPostgresFunctionNames = {
    "factorial",     "bit_length",     "to_hex",         "string_to_array", "string_to_table",
    "quote_ident",   "quote_literal",  "quote_nullable", "regexp_count",    "regexp_like",
    "similar_to",    "num_nulls",      "num_nonnulls",   "current_database", "current_catalog",
    "current_user",  "session_user",   "array_positions", "array_replace",  "array_to_string",
    "array_fill",    "trim_array",     "array_sample",   "array_overlap",   "__subscript",
    "__slice",       "__any_op",       "__all_op",       "__is_distinct",   "__between_symmetric"};

// Exact byte comparison against a table.
template <std::size_t N>
constexpr bool in_table(const std::array<std::string_view, N>& table, std::string_view name) {
  for (auto n : table) {
    if (n == name) return true;
  }
  return false;
}

// ---- The seven families ----

namespace scalar_core {
CallOutcome eval_core_functions(std::string_view name, std::span<const Value> args);
}
namespace scalar_math {
CallOutcome eval_math_functions(std::string_view name, std::span<const Value> args);
}
namespace scalar_temporal {
CallOutcome eval_temporal_functions(std::string_view name, std::span<const Value> args);
}
namespace scalar_json {
CallOutcome eval_json_functions(std::string_view name, std::span<const Value> args);
}
namespace scalar_array {
CallOutcome eval_array_functions(std::string_view name, std::span<const Value> args);
}
namespace scalar_postgres {
CallOutcome eval_postgres_functions(std::string_view name, std::span<const Value> args);
}
namespace scalar_geospatial {
CallOutcome eval_geospatial_functions(std::string_view name, std::span<const Value> args);
}

}  // namespace zoq_sql::expr
