// The runners of the statements that change data or the schema, and of the few statement
// kinds whose execution lives with them. The statement driver dispatches to these names; the
// data-change and DDL layer defines them. Until it does, each answers the unsupported-feature
// error naming its statement.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zoq-engine/engine.h"
#include "zoq-planner/unified_plan/model.h"
#include "zoq-sql/expr/eval_context.h"
#include "zoq-sql/params.h"

namespace zoq_engine::sql::runners {

namespace pm = zoq_planner::unified_plan::model;
using Params = std::span<const zoq_sql::params::SQLParam>;
using StatementResult = zoq_sql::result::SQLResult;
using zoq_core::types::value::Value;

SQLResult<StatementResult> run_create_table(Engine& engine, const zoq_sql::ast::CreateTable& stmt);
SQLResult<StatementResult> run_create_index(Engine& engine, const zoq_sql::ast::CreateIndex& stmt);
SQLResult<StatementResult> run_insert(Engine& engine, pm::InsertPlan plan, Params params);
SQLResult<StatementResult> run_update(Engine& engine, pm::UpdatePlan plan, Params params);
SQLResult<StatementResult> run_delete(Engine& engine, pm::DeletePlan plan, Params params);
SQLResult<StatementResult> run_merge(Engine& engine, pm::MergePlan plan, Params params);
SQLResult<StatementResult> run_drop(Engine& engine, const zoq_sql::ast::DropStmt& stmt);
SQLResult<StatementResult> run_alter_table(Engine& engine, const zoq_sql::ast::AlterTableStmt& stmt);
SQLResult<StatementResult> run_create_sequence(Engine& engine, const zoq_sql::ast::CreateSequence& stmt);
SQLResult<StatementResult> run_alter_sequence(Engine& engine, const zoq_sql::ast::AlterSequence& stmt);
SQLResult<StatementResult> run_create_table_as(Engine& engine, const pm::CommandPlan::CreateTableAs& plan,
                                               Params params);
SQLResult<StatementResult> run_create_function(Engine& engine, const zoq_sql::ast::CreateFunction& stmt);
SQLResult<StatementResult> run_drop_function(Engine& engine, const zoq_sql::ast::DropFunctionStmt& stmt);
SQLResult<StatementResult> run_do_block(Engine& engine, const pm::CommandPlan::DoBlock& block);
SQLResult<StatementResult> run_call(Engine& engine, std::string name, zoq_sql::expr::CallArgs args);
// EXPLAIN's text and JSON output; `figures` are the row count, affected count and elapsed
// milliseconds of EXPLAIN ANALYZE.
struct ExplainFigures {
  std::uint64_t rows = 0;
  std::uint64_t affected = 0;
  double elapsed_ms = 0;
};
SQLResult<StatementResult> run_explain(Engine& engine, const pm::UnifiedPlan& plan, bool verbose,
                                       const std::optional<std::string>& format,
                                       const std::optional<ExplainFigures>& figures);
// The compact EXPLAIN text of a query plan (its CTEs not shown); set operations nest their inputs.
std::string format_query_plan(const pm::QueryPlan& plan);
// A user-defined SQL or PL/pgSQL function called as a scalar; not handled when none has the name.
zoq_sql::expr::CallOutcome call_user_scalar_function(Engine& engine, std::string_view name,
                                                     std::span<const zoq_sql::expr::CallArg> args);
// A user-defined function used as a table in FROM: its column names and rows (each in column
// order), or none when no user function has the name.
using TableFunctionRows = zoq_engine::TableFunctionRows;
SQLResult<std::optional<TableFunctionRows>> call_user_table_function(Engine& engine, std::string_view name,
                                                                   std::span<const zoq_sql::expr::CallArg> args);


}  // namespace zoq_engine::sql::runners
