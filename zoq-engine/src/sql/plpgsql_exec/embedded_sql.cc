// The interpreter's SQL statements: embedded statements with or without INTO (CALL included),
// PERFORM, EXECUTE of a query text, RETURN QUERY and RETURN QUERY EXECUTE. Static statements
// run with the variables bound as constants; dynamic ones run through the statement driver
// with only their USING values as parameters.
#include <fmt/format.h>

#include "interpreter.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine::sql::plpgsql_exec {

SQLResult<StatementResult> Interpreter::exec_dynamic(const zoq_sql::ast::expressions::Expr& query,
                                                     const std::vector<zoq_sql::ast::expressions::Expr>& params) {
  auto text = eval_expr(query);
  if (!text) return std::unexpected(std::move(text.error()));
  if (text->is_null()) return std::unexpected(SQLError::routine("22004", "query string argument of EXECUTE is null"));
  if (text->kind() != zoq_core::types::value::ValueKind::Str) {
    return std::unexpected(SQLError::type_mismatch(
        fmt::format("EXECUTE expects a query string, got {}", zoq_core::types::value::to_debug_string(*text))));
  }
  std::vector<zoq_sql::params::SQLParam> values;
  for (const auto& p : params) {
    auto v = eval_expr(p);
    if (!v) return std::unexpected(std::move(v.error()));
    values.push_back(zoq_sql::params::SQLParam::scalar(std::move(*v)));
  }
  return driver::execute(*engine_, text->as_str(), values);
}

SQLResult<void> Interpreter::consume_statement_result(bool is_call, const StatementResult& result,
                                                      const std::optional<IntoTarget>& target, bool strict) {
  auto count = result_row_count(result);
  if (!count) return std::unexpected(std::move(count.error()));
  row_count_ = *count;
  if (target) {
    if (strict) {
      if (auto s = strict_into_check(*count); !s) return s;
    }
    const ValueMap* row = result.rows.empty() ? nullptr : &result.rows.front();
    if (auto a = assign_into(*target, result.columns, row); !a) return a;
  }
  if (!is_call) set_found(*count != 0);
  return {};
}

SQLResult<void> Interpreter::exec_sql(const PLpgSQLStmt::ExecSql& stmt) {
  auto result = exec_query(stmt.statement);
  if (!result) return std::unexpected(std::move(result.error()));
  const bool is_call = std::holds_alternative<zoq_sql::ast::Statement::Call>(stmt.statement.node);
  return consume_statement_result(is_call, *result, stmt.target, stmt.strict);
}

SQLResult<void> Interpreter::exec_perform(const PLpgSQLStmt::Perform& stmt) {
  auto result = exec_query(stmt.statement);
  if (!result) return std::unexpected(std::move(result.error()));
  auto count = result_row_count(*result);
  if (!count) return std::unexpected(std::move(count.error()));
  row_count_ = *count;
  set_found(*count > 0);
  return {};
}

SQLResult<void> Interpreter::exec_dyn_execute(const PLpgSQLStmt::DynExecute& stmt) {
  auto result = exec_dynamic(stmt.query, stmt.params);
  if (!result) return std::unexpected(std::move(result.error()));
  auto count = result_row_count(*result);
  if (!count) return std::unexpected(std::move(count.error()));
  row_count_ = *count;
  if (stmt.target) {
    if (stmt.strict) {
      if (auto s = strict_into_check(*count); !s) return s;
    }
    const ValueMap* row = result->rows.empty() ? nullptr : &result->rows.front();
    if (auto a = assign_into(*stmt.target, result->columns, row); !a) return a;
  }
  return {};
}

SQLResult<void> Interpreter::append_query_rows(const StatementResult& result) {
  const std::size_t width = out_params_.size() > 1 ? out_params_.size() : 1;
  if (result.columns.size() != width) {
    return std::unexpected(SQLError::routine("42804", "structure of query does not match function result type"));
  }
  for (const auto& row : result.rows) {
    std::vector<Value> cells;
    cells.reserve(width);
    for (const auto& c : result.columns) cells.push_back(row_value(row, c));
    returned_rows_.push_back(std::move(cells));
  }
  return {};
}

SQLResult<void> Interpreter::exec_return_query(const zoq_sql::ast::Statement* query,
                                               const PLpgSQLStmt::ReturnQueryExecute* dynamic) {
  if (!returns_set_) return std::unexpected(return_query_context_error());
  auto result = query ? exec_query(*query) : exec_dynamic(dynamic->query, dynamic->params);
  if (!result) return std::unexpected(std::move(result.error()));
  if (auto a = append_query_rows(*result); !a) return a;
  auto count = result_row_count(*result);
  if (!count) return std::unexpected(std::move(count.error()));
  row_count_ = *count;
  return {};
}

}  // namespace zoq_engine::sql::plpgsql_exec
