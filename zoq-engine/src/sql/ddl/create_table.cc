// CREATE TABLE: the name checked free, the table created with the default text analyzer, its
// vector fields, columns and table constraints registered in that order, the schema persisted
// and the value indexes built. A failure part-way leaves the rollback to the statement's
// transaction.
#include <fmt/format.h>

#include "default_analyzer.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/sql/storage_errors.h"

namespace zoq_engine::sql::runners {

namespace {
using ddl::drop::ddl_storage_error;
namespace ast = zoq_sql::ast;

using ddl::default_table_analyzer_json;
}  // namespace

SQLResult<StatementResult> run_create_table(Engine& engine, const ast::CreateTable& stmt) {
  auto existing = engine.try_resolve_table_name(stmt.name);
  if (!existing) return std::unexpected(ddl_storage_error("CREATE TABLE", std::move(existing.error())));
  if (*existing) {
    if (stmt.if_not_exists) return StatementResult{};
    return std::unexpected(SQLError::unsupported(fmt::format("CREATE TABLE: relation `{}` already exists", stmt.name)));
  }

  std::vector<std::pair<std::string, std::uint32_t>> vector_columns;
  for (const auto& column : stmt.columns) {
    if (const auto* v = std::get_if<ast::ColumnType::Vector>(&column.ty.node)) {
      vector_columns.emplace_back(column.name, v->dimension);
    } else if (const auto* t = std::get_if<ast::ColumnType::Tensor>(&column.ty.node)) {
      vector_columns.emplace_back(column.name, t->dimension);
    }
  }

  if (auto created = engine.create_table(stmt.name, default_table_analyzer_json(), {}); !created) {
    return std::unexpected(ddl_storage_error("CREATE TABLE", std::move(created.error())));
  }
  for (const auto& [name, dimension] : vector_columns) {
    if (auto field = engine.create_vector_field(stmt.name, name, dimension); !field) {
      return std::unexpected(ddl_storage_error("CREATE TABLE vector field", std::move(field.error())));
    }
  }
  for (const auto& column : stmt.columns) {
    if (auto registered = engine.try_register_column(stmt.name, column); !registered) {
      return std::unexpected(ddl_storage_error("CREATE TABLE column", std::move(registered.error())));
    }
  }
  ast::TableConstraintSet constraints{stmt.checks, stmt.foreign_keys, stmt.key_constraints};
  if (auto recorded = engine.register_table_constraints(stmt.name, std::move(constraints)); !recorded) {
    return std::unexpected(ddl_storage_error("CREATE TABLE constraints", std::move(recorded.error())));
  }
  if (auto persisted = engine.try_persist_table_schema(stmt.name); !persisted) {
    return std::unexpected(ddl_storage_error("CREATE TABLE", std::move(persisted.error())));
  }
  auto resolved = engine.try_resolve_table_name(stmt.name);
  if (!resolved) return std::unexpected(ddl_storage_error("CREATE TABLE", std::move(resolved.error())));
  if (*resolved) {
    if (auto indexed = engine.refresh_value_indexes_for_table(**resolved); !indexed) {
      return std::unexpected(ddl_storage_error("CREATE TABLE btree indexes", std::move(indexed.error())));
    }
  }
  return StatementResult{};
}

}  // namespace zoq_engine::sql::runners
