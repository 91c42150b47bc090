// The table and index definition compilers: CREATE TABLE with its column definitions and
// constraints, a single column definition (reused by ALTER TABLE ADD COLUMN and CREATE FOREIGN
// TABLE), and CREATE INDEX.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/table_definitions.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::ddl {

error::SQLResult<ast::CreateTable> compile_create_table(const PgQuery__CreateStmt& node);
error::SQLResult<ast::ColumnDef> compile_column_def(const PgQuery__ColumnDef& node);
error::SQLResult<ast::CreateIndex> compile_create_index(const PgQuery__IndexStmt& node);

}  // namespace zoq_sql::compiler::tree::ddl
