// Window frames (ROWS, RANGE and GROUPS with their bounds) and type casts.
#pragma once

#include <optional>

#include "pg_query.pb-c.h"
#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

namespace zoq_sql::compiler::tree::window {

using error::SQLResult;

// Absent for the default frame.
SQLResult<std::optional<ast::expressions::WindowFrame>> compile_window_frame(const PgQuery__WindowDef& node);

SQLResult<ast::expressions::Expr> compile_type_cast(const PgQuery__TypeCast& node);

}  // namespace zoq_sql::compiler::tree::window
