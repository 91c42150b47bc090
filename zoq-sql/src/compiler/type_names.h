// Column types from PostgreSQL type names: the engine's ColumnType for a TypeName node, and
// the MATCH kind of a FOREIGN KEY constraint.
#pragma once

#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/table_constraints.h"
#include "zoq-sql/ast/table_definitions.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::types {

// `column` names the column in the error texts only.
error::SQLResult<ast::ColumnType> compile_pg_type_name(const PgQuery__TypeName& type, std::string_view column);

// The MATCH text of a FOREIGN KEY constraint ("s", "f", "p" or empty).
error::SQLResult<ast::ForeignKeyMatch> compile_foreign_key_match(std::string_view match);

}  // namespace zoq_sql::compiler::types
