// The routine statement compilers that other statement compilers hand nodes to.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::routines {

// DROP FUNCTION (is_procedure false) or DROP PROCEDURE (true) into Statement::DropFunction.
error::SQLResult<ast::Statement> compile_drop_function(const PgQuery__DropStmt& node, bool is_procedure);

}  // namespace zoq_sql::compiler::routines
