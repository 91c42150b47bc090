// Function calls and column references: a FuncCall becomes a call or a window call, a
// ColumnRef a star, a column or a qualified column with its row key.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::expression_atoms {

using ast::expressions::Expr;
using error::SQLResult;

SQLResult<Expr> compile_func_call(const PgQuery__FuncCall& node);
SQLResult<Expr> compile_column_ref(const PgQuery__ColumnRef& node);
SQLResult<ast::expressions::WindowSpec> compile_window_spec(const PgQuery__WindowDef& node);

}  // namespace zoq_sql::compiler::tree::expression_atoms
