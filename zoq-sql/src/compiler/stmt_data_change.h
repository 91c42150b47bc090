// The data-change statement compilers: INSERT with its ON CONFLICT clause, UPDATE, DELETE and
// MERGE, each from its libpg_query node to the engine's record, stopping at the first error.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/data_change.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler {

namespace tree::insert {
error::SQLResult<ast::InsertStmt> compile_insert(const PgQuery__InsertStmt& node);
error::SQLResult<ast::OnConflict> compile_on_conflict(const PgQuery__OnConflictClause& clause);
}  // namespace tree::insert

namespace dml {
error::SQLResult<ast::UpdateStmt> compile_update(const PgQuery__UpdateStmt& node);
error::SQLResult<ast::DeleteStmt> compile_delete(const PgQuery__DeleteStmt& node);
}  // namespace dml

namespace merge {
error::SQLResult<ast::MergeStmt> compile_merge(const PgQuery__MergeStmt& node);
}  // namespace merge

namespace stmt {
// A SET or column target written with a subscript or field selection (a[1], a.f) names a part
// of a column; the records hold whole column names only, so such targets are refused rather
// than widened to the whole column. `label` names the clause ("UPDATE SET", ...).
error::SQLResult<void> refuse_target_indirection(const PgQuery__ResTarget& target, std::string_view label);
}  // namespace stmt

}  // namespace zoq_sql::compiler
