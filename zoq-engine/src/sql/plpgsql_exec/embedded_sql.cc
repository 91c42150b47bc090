// The interpreter's SQL statements: embedded statements with or without INTO (CALL included),
// PERFORM, EXECUTE of a query text, RETURN QUERY and RETURN QUERY EXECUTE. Static statements
// run with the variables bound as constants; dynamic ones run through the statement driver
// with only their USING values as parameters.
#include <cctype>

#include <fmt/format.h>

#include "interpreter.h"
#include "zoq-engine/sql/driver.h"

namespace zoq_engine::sql::plpgsql_exec {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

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

// A CALL whose output arguments name variables: the parser leaves its target to run time (the
// procedure decides which arguments are outputs), so the arguments are evaluated here and each
// output parameter's value goes to the variable written in its position.
SQLResult<void> Interpreter::exec_call(const zoq_sql::ast::Statement::Call& call) {
  using zoq_sql::ast::expressions::Expr;
  DatumResolver resolver(*this);
  zoq_sql::expr::CallArgs args;
  std::vector<std::optional<DatumNo>> writable;
  for (const Expr& arg : call.args) {
    const Expr* value = &arg;
    std::optional<std::string> name;
    if (const auto* f = std::get_if<Expr::Func>(&arg.node); f && f->name == "__named_arg" && f->args.size() == 2) {
      auto n = eval_expr(f->args[0]);
      if (!n) return std::unexpected(std::move(n.error()));
      if (n->kind() == zoq_core::types::value::ValueKind::Str) name = n->as_str();
      value = &f->args[1];
    }
    std::optional<DatumNo> datum;
    if (const auto* c = std::get_if<Expr::Column>(&value->node)) {
      if (auto d = resolver.lookup(c->name); d && (*datums_)[*d].is_assignable()) datum = d;
    }
    auto v = eval_expr(*value);
    if (!v) return std::unexpected(std::move(v.error()));
    args.push_back(zoq_sql::expr::CallArg{std::move(name), std::move(*v)});
    writable.push_back(datum);
  }
  auto done = call_procedure(*engine_, call.name, args);
  if (!done) return std::unexpected(std::move(done.error()));
  if (auto r = consume_statement_result(true, done->result, std::nullopt, false); !r) return r;
  if (done->result.rows.empty()) return {};
  const auto& row = done->result.rows.front();
  const auto signature = done->procedure->definition.signature_params();
  std::size_t out_index = 0;
  for (std::size_t p = 0; p < signature.size(); ++p) {
    if (signature[p]->mode == zoq_sql::ast::FunctionParamMode::In) continue;
    const std::string column = out_index < done->result.columns.size() ? done->result.columns[out_index] : "";
    ++out_index;
    // The argument in this position: positional ones by place, named ones by name.
    std::optional<std::size_t> arg_index;
    for (std::size_t a = 0; a < args.size(); ++a) {
      const bool here = args[a].name ? same_name(*args[a].name, signature[p]->name) : a == p;
      if (here) arg_index = a;
    }
    if (!arg_index) continue;
    if (!writable[*arg_index]) {
      return std::unexpected(SQLError::routine(
          "42601", fmt::format("procedure parameter \"{}\" is an output parameter but corresponding argument is not writable",
                               signature[p]->name.empty() ? fmt::format("${}", p + 1) : signature[p]->name)));
    }
    if (auto r = assign_datum(*writable[*arg_index], row_value(row, column)); !r) return r;
  }
  return {};
}

SQLResult<void> Interpreter::exec_sql(const PLpgSQLStmt::ExecSql& stmt) {
  if (const auto* call = std::get_if<zoq_sql::ast::Statement::Call>(&stmt.statement.node); call && !stmt.target) {
    return exec_call(*call);
  }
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
