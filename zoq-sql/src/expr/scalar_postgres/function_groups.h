// The three groups of the PostgreSQL compatibility family (scalar and text functions, array
// functions, and the operator functions the compiler lowers syntax into). Each answers the
// names of its group and leaves every other name not handled.
#pragma once

#include <span>
#include <string_view>

#include "zoq-sql/expr/eval_context.h"

namespace zoq_sql::expr::scalar_postgres {

CallOutcome eval_text_functions(std::string_view name, std::span<const Value> args);
CallOutcome eval_pg_array_functions(std::string_view name, std::span<const Value> args);
CallOutcome eval_operator_functions(std::string_view name, std::span<const Value> args);

inline CallOutcome lift(SQLResult<Value> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return handled(std::move(*r));
}

}  // namespace zoq_sql::expr::scalar_postgres
