// Expressions and embedded SQL of a PL/pgSQL routine, which the PL/pgSQL parser hands over as
// source text with a parse mode, compiled with the SQL compiler into the engine's syntax trees.
// Variable references stay column references and parameters until binding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plpgsql/json_validation.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::plpgsql::lowering_expression {

using ast::Statement;
using ast::expressions::Expr;
using json_validation::Json;

// The text of a PLpgSQL_expr node and its parse mode (0 when the node gives none).
error::SQLResult<std::pair<std::string, std::int64_t>> expr_text(const Json& node);

// One scalar expression, compiled as the select item of "SELECT <text>".
error::SQLResult<Expr> compile_expression_text(std::string_view text);

// A bare expression (mode 2) or the value side of an assignment (modes 3 to 5).
error::SQLResult<Expr> lower_expr(const Json& node);

// Each expression node of an array in order; an absent list (null pointer) is empty.
error::SQLResult<std::vector<Expr>> lower_expr_list(const Json* node);

// A complete SQL statement (mode 0) that must compile to exactly one statement.
error::SQLResult<Statement> lower_full_statement(const Json& node);

}  // namespace zoq_sql::plpgsql::lowering_expression
