// Configuration, maintenance and transaction statements: SET / RESET, EXPLAIN, ANALYZE,
// TRUNCATE and the transaction verbs, keeping only what the engine executes.
#pragma once

#include <string_view>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::administrative {

error::SQLResult<ast::Statement::SetVariable> compile_variable_set(const PgQuery__VariableSetStmt& node);
error::SQLResult<ast::Statement::Explain> compile_explain(const PgQuery__ExplainStmt& node);
// `value` may be absent (a bare option means true); `option` names it in the error text.
error::SQLResult<bool> compile_explain_bool_option(const PgQuery__Node* value, std::string_view option);
error::SQLResult<ast::Statement::Analyze> compile_analyze(const PgQuery__VacuumStmt& node);
error::SQLResult<ast::Statement::Truncate> compile_truncate(const PgQuery__TruncateStmt& node);
error::SQLResult<ast::TransactionStmt> compile_transaction(const PgQuery__TransactionStmt& node);

}  // namespace zoq_sql::compiler::administrative
