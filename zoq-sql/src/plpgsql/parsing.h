// The PL/pgSQL front end's text work around libpg_query's PL/pgSQL parser: the synthetic
// CREATE FUNCTION text a body is wrapped in, and the normalisation of exception condition
// names written in handlers and RAISE.
#pragma once

#include <string>
#include <string_view>

#include "zoq-sql/error.h"

namespace zoq_sql::plpgsql::parsing {

// "$__zoq_plpgsql_N$" for the smallest N whose tag does not occur in `body`, so the body can
// never end the dollar quote early.
std::string fresh_dollar_tag(std::string_view body);

// The CREATE FUNCTION text a DO block's body is parsed as: a function without parameters
// returning void.
std::string do_block_function_text(std::string_view body);

// A condition name as a handler or RAISE writes it: "others" (only where allowed), a table
// name in lower case, or a five-character SQLSTATE in upper case.
error::SQLResult<std::string> normalize_condition(std::string_view name, bool allow_others);

}  // namespace zoq_sql::plpgsql::parsing
