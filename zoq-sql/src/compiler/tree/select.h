// The SELECT block compiler and the clause compilers that other statements reuse: the target
// list (also RETURNING), the WITH clause (also before INSERT, UPDATE and DELETE), ORDER BY with
// its sort options, LIMIT/OFFSET and DISTINCT.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::select {

using ast::CTE;
using ast::FromClause;
using ast::SelectStmt;
using ast::SetOp;
using ast::expressions::Expr;
using ast::expressions::NullsOrder;
using ast::expressions::OrderBy;
using ast::expressions::Projection;
using error::SQLResult;

SQLResult<SelectStmt> compile_select(const PgQuery__SelectStmt& node);

// A target list or a RETURNING list.
SQLResult<std::vector<Projection>> compile_projections(std::span<PgQuery__Node* const> targets);

SQLResult<std::vector<CTE>> compile_with_clause(const PgQuery__WithClause& with);

SQLResult<std::vector<OrderBy>> compile_order_by(std::span<PgQuery__Node* const> items);

// The descending flag and the NULLS placement of one sort item; `context` names the clause in
// the error texts ("ORDER BY", "aggregate ORDER BY", "window ORDER BY").
SQLResult<std::pair<bool, std::optional<NullsOrder>>> compile_sort_options(const PgQuery__SortBy& sort,
                                                                          std::string_view context);

SQLResult<std::optional<Expr>> compile_limit_offset_expr(const PgQuery__Node* node);

// The DISTINCT flag and the DISTINCT ON keys.
SQLResult<std::pair<bool, std::vector<Expr>>> compile_distinct_clause(std::span<PgQuery__Node* const> items);

SQLResult<std::optional<ast::Box<SetOp>>> compile_set_op(const PgQuery__SelectStmt& node);

// The FROM list of a block; several items fold into one chain of Cross joins. Absent for an
// empty list.
SQLResult<std::optional<FromClause>> compile_from_list(std::span<PgQuery__Node* const> items);

}  // namespace zoq_sql::compiler::tree::select
