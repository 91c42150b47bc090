// The PL/pgSQL front end's entry points: a routine body (of a CREATE FUNCTION or a DO block)
// wrapped in a synthetic CREATE FUNCTION text, parsed by libpg_query's PL/pgSQL parser, and its
// JSON description read strictly into a PLpgSQLFunction.
#pragma once

#include <string_view>

#include "zoq-sql/ast/routine_definitions.h"
#include "zoq-sql/error.h"
#include "zoq-sql/plpgsql/plpgsql_function.h"

namespace zoq_sql::plpgsql::parsing {

// A routine whose body is PL/pgSQL source; a compiled SQL-standard body is refused.
error::SQLResult<PLpgSQLFunction> parse_function(const ast::CreateFunction& def);

// The body of a DO block, parsed as a function without parameters returning void.
error::SQLResult<PLpgSQLFunction> parse_do_block(std::string_view body);

// A complete CREATE FUNCTION text with a PL/pgSQL body.
error::SQLResult<PLpgSQLFunction> parse_plpgsql_text(std::string_view create_function_text);

}  // namespace zoq_sql::plpgsql::parsing
