// Small builders shared by the tree compilers: refusals as error values, named calls, literals,
// and the early return of a failed step.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zoq-sql/ast/syntax_tree.h"
#include "zoq-sql/error.h"

// Evaluates `expr` (an SQLResult); a failure is returned from the enclosing function, a value
// is moved into the new variable `var`.
#define ZOQ_SQL_TRY(var, expr)                                                  \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_.error())); \
  auto var = std::move(*var##_result_)

// Evaluates `expr` (an SQLResult<void>) and returns its failure.
#define ZOQ_SQL_CHECK(expr)                                        \
  do {                                                             \
    auto check_result_ = (expr);                                   \
    if (!check_result_) return std::unexpected(std::move(check_result_.error())); \
  } while (false)

namespace zoq_sql::compiler::tree {

inline std::unexpected<error::SQLError> internal(std::string text) {
  return std::unexpected(error::SQLError::internal(std::move(text)));
}
inline std::unexpected<error::SQLError> unsupported(std::string text) {
  return std::unexpected(error::SQLError::unsupported(std::move(text)));
}

inline ast::expressions::Expr call(std::string name, std::vector<ast::expressions::Expr> args) {
  ast::expressions::Expr::Func f;
  f.name = std::move(name);
  f.args = std::move(args);
  return ast::expressions::Expr(std::move(f));
}

inline ast::expressions::Expr literal(zoq_core::types::value::Value v) {
  return ast::expressions::Expr(ast::expressions::Expr::Literal{std::move(v)});
}
inline ast::expressions::Expr str_literal(std::string s) {
  return literal(zoq_core::types::value::Value::str(std::move(s)));
}
inline ast::expressions::Expr not_of(ast::expressions::Expr e) {
  return ast::expressions::Expr(ast::expressions::Expr::Not{std::move(e)});
}

}  // namespace zoq_sql::compiler::tree
