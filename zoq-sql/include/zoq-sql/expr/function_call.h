// Function-call resolution: every SQL function call that reaches scalar evaluation is resolved
// here by name, in a fixed order: session functions through the engine hook (random, setseed,
// current_schema, current_schemas); refusal of the registry's special functions; named
// arguments (make_interval or a user function); sequences; host-registered functions; the
// built-in families; user-defined functions; otherwise "function f(types) does not exist".
#pragma once

#include <span>
#include <string_view>

#include "zoq-sql/expr/eval_context.h"

namespace zoq_sql::expr {

// Resolves and runs one call. `name` as written (a "pg_catalog." prefix and capitals allowed).
SQLResult<Value> eval_function_call(std::string_view name, std::span<const CallArg> args, const EvalContext& ctx);

// nextval, currval and setval through the engine hook.
SQLResult<Value> eval_sequence_function(std::string_view name, std::span<const Value> args, const EvalContext& ctx);

// Routine 42883 "function {name}({types}) does not exist", a named argument shown as
// "name => type". Also the error of an unresolvable table function in FROM.
SQLError unknown_function_error(std::string_view name, std::span<const CallArg> args);

// The SQL type name of a value in that message: unknown, boolean, integer, double precision,
// text, bytea, interval or timestamp, numeric, anyarray, record.
std::string_view sql_type_name(const Value& v);

// Three-valued BETWEEN over two orderings (value against low, then against high): false as
// soon as one bound is known to fail, Null when a Null leaves it open, else true.
SQLResult<Value> eval_between(const Value& value, const Value& low, const Value& high);

}  // namespace zoq_sql::expr
