// The argument list of the JSON path operators #> and #>>: the base, then the path's keys.
#pragma once

#include <vector>

#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_sql::compiler::tree {

// A text literal path "{a, b}" splits into text literals, a list literal into its elements;
// any other path expression is passed as the one further argument, split when the statement runs.
std::vector<ast::expressions::Expr> json_path_args(ast::expressions::Expr base, ast::expressions::Expr path);

}  // namespace zoq_sql::compiler::tree
