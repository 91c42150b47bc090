// Small readers shared by the PL/pgSQL front end for what libpg_query's PL/pgSQL parser
// writes into its JSON description of a function.
#pragma once

#include <string>
#include <string_view>

namespace zoq_sql::plpgsql::json_validation {

// A declared type as the routine compares types: trimmed, ASCII lower case, without a
// leading "pg_catalog." and without double quotes. A quoted "pg_catalog"."int4" keeps its
// prefix (the prefix is looked for before the quotes go). The result may be empty.
std::string normalize_plpgsql_type(std::string_view type);

}  // namespace zoq_sql::plpgsql::json_validation
