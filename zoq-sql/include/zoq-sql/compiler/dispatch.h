// The front door of the SQL compiler: SQL text, parsed with the PostgreSQL 17 grammar, in;
// the engine's statements, one per statement of the text and in source order, out. It reads no
// catalog and keeps no state, so any number of threads may compile at once.
#pragma once

#include <string_view>
#include <vector>

#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::dispatch {

// Compiles every statement of `sql`. The first failure (the parser's, or a statement
// compiler's) is returned alone: statements compiled before it are dropped. A text without a
// statement (empty, blanks, comments) gives an empty list.
error::SQLResult<std::vector<ast::Statement>> compile(std::string_view sql);

}  // namespace zoq_sql::compiler::dispatch
