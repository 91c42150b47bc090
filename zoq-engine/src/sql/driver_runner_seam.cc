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

SQLResult<StatementResult> run_create_index(Engine&, const zoq_sql::ast::CreateIndex&) { return not_built("CREATE INDEX"); }
SQLResult<StatementResult> run_insert(Engine&, pm::InsertPlan, Params) { return not_built("INSERT"); }
SQLResult<StatementResult> run_update(Engine&, pm::UpdatePlan, Params) { return not_built("UPDATE"); }
SQLResult<StatementResult> run_delete(Engine&, pm::DeletePlan, Params) { return not_built("DELETE"); }
SQLResult<StatementResult> run_merge(Engine&, pm::MergePlan, Params) { return not_built("MERGE"); }
SQLResult<StatementResult> run_drop(Engine&, const zoq_sql::ast::DropStmt&) { return not_built("DROP"); }
SQLResult<StatementResult> run_alter_table(Engine&, const zoq_sql::ast::AlterTableStmt&) { return not_built("ALTER TABLE"); }
SQLResult<StatementResult> run_create_sequence(Engine&, const zoq_sql::ast::CreateSequence&) {
  return not_built("CREATE SEQUENCE");
}
SQLResult<StatementResult> run_alter_sequence(Engine&, const zoq_sql::ast::AlterSequence&) {
  return not_built("ALTER SEQUENCE");
}
SQLResult<StatementResult> run_create_table_as(Engine&, const pm::CommandPlan::CreateTableAs&, Params) {
  return not_built("CREATE TABLE AS");
}
SQLResult<StatementResult> run_explain(Engine&, const pm::UnifiedPlan&, bool, const std::optional<std::string>&,
                                       const std::optional<ExplainFigures>&) {
  return not_built("EXPLAIN");
}

}  // namespace zoq_engine::sql::runners
