// Placeholder bodies of the statement compilers that are built beside the expression and
// SELECT compilers: each refuses its statement until its real body replaces this file.
#include "compiler/statements.h"

namespace zoq_sql::compiler::statements {

namespace {
SQLResult<ast::Statement> not_built(const char* what) {
  return std::unexpected(error::SQLError::internal(std::string(what) + " compiler is not built"));
}
}  // namespace

SQLResult<ast::Statement> compile_insert(const PgQuery__InsertStmt&) { return not_built("insert"); }
SQLResult<ast::Statement> compile_update(const PgQuery__UpdateStmt&) { return not_built("update"); }
SQLResult<ast::Statement> compile_delete(const PgQuery__DeleteStmt&) { return not_built("delete"); }
SQLResult<ast::Statement> compile_merge(const PgQuery__MergeStmt&) { return not_built("merge"); }
SQLResult<ast::Statement> compile_create_table(const PgQuery__CreateStmt&) { return not_built("create_table"); }
SQLResult<ast::Statement> compile_create_index(const PgQuery__IndexStmt&) { return not_built("create_index"); }
SQLResult<ast::Statement> compile_create_sequence(const PgQuery__CreateSeqStmt&) { return not_built("create_sequence"); }
SQLResult<ast::Statement> compile_alter_sequence(const PgQuery__AlterSeqStmt&) { return not_built("alter_sequence"); }
SQLResult<ast::Statement> compile_drop(const PgQuery__DropStmt&) { return not_built("drop"); }
SQLResult<ast::Statement> compile_alter_table(const PgQuery__AlterTableStmt&) { return not_built("alter_table"); }
SQLResult<ast::Statement> compile_rename(const PgQuery__RenameStmt&) { return not_built("rename"); }
SQLResult<ast::Statement> compile_create_view(const PgQuery__ViewStmt&) { return not_built("create_view"); }
SQLResult<ast::Statement> compile_create_schema(const PgQuery__CreateSchemaStmt&) { return not_built("create_schema"); }
SQLResult<ast::Statement> compile_create_table_as(const PgQuery__CreateTableAsStmt&) { return not_built("create_table_as"); }
SQLResult<ast::Statement> compile_create_foreign_server(const PgQuery__CreateForeignServerStmt&) { return not_built("create_foreign_server"); }
SQLResult<ast::Statement> compile_create_foreign_table(const PgQuery__CreateForeignTableStmt&) { return not_built("create_foreign_table"); }
SQLResult<ast::Statement> compile_prepare(const PgQuery__PrepareStmt&) { return not_built("prepare"); }
SQLResult<ast::Statement> compile_execute(const PgQuery__ExecuteStmt&) { return not_built("execute"); }
SQLResult<ast::Statement> compile_variable_set(const PgQuery__VariableSetStmt&) { return not_built("variable_set"); }
SQLResult<ast::Statement> compile_explain(const PgQuery__ExplainStmt&) { return not_built("explain"); }
SQLResult<ast::Statement> compile_vacuum(const PgQuery__VacuumStmt&) { return not_built("vacuum"); }
SQLResult<ast::Statement> compile_truncate(const PgQuery__TruncateStmt&) { return not_built("truncate"); }
SQLResult<ast::Statement> compile_transaction(const PgQuery__TransactionStmt&) { return not_built("transaction"); }

}  // namespace zoq_sql::compiler::statements
