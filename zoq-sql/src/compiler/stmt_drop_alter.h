// DROP of tables, indexes, views and schemas (routines are handed on to the routine
// compiler), ALTER TABLE with its one subcommand, and the two supported renames.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::drop_alter {

error::SQLResult<ast::Statement> compile_drop(const PgQuery__DropStmt& node);
error::SQLResult<ast::AlterTableStmt> compile_alter_table(const PgQuery__AlterTableStmt& node);
error::SQLResult<ast::AlterTableStmt> compile_rename(const PgQuery__RenameStmt& node);

}  // namespace zoq_sql::compiler::drop_alter
