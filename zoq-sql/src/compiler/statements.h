// The statement compilers the dispatcher hands a node to, one per statement kind besides
// SELECT, VALUES, SHOW, DISCARD and DEALLOCATE. Each takes its own parse node and returns the
// compiled statement or the first error met.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::statements {

using error::SQLResult;

SQLResult<ast::Statement> compile_insert(const PgQuery__InsertStmt& node);
SQLResult<ast::Statement> compile_update(const PgQuery__UpdateStmt& node);
SQLResult<ast::Statement> compile_delete(const PgQuery__DeleteStmt& node);
SQLResult<ast::Statement> compile_merge(const PgQuery__MergeStmt& node);
SQLResult<ast::Statement> compile_create_table(const PgQuery__CreateStmt& node);
SQLResult<ast::Statement> compile_create_index(const PgQuery__IndexStmt& node);
SQLResult<ast::Statement> compile_create_sequence(const PgQuery__CreateSeqStmt& node);
SQLResult<ast::Statement> compile_alter_sequence(const PgQuery__AlterSeqStmt& node);
// DROP of relations, and of routines (DropFunction).
SQLResult<ast::Statement> compile_drop(const PgQuery__DropStmt& node);
SQLResult<ast::Statement> compile_alter_table(const PgQuery__AlterTableStmt& node);
SQLResult<ast::Statement> compile_rename(const PgQuery__RenameStmt& node);
SQLResult<ast::Statement> compile_create_view(const PgQuery__ViewStmt& node);
SQLResult<ast::Statement> compile_create_schema(const PgQuery__CreateSchemaStmt& node);
SQLResult<ast::Statement> compile_create_table_as(const PgQuery__CreateTableAsStmt& node);
SQLResult<ast::Statement> compile_create_foreign_server(const PgQuery__CreateForeignServerStmt& node);
SQLResult<ast::Statement> compile_create_foreign_table(const PgQuery__CreateForeignTableStmt& node);
SQLResult<ast::Statement> compile_prepare(const PgQuery__PrepareStmt& node);
SQLResult<ast::Statement> compile_execute(const PgQuery__ExecuteStmt& node);
SQLResult<ast::Statement> compile_variable_set(const PgQuery__VariableSetStmt& node);
SQLResult<ast::Statement> compile_explain(const PgQuery__ExplainStmt& node);
// ANALYZE; VACUUM is refused.
SQLResult<ast::Statement> compile_vacuum(const PgQuery__VacuumStmt& node);
SQLResult<ast::Statement> compile_truncate(const PgQuery__TruncateStmt& node);
SQLResult<ast::Statement> compile_transaction(const PgQuery__TransactionStmt& node);
SQLResult<ast::Statement> compile_create_function(const PgQuery__CreateFunctionStmt& node);
SQLResult<ast::Statement> compile_do(const PgQuery__DoStmt& node);
SQLResult<ast::Statement> compile_call(const PgQuery__CallStmt& node);

}  // namespace zoq_sql::compiler::statements
