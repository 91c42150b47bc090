// The statement dispatcher over one parse-tree node: it chooses the statement compiler by the
// node's kind. EXPLAIN, PREPARE and SQL-standard routine bodies call it for their inner
// statement.
#pragma once

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/compiler/dispatch.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::dispatch {

// One statement node of any kind; a kind the engine does not run is refused.
error::SQLResult<ast::Statement> compile_stmt(const PgQuery__Node& node);

}  // namespace zoq_sql::compiler::dispatch
