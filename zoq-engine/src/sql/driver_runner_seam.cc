// The data-change and DDL runners until their layer defines them: each statement kind answers
// the unsupported-feature error that names it, so a caller learns exactly what is missing.
// The layer that implements the runners replaces this file.
#include "zoq-engine/sql/statement_runners.h"

namespace zoq_engine::sql::runners {

namespace {
std::unexpected<SQLError> not_built(std::string_view what) {
  return std::unexpected(SQLError::unsupported(fmt::format("{} is not available in this build", what)));
}
}  // namespace

SQLResult<StatementResult> run_insert(Engine&, pm::InsertPlan, Params) { return not_built("INSERT"); }
SQLResult<StatementResult> run_update(Engine&, pm::UpdatePlan, Params) { return not_built("UPDATE"); }
SQLResult<StatementResult> run_delete(Engine&, pm::DeletePlan, Params) { return not_built("DELETE"); }
SQLResult<StatementResult> run_merge(Engine&, pm::MergePlan, Params) { return not_built("MERGE"); }
SQLResult<StatementResult> run_create_function(Engine&, const zoq_sql::ast::CreateFunction&) {
  return not_built("CREATE FUNCTION");
}
SQLResult<StatementResult> run_drop_function(Engine&, const zoq_sql::ast::DropFunctionStmt&) {
  return not_built("DROP FUNCTION");
}
SQLResult<StatementResult> run_do_block(Engine&, const pm::CommandPlan::DoBlock&) { return not_built("DO"); }
SQLResult<StatementResult> run_call(Engine&, std::string, zoq_sql::expr::CallArgs) { return not_built("CALL"); }
zoq_sql::expr::CallOutcome call_user_scalar_function(Engine&, std::string_view, std::span<const zoq_sql::expr::CallArg>) {
  return zoq_sql::expr::not_handled();
}
std::optional<SQLResult<TableFunctionRows>> call_user_table_function(Engine&, std::string_view,
                                                                     std::span<const zoq_sql::expr::CallArg>) {
  return std::nullopt;
}

}  // namespace zoq_engine::sql::runners
