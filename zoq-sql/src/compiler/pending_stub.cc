// Placeholder bodies of the expression, SELECT, FROM and type-name compilers, replaced file by
// file as each compiler lands.
#include "compiler/tree/expression_core.h"
#include "compiler/tree/from.h"
#include "compiler/tree/json_path.h"
#include "compiler/tree/select.h"
#include "compiler/type_names.h"

namespace zoq_sql::compiler {
namespace {
error::SQLError not_built() { return error::SQLError::internal("compiler is not built"); }
}  // namespace

namespace tree::expression_core {
SQLResult<Expr> compile_expr(const PgQuery__Node*) { return std::unexpected(not_built()); }
SQLResult<std::vector<Expr>> compile_expr_list(std::span<PgQuery__Node* const>) { return std::unexpected(not_built()); }
}  // namespace tree::expression_core

namespace tree::select {
SQLResult<SelectStmt> compile_select(const PgQuery__SelectStmt&) { return std::unexpected(not_built()); }
SQLResult<std::vector<Projection>> compile_projections(std::span<PgQuery__Node* const>) { return std::unexpected(not_built()); }
SQLResult<std::vector<CTE>> compile_with_clause(const PgQuery__WithClause&) { return std::unexpected(not_built()); }
SQLResult<std::vector<OrderBy>> compile_order_by(std::span<PgQuery__Node* const>) { return std::unexpected(not_built()); }
SQLResult<std::optional<FromClause>> compile_from_list(std::span<PgQuery__Node* const>) { return std::unexpected(not_built()); }
}  // namespace tree::select

namespace tree::from {
SQLResult<FromClause> compile_from_node(const PgQuery__Node*) { return std::unexpected(not_built()); }
}  // namespace tree::from

namespace types {
error::SQLResult<ast::ColumnType> compile_pg_type_name(const PgQuery__TypeName&, std::string_view) { return std::unexpected(not_built()); }
error::SQLResult<ast::ForeignKeyMatch> compile_foreign_key_match(std::string_view) { return std::unexpected(not_built()); }
}  // namespace types

}  // namespace zoq_sql::compiler
