// The PL/pgSQL front end's text work around libpg_query's PL/pgSQL parser: the synthetic
// CREATE FUNCTION text a body is wrapped in, the row-field lists of row datums and INTO
// targets, and the normalisation of exception condition names written in handlers and RAISE.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plpgsql/json_validation.h"
#include "zoq-sql/error.h"
#include "zoq-sql/plpgsql/parsing.h"

namespace zoq_sql::plpgsql::parsing {

// "$__zoq_plpgsql_N$" for the smallest N whose tag does not occur in `body`, so the body can
// never end the dollar quote early.
std::string fresh_dollar_tag(std::string_view body);

// The CREATE FUNCTION text a DO block's body is parsed as: a function without parameters
// returning void.
std::string do_block_function_text(std::string_view body);

// The CREATE FUNCTION / PROCEDURE text a routine's body is parsed as: its name as one quoted
// identifier, its parameters and return clause, the body in a fresh dollar quote.
error::SQLResult<std::string> function_text(const ast::CreateFunction& def);

// The fields of the inner object of a PLpgSQL_row node.
error::SQLResult<std::vector<PLpgSQLRowField>> lower_row_fields(const json_validation::Json& row);

// A condition name as a handler or RAISE writes it: "others" (only where allowed), a table
// name in lower case, or a five-character SQLSTATE in upper case.
error::SQLResult<std::string> normalize_condition(std::string_view name, bool allow_others);

}  // namespace zoq_sql::plpgsql::parsing
