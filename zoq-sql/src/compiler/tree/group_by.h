// GROUP BY: plain keys, and ROLLUP, CUBE, GROUPING SETS and () expanded at compile time into
// the full list of grouping sets; and the resolution of keys that name an output column by
// position or alias.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::select {

using GroupClause = std::pair<std::vector<ast::expressions::Expr>, std::vector<std::vector<ast::expressions::Expr>>>;

// (group_by, grouping_sets): the first only when no grouping-set item is written, the second
// (holding every set, plain keys included) otherwise.
error::SQLResult<GroupClause> compile_group_clause(std::span<PgQuery__Node* const> items);

namespace group_clause {
error::SQLResult<std::vector<std::vector<ast::expressions::Expr>>> expand(const PgQuery__GroupingSet& set);
error::SQLResult<std::vector<ast::expressions::Expr>> simple_item(const PgQuery__Node* node);
}  // namespace group_clause

// An integer literal 1..k names the k-th projection; a bare column that equals an output alias
// names that projection (the alias wins over an input column of the same name).
ast::expressions::Expr resolve_group_by_aliases(ast::expressions::Expr expr,
                                                std::span<const ast::expressions::Projection> projections);

}  // namespace zoq_sql::compiler::tree::select
