// The expression compiler's single door: one PostgreSQL expression node in, one node of the
// engine's expression tree out. Every statement compiler compiles its scalar expressions
// (select items, conditions, keys, VALUES rows, SET lists, defaults, CHECK conditions, frame
// offsets, call arguments) through compile_expr.
#pragma once

#include <span>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree {

using ast::expressions::Expr;
using error::SQLResult;

namespace expression_core {

// An absent node (an unset optional child) is refused as a tree the grammar does not give.
SQLResult<Expr> compile_expr(const PgQuery__Node* node);

// Each node in order; the first error ends the list and nothing compiled survives.
SQLResult<std::vector<Expr>> compile_expr_list(std::span<PgQuery__Node* const> nodes);

SQLResult<Expr> compile_case_expr(const PgQuery__CaseExpr& node);
SQLResult<Expr> compile_sublink(const PgQuery__SubLink& node);
SQLResult<Expr> compile_indirection(const PgQuery__AIndirection& node);

}  // namespace expression_core

namespace expression_atoms {

// A constant: NULL, an integer, a numeric text, a boolean, a string or a bit string.
SQLResult<Expr> compile_const(const PgQuery__AConst& node);

}  // namespace expression_atoms

using expression_core::compile_expr;
using expression_core::compile_expr_list;

}  // namespace zoq_sql::compiler::tree
