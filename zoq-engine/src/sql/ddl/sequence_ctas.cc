// CREATE TABLE AS and the sequence statements. CREATE TABLE AS runs its query first, so a
// failing query creates nothing, then stores the rows under ids 1..n in result order. Each
// engine call here opens its own implicit transaction; the statement's enclosing transaction
// decides the fate of a statement that fails part-way.
#include <fmt/format.h>

#include "../query_internal.h"
#include "default_analyzer.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/sql/storage_errors.h"

namespace zoq_engine::sql::runners {

namespace {
using ddl::drop::ddl_storage_error;
namespace ast = zoq_sql::ast;

using ddl::default_table_analyzer_json;
}  // namespace

SQLResult<StatementResult> run_create_table_as(Engine& engine, const pm::CommandPlan::CreateTableAs& plan,
                                               Params params) {
  auto existing = engine.try_resolve_table_name(plan.name);
  if (!existing) return std::unexpected(ddl_storage_error("CREATE TABLE AS", std::move(existing.error())));
  if (*existing) {
    if (plan.if_not_exists) return StatementResult{};
    return std::unexpected(SQLError::unsupported(fmt::format("Table `{}` already exists", plan.name)));
  }

  select::CteScope scope;
  auto result = select::execute_query_plan_with_ctes(engine, *plan.query, params, scope);
  if (!result) return std::unexpected(std::move(result.error()));

  // Every column is declared TEXT whatever the query yields; the stored values keep their
  // own kinds.
  std::vector<ast::ColumnDef> columns;
  columns.reserve(result->columns.size());
  for (const auto& name : result->columns) {
    ast::ColumnDef column;
    column.name = name;
    column.ty = ast::ColumnType::Text{};
    columns.push_back(std::move(column));
  }

  if (auto created = engine.create_table(plan.name, default_table_analyzer_json(), {}); !created) {
    return std::unexpected(ddl_storage_error("CREATE TABLE AS", std::move(created.error())));
  }
  auto table = engine.try_table(plan.name);
  if (!table) return std::unexpected(ddl_storage_error("CREATE TABLE AS schema", std::move(table.error())));
  if (*table) (*table)->columns.replace(columns);
  if (auto persisted = engine.try_persist_table_schema(plan.name); !persisted) {
    return std::unexpected(ddl_storage_error("CREATE TABLE AS schema", std::move(persisted.error())));
  }

  std::uint64_t doc_id = 0;
  for (auto& row : result->rows) {
    ++doc_id;
    if (auto added = engine.add_document_with_vector_values(plan.name, doc_id, std::move(row), {}); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  StatementResult out;
  out.affected_rows = doc_id;
  return out;
}

SQLResult<StatementResult> run_create_sequence(Engine& engine, const zoq_sql::ast::CreateSequence& stmt) {
  auto created = engine.create_sequence(stmt.name, stmt.start, stmt.increment, stmt.if_not_exists);
  if (!created) return std::unexpected(SQLError::unsupported(std::move(created.error())));
  return StatementResult{};
}

SQLResult<StatementResult> run_alter_sequence(Engine& engine, const zoq_sql::ast::AlterSequence& stmt) {
  auto altered = engine.alter_sequence_if_exists(stmt.name, stmt.restart, stmt.increment, stmt.start, stmt.if_exists);
  if (!altered) return std::unexpected(SQLError::unsupported(std::move(altered.error())));
  return StatementResult{};
}

}  // namespace zoq_engine::sql::runners
