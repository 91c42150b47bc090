// Operator expressions: infix and prefix operators and their special forms (A_Expr), AND, OR
// and NOT (BoolExpr), IS [NOT] NULL (NullTest). Ten operators are native to the expression
// tree; every other accepted operator becomes a call of a named library function.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::expression_operators {

using ast::expressions::Expr;
using error::SQLResult;

SQLResult<Expr> compile_a_expr(const PgQuery__AExpr& node);
SQLResult<Expr> compile_bool_expr(const PgQuery__BoolExpr& node);
SQLResult<Expr> compile_null_test(const PgQuery__NullTest& node);

}  // namespace zoq_sql::compiler::tree::expression_operators
