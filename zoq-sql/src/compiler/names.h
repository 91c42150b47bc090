// Relation and routine names as the statement compilers carry them: one text, name or
// schema.name, each component quoted only when it is not a plain lower-case identifier; and
// the checks every CREATE of a durable relation passes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::names {

// A component stays as it is when it is a plain lower-case identifier ([_a-z][_a-z0-9$]*);
// otherwise it is written between double quotes with inner double quotes doubled.
std::string render_relation_component(std::string_view component);

// name or schema.name; the catalog (database) part is left to the caller to refuse.
std::string range_var_name(const PgQuery__RangeVar& range_var);

// A routine name of one or two String nodes, rendered and joined with ".". `label` names the
// statement in the error texts ("CALL", "CREATE FUNCTION", "function call", ...).
error::SQLResult<std::string> compile_qualified_name(std::span<PgQuery__Node* const> names,
                                                     std::string_view label);

// Refuses a cross-database name and every persistence but permanent.
error::SQLResult<void> validate_durable_create_relation(const PgQuery__RangeVar& range_var,
                                                        std::string_view label);

// Refuses the CREATE TABLE clauses the engine does not build, before columns are compiled.
error::SQLResult<void> validate_create_table_envelope(const PgQuery__CreateStmt& stmt,
                                                      std::string_view label);

}  // namespace zoq_sql::compiler::names
