// Entry of the PostgreSQL compatibility family: the name is checked against the family's table
// first, so the groups below never see a foreign name.
#include "expr/scalar_postgres/function_groups.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_postgres {

CallOutcome eval_postgres_functions(std::string_view name, std::span<const Value> args) {
  if (!in_table(kPostgresFunctionNames, name)) return not_handled();
  for (auto group : {&eval_text_functions, &eval_pg_array_functions, &eval_operator_functions}) {
    auto outcome = group(name, args);
    if (!outcome || *outcome) return outcome;
  }
  return std::unexpected(SQLError::internal("postgres function without an implementation: " + std::string(name)));
}

}  // namespace zoq_sql::expr::scalar_postgres
