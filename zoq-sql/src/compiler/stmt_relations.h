// Views, schemas, CREATE TABLE AS, foreign servers and foreign tables, PREPARE and EXECUTE:
// thin mappings onto the engine's statements, each with a fixed list of refusals.
#pragma once

#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::relations {

error::SQLResult<ast::Statement::CreateView> compile_create_view(const PgQuery__ViewStmt& node);
error::SQLResult<ast::Statement::CreateSchema> compile_create_schema(const PgQuery__CreateSchemaStmt& node);
error::SQLResult<ast::Statement::CreateTableAs> compile_create_table_as(const PgQuery__CreateTableAsStmt& node);
error::SQLResult<ast::CreateForeignServer> compile_create_foreign_server(const PgQuery__CreateForeignServerStmt& node);
error::SQLResult<ast::CreateForeignTable> compile_create_foreign_table(const PgQuery__CreateForeignTableStmt& node);
error::SQLResult<ast::Statement::Prepare> compile_prepare(const PgQuery__PrepareStmt& node);
error::SQLResult<ast::Statement::Execute> compile_execute(const PgQuery__ExecuteStmt& node);

// OPTIONS (key 'value', ...) as ordered (key, value) texts; keys as written, repeats kept.
error::SQLResult<std::vector<ast::TextPair>> collect_def_elem_options(std::span<PgQuery__Node* const> options);

}  // namespace zoq_sql::compiler::relations
