// The routine statements: CREATE FUNCTION / PROCEDURE (PL/pgSQL bodies stay source text,
// SQL-standard bodies are compiled), DO, CALL and DROP FUNCTION / PROCEDURE, and the type names
// of routine signatures. Nothing here looks at the catalog.
#pragma once

#include <string>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::routines {

using error::SQLResult;

SQLResult<ast::CreateFunction> compile_create_function(const PgQuery__CreateFunctionStmt& node);

// RETURN expression, or the statement list of BEGIN ATOMIC ... END.
SQLResult<std::vector<ast::Statement>> compile_sql_standard_body(const PgQuery__Node* node);

// A SELECT of the expression alone: no FROM, no other clause.
ast::Statement select_of_expr(ast::expressions::Expr expr);

SQLResult<ast::Statement> compile_do(const PgQuery__DoStmt& node);

SQLResult<ast::Statement> compile_call(const PgQuery__CallStmt& node);

// DROP FUNCTION (is_procedure false) or DROP PROCEDURE; the DROP compiler hands these kinds on.
SQLResult<ast::Statement> compile_drop_function(const PgQuery__DropStmt& node, bool is_procedure);

// The base name of a signature type, lower case, with %type and one [] per array bound; type
// modifiers and a schema qualifier are dropped.
SQLResult<std::string> compile_function_type_name(const PgQuery__TypeName& type);

}  // namespace zoq_sql::compiler::routines
