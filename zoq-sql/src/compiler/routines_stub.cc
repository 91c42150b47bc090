// Placeholder bodies of the routine statement compilers (CREATE FUNCTION / PROCEDURE, DO,
// CALL, DROP FUNCTION / PROCEDURE): each refuses its statement until its real body replaces
// this file.
#include "compiler/routines.h"
#include "compiler/statements.h"

namespace zoq_sql::compiler {

namespace {
error::SQLResult<ast::Statement> not_built(const char* what) {
  return std::unexpected(error::SQLError::internal(std::string(what) + " compiler is not built"));
}
}  // namespace

namespace statements {
SQLResult<ast::Statement> compile_create_function(const PgQuery__CreateFunctionStmt&) {
  return not_built("create_function");
}
SQLResult<ast::Statement> compile_do(const PgQuery__DoStmt&) { return not_built("do"); }
SQLResult<ast::Statement> compile_call(const PgQuery__CallStmt&) { return not_built("call"); }
}  // namespace statements

namespace routines {
error::SQLResult<ast::Statement> compile_drop_function(const PgQuery__DropStmt&, bool is_procedure) {
  return not_built(is_procedure ? "drop_procedure" : "drop_function");
}
}  // namespace routines

}  // namespace zoq_sql::compiler
