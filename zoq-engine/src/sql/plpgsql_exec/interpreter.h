// The run-time state of one PL/pgSQL invocation (a stored routine or a DO block): a value slot
// per datum, the name bindings through which expressions and embedded SQL see the variables,
// FOUND, the row count of the last SQL statement, the errors whose handlers are running, and
// what the routine hands back. The statements of the parsed routine run on it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routine.h"
#include "zoq-engine/sql_result.h"
#include "zoq-sql/plpgsql/binding.h"
#include "zoq-sql/plpgsql/plpgsql_function.h"

namespace zoq_engine::sql::plpgsql_exec {

namespace pl = zoq_sql::plpgsql;
using pl::DatumNo;
using pl::IntoTarget;
using pl::PLpgSQLBlock;
using pl::PLpgSQLDatum;
using pl::PLpgSQLFunction;
using pl::PLpgSQLStmt;
using pl::PLpgSQLStmtList;
using StatementResult = zoq_sql::result::SQLResult;
using zoq_core::types::value::ValueMap;

// How a statement that did not fail ended.
struct Flow {
  enum class Kind { Normal, Exit, Continue, Return };
  Kind kind = Kind::Normal;
  std::optional<std::string> label;

  static Flow normal() { return {}; }
};

// How one pass of a loop body ended: run the next pass, end the loop, or hand a flow on.
struct LoopSignal {
  enum class Kind { Next, Leave, Pass };
  Kind kind = Kind::Next;
  Flow flow;
};

class Interpreter;

// The interpreter's variables as the binder sees them while it binds one expression or
// statement.
class DatumResolver final : public pl::binding::VariableResolver {
 public:
  explicit DatumResolver(const Interpreter& interp) : interp_(interp) {}
  std::optional<DatumNo> lookup(std::string_view name) const;
  pl::binding::Resolution resolve_name(std::string_view name) const override;
  pl::binding::Resolution resolve_qualified(std::string_view qualifier, std::string_view name) const override;
  pl::binding::Resolution resolve_param(std::uint64_t number) const override;
  std::optional<std::vector<std::string>> relation_columns(std::string_view relation) const override;

 private:
  const Interpreter& interp_;
};

class Interpreter {
 public:
  static SQLResult<Interpreter> create(Engine& engine, const CreateFunction& definition,
                                       const PLpgSQLFunction& function, std::vector<Value> args);
  RoutineOutcome into_outcome() &&;

  // ---- state and variables ----
  SQLResult<Value> eval_expr(const zoq_sql::ast::expressions::Expr& expr);
  SQLResult<StatementResult> exec_query(const zoq_sql::ast::Statement& statement);
  SQLResult<void> assign_datum(DatumNo datum, Value value);
  SQLResult<void> assign_into(const IntoTarget& target, const std::vector<std::string>& columns,
                              const ValueMap* row);
  void set_found(bool found);
  void push_binding(const std::string& name, DatumNo datum);
  void pop_binding(const std::string& name);
  SQLResult<std::string> datum_name(DatumNo datum) const;

  // ---- statements ----
  SQLResult<void> run(const PLpgSQLBlock& block);
  SQLResult<Flow> exec_block(const PLpgSQLBlock& block);
  SQLResult<Flow> exec_stmts(const PLpgSQLStmtList& stmts);
  SQLResult<Flow> exec_stmt(const PLpgSQLStmt& stmt);

 private:
  friend class DatumResolver;
  Interpreter() = default;

  bool must_return_value() const;
  SQLResult<LoopSignal> exec_loop_body(const std::optional<std::string>& label, const PLpgSQLStmtList& body);
  SQLResult<Flow> exec_fori(const PLpgSQLStmt::ForI& loop);
  SQLResult<std::int64_t> eval_loop_bound(const zoq_sql::ast::expressions::Expr& expr, std::string_view word);
  SQLResult<Flow> exec_guarded_block(const PLpgSQLBlock& block);
  SQLResult<Flow> exec_return(const PLpgSQLStmt::Return& stmt);
  SQLResult<void> exec_return_next(const std::optional<zoq_sql::ast::expressions::Expr>& expr);
  SQLResult<void> exec_raise(const PLpgSQLStmt::Raise& stmt);
  SQLResult<void> exec_get_diagnostics(const PLpgSQLStmt::GetDiag& stmt);

  // ---- embedded SQL ----
  SQLResult<StatementResult> exec_dynamic(const zoq_sql::ast::expressions::Expr& query,
                                          const std::vector<zoq_sql::ast::expressions::Expr>& params);
  SQLResult<void> consume_statement_result(bool is_call, const StatementResult& result,
                                           const std::optional<IntoTarget>& target, bool strict);
  SQLResult<void> append_query_rows(const StatementResult& result);
  SQLResult<void> exec_sql(const PLpgSQLStmt::ExecSql& stmt);
  SQLResult<void> exec_call(const zoq_sql::ast::Statement::Call& call);
  SQLResult<void> exec_perform(const PLpgSQLStmt::Perform& stmt);
  SQLResult<void> exec_dyn_execute(const PLpgSQLStmt::DynExecute& stmt);
  SQLResult<void> exec_return_query(const zoq_sql::ast::Statement* query, const PLpgSQLStmt::ReturnQueryExecute* dynamic);

  std::optional<DatumNo> found_datum_;
  std::vector<Value> values_;
  std::vector<std::pair<std::string, std::string>> caught_errors_;
  std::vector<std::vector<Value>> returned_rows_;
  std::vector<DatumNo> out_params_;
  Value return_value_;
  Engine* engine_ = nullptr;
  const CreateFunction* definition_ = nullptr;
  const std::vector<PLpgSQLDatum>* datums_ = nullptr;
  std::map<std::string, std::vector<DatumNo>, std::less<>> names_;
  std::int64_t row_count_ = 0;
  bool returns_set_ = false;
};

// ---- helpers shared by the statement files ----

// A copy of the value under exactly `name`, else of the first key "q.name", else Null.
Value row_value(const ValueMap& row, std::string_view name);
// The engine's truth rule: Null false, numbers non-zero, texts non-empty, everything else true.
bool truthy(const Value& v);
// The column names of a stored table, for refusing a name that is both a variable and a column
// of a relation the statement reads; nothing when the relation is no stored table.
std::optional<std::vector<std::string>> relation_column_names(Engine& engine, std::string_view relation);

// ---- diagnostics ----

SQLResult<std::string> format_raise_message(std::string_view format, const std::vector<Value>& args);
std::string raise_text(const Value& v);
SQLResult<bool> arm_matches(const std::vector<std::string>& conditions, std::string_view sqlstate);
bool looks_like_sqlstate(std::string_view text);
std::string routine_message(const SQLError& e);
SQLResult<std::int64_t> result_row_count(const StatementResult& result);
SQLResult<void> strict_into_check(std::int64_t count);
SQLResult<std::int64_t> to_i64_value(const Value& v);
SQLError return_query_context_error();

}  // namespace zoq_engine::sql::plpgsql_exec
