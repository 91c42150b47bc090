// Binding of PL/pgSQL variables into compiled trees: just before an embedded statement runs or
// a routine expression is evaluated, every column reference or positional parameter that names
// a routine variable is replaced by a literal of the variable's current value. The compiled tree
// is only read; each binding builds a fresh tree for one execution.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/error.h"

namespace zoq_sql::plpgsql::binding {

using Value = zoq_core::types::value::Value;

// What a reference stands for: a variable's value, or nothing (not a variable: the reference
// stays as written). An error stops the binding.
using Resolution = error::SQLResult<std::optional<Value>>;

// The routine's variables as binding sees them, implemented by the interpreter over the running
// frame and only read here.
class VariableResolver {
 public:
  virtual ~VariableResolver() = default;

  // An unqualified reference `name`.
  virtual Resolution resolve_name(std::string_view name) const = 0;
  // A two-part reference `qualifier.name` (a field of a record variable).
  virtual Resolution resolve_qualified(std::string_view qualifier, std::string_view name) const = 0;
  // The positional parameter $number (1 for $1).
  virtual Resolution resolve_param(std::uint64_t number) const = 0;

  // The column names of the relation an embedded statement names (the relation's name text as
  // the statement holds it), when the resolver knows them. A variable whose name is also a column
  // of a relation in scope is refused as ambiguous rather than silently taking precedence; with
  // no column knowledge (the default) nothing can be found ambiguous.
  virtual std::optional<std::vector<std::string>> relation_columns(std::string_view relation) const;
};

// The SQLSTATE of an ambiguous reference ("ambiguous_column").
inline constexpr std::string_view kAmbiguousColumnSqlstate = "42702";

// Binds every variable reference of an embedded statement; the first resolver error (or the
// first ambiguous reference) is returned and nothing is built.
error::SQLResult<ast::Statement> bind_statement(const ast::Statement& statement, const VariableResolver& resolver);

// Binds a routine expression (conditions, assignment values, RAISE parameters ...).
error::SQLResult<ast::expressions::Expr> bind_expr(const ast::expressions::Expr& expr,
                                                   const VariableResolver& resolver);

// Binds one query block on its own, as bind_statement does for a SELECT.
error::SQLResult<ast::SelectStmt> bind_select(const ast::SelectStmt& select, const VariableResolver& resolver);

}  // namespace zoq_sql::plpgsql::binding
