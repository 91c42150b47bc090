// FROM items: tables, joins, sub-queries, VALUES lists and table-function calls, compiled
// into the engine's FromClause. Also the single FROM item of UPDATE ... FROM, DELETE ... USING
// and the MERGE source.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::from {

using ast::FromClause;
using error::SQLResult;

SQLResult<FromClause> compile_from_node(const PgQuery__Node* node);

// The alias name and its column names; both empty for an absent alias.
SQLResult<std::pair<std::optional<std::string>, std::vector<std::string>>> compile_alias(const PgQuery__Alias* alias);

// (column name, type name) pairs of a table function's column definition list.
SQLResult<std::vector<std::pair<std::string, std::string>>> compile_column_definitions(
    std::span<PgQuery__Node* const> defs);

}  // namespace zoq_sql::compiler::tree::from
