// The statement driver: SQL text in, the last statement's result out. It takes statements
// from the engine's statement cache or compiles them, lowers and optimises each one, decides
// per statement on the implicit (autocommit) transaction, and runs the plan by its kind. The
// engine's public entry `Engine::sql` calls it with the engine-wide lock held; PL/pgSQL enters
// here for its dynamic SQL and at `execute_compiled_statement` for embedded statements.
#pragma once

#include <span>
#include <string_view>

#include "zoq-engine/engine.h"
#include "zoq-planner/unified_plan/model.h"
#include "zoq-sql/params.h"

namespace zoq_engine::sql {

using Params = std::span<const zoq_sql::params::SQLParam>;
using StatementResult = zoq_sql::result::SQLResult;
using zoq_planner::unified_plan::model::UnifiedPlan;

namespace driver {
SQLResult<StatementResult> execute(Engine& engine, std::string_view text, Params params);
// Rolls back the implicit transaction of a failed statement; always answers an error: the
// statement's own, or both texts when the rollback failed too.
SQLError rollback_after_statement_error(Engine& engine, SQLError statement_error);
}  // namespace driver

// Lowers, optimises and runs one compiled statement, without cache or implicit transaction.
SQLResult<StatementResult> execute_compiled_statement(Engine& engine, const zoq_sql::ast::Statement& statement,
                                                      Params params);

// The planner's optimisation against the engine's statistics and host aggregates; predicate
// and join reordering are switched off for a plan that calls a volatile function.
SQLResult<UnifiedPlan> optimize_engine_plan(Engine& engine, bool is_command, UnifiedPlan plan);

// Lowers a statement with the engine's aggregate classifier.
UnifiedPlan lower_statement(Engine& engine, const zoq_sql::ast::Statement& statement);

// Lowers a statement and checks its column and table names on the plan as written (before
// the optimiser reorders joins); a name that cannot stand fails the statement here.
SQLResult<UnifiedPlan> lower_checked_statement(Engine& engine, const zoq_sql::ast::Statement& statement);

// Runs one optimised plan by its kind.
class UnifiedPlanExecutor {
 public:
  UnifiedPlanExecutor(Engine& engine, Params params) : engine_(engine), params_(params) {}
  SQLResult<StatementResult> execute(const UnifiedPlan& plan);

 private:
  Engine& engine_;
  Params params_;
};

// Fills the engine's planner seams (plan optimisation, view plan binding) when they are empty.
void install_engine_hooks(Engine& engine);

}  // namespace zoq_engine::sql
