// The dispatcher's doors to the data-change and DDL statement compilers: each wraps its
// compiler's record into the matching Statement variant.
#include <utility>

#include "compiler/statements.h"
#include "compiler/stmt_admin.h"
#include "compiler/stmt_data_change.h"
#include "compiler/stmt_ddl.h"
#include "compiler/stmt_drop_alter.h"
#include "compiler/stmt_relations.h"
#include "compiler/stmt_sequences.h"

namespace zoq_sql::compiler::statements {

namespace {

template <class T>
SQLResult<ast::Statement> wrap(SQLResult<T> compiled) {
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return ast::Statement(std::move(*compiled));
}

}  // namespace

SQLResult<ast::Statement> compile_insert(const PgQuery__InsertStmt& node) {
  return wrap(tree::insert::compile_insert(node));
}
SQLResult<ast::Statement> compile_update(const PgQuery__UpdateStmt& node) { return wrap(dml::compile_update(node)); }
SQLResult<ast::Statement> compile_delete(const PgQuery__DeleteStmt& node) { return wrap(dml::compile_delete(node)); }
SQLResult<ast::Statement> compile_merge(const PgQuery__MergeStmt& node) { return wrap(merge::compile_merge(node)); }
SQLResult<ast::Statement> compile_create_table(const PgQuery__CreateStmt& node) {
  return wrap(tree::ddl::compile_create_table(node));
}
SQLResult<ast::Statement> compile_create_index(const PgQuery__IndexStmt& node) {
  return wrap(tree::ddl::compile_create_index(node));
}
SQLResult<ast::Statement> compile_create_sequence(const PgQuery__CreateSeqStmt& node) {
  return wrap(sequences::compile_create_sequence(node));
}
SQLResult<ast::Statement> compile_alter_sequence(const PgQuery__AlterSeqStmt& node) {
  return wrap(sequences::compile_alter_sequence(node));
}
SQLResult<ast::Statement> compile_drop(const PgQuery__DropStmt& node) { return drop_alter::compile_drop(node); }
SQLResult<ast::Statement> compile_alter_table(const PgQuery__AlterTableStmt& node) {
  return wrap(drop_alter::compile_alter_table(node));
}
SQLResult<ast::Statement> compile_rename(const PgQuery__RenameStmt& node) {
  return wrap(drop_alter::compile_rename(node));
}
SQLResult<ast::Statement> compile_create_view(const PgQuery__ViewStmt& node) {
  return wrap(relations::compile_create_view(node));
}
SQLResult<ast::Statement> compile_create_schema(const PgQuery__CreateSchemaStmt& node) {
  return wrap(relations::compile_create_schema(node));
}
SQLResult<ast::Statement> compile_create_table_as(const PgQuery__CreateTableAsStmt& node) {
  return wrap(relations::compile_create_table_as(node));
}
SQLResult<ast::Statement> compile_create_foreign_server(const PgQuery__CreateForeignServerStmt& node) {
  return wrap(relations::compile_create_foreign_server(node));
}
SQLResult<ast::Statement> compile_create_foreign_table(const PgQuery__CreateForeignTableStmt& node) {
  return wrap(relations::compile_create_foreign_table(node));
}
SQLResult<ast::Statement> compile_prepare(const PgQuery__PrepareStmt& node) {
  return wrap(relations::compile_prepare(node));
}
SQLResult<ast::Statement> compile_execute(const PgQuery__ExecuteStmt& node) {
  return wrap(relations::compile_execute(node));
}
SQLResult<ast::Statement> compile_variable_set(const PgQuery__VariableSetStmt& node) {
  return wrap(administrative::compile_variable_set(node));
}
SQLResult<ast::Statement> compile_explain(const PgQuery__ExplainStmt& node) {
  return wrap(administrative::compile_explain(node));
}
SQLResult<ast::Statement> compile_vacuum(const PgQuery__VacuumStmt& node) {
  return wrap(administrative::compile_analyze(node));
}
SQLResult<ast::Statement> compile_truncate(const PgQuery__TruncateStmt& node) {
  return wrap(administrative::compile_truncate(node));
}
SQLResult<ast::Statement> compile_transaction(const PgQuery__TransactionStmt& node) {
  return wrap(administrative::compile_transaction(node));
}

}  // namespace zoq_sql::compiler::statements
