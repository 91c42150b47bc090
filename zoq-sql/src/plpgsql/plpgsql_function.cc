#include "zoq-sql/plpgsql/plpgsql_function.h"

namespace zoq_sql::plpgsql {

std::set<DatumNo> PLpgSQLFunction::fori_variable_datums() const {
  std::set<DatumNo> vars;
  collect_fori_vars_stmts(action.body, vars);
  for (const PLpgSQLExceptionArm& arm : action.exceptions) collect_fori_vars_stmts(arm.action, vars);
  return vars;
}

void collect_fori_vars_stmts(const PLpgSQLStmtList& stmts, std::set<DatumNo>& vars) {
  for (const PLpgSQLStmt& stmt : stmts) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, PLpgSQLStmt::Block>) {
            collect_fori_vars_stmts(s.block.body, vars);
            for (const PLpgSQLExceptionArm& arm : s.block.exceptions) collect_fori_vars_stmts(arm.action, vars);
          } else if constexpr (std::is_same_v<T, PLpgSQLStmt::If>) {
            collect_fori_vars_stmts(s.then_body, vars);
            for (const auto& [cond, body] : s.elsifs) collect_fori_vars_stmts(body, vars);
            if (s.else_body) collect_fori_vars_stmts(*s.else_body, vars);
          } else if constexpr (std::is_same_v<T, PLpgSQLStmt::Case>) {
            for (const auto& [expr, body] : s.whens) collect_fori_vars_stmts(body, vars);
            if (s.else_stmts) collect_fori_vars_stmts(*s.else_stmts, vars);
          } else if constexpr (std::is_same_v<T, PLpgSQLStmt::Loop> || std::is_same_v<T, PLpgSQLStmt::While> ||
                               std::is_same_v<T, PLpgSQLStmt::ForS>) {
            collect_fori_vars_stmts(s.body, vars);
          } else if constexpr (std::is_same_v<T, PLpgSQLStmt::ForI>) {
            vars.insert(s.var);
            collect_fori_vars_stmts(s.body, vars);
          }
        },
        stmt.node);
  }
}

}  // namespace zoq_sql::plpgsql
