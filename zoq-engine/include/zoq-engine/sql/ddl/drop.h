// DROP TABLE, VIEW, INDEX and SCHEMA, and the reading of an index catalog row's column list
// that index-aware code shares with it.
#pragma once

#include <string>
#include <vector>

#include "zoq-engine/engine.h"
#include "zoq-sql/ast/table_alteration.h"

namespace zoq_engine::sql::ddl::drop {

// The body of DROP; runs inside the statement's implicit transaction.
zoq_engine::SQLResult<zoq_sql::result::SQLResult> run_drop_inner(Engine& engine, const zoq_sql::ast::DropStmt& stmt);

// The column names an index catalog row lists (its JSON array of strings).
zoq_engine::SQLResult<std::vector<std::string>> catalog_index_columns(const CatalogIndexRow& row);

}  // namespace zoq_engine::sql::ddl::drop
