// The rows of a VALUES list, shared by the bare VALUES statement and VALUES in FROM; and the
// refusal of the clauses such a list cannot carry.
#pragma once

#include <string_view>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree {

// Each entry must be a List node; `malformed` is the error text for one that is not.
error::SQLResult<std::vector<std::vector<ast::expressions::Expr>>> compile_values_rows(
    const PgQuery__SelectStmt& select, std::string_view malformed);

// A VALUES list keeps only its rows: WITH, ORDER BY, LIMIT, OFFSET and row locks written on it
// are refused rather than dropped.
error::SQLResult<void> refuse_values_clauses(const PgQuery__SelectStmt& select);

}  // namespace zoq_sql::compiler::tree
