// Stored user routines at run time: choosing the overload a call means and building its final
// arguments, running the chosen routine (an SQL body or a PL/pgSQL body) under the per-thread
// nesting guard, and the small helpers every call site shares (lenient casts, call texts).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zoq-engine/engine.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/expr/eval_context.h"
#include "zoq-sql/plpgsql/plpgsql_function.h"

namespace zoq_engine::sql::plpgsql_exec {

using zoq_core::types::value::Value;
using zoq_sql::ast::CreateFunction;
using zoq_sql::expr::CallArg;

// What one routine execution hands back.
struct RoutineOutcome {
  // The output parameters' final values, in parameter order.
  std::vector<Value> out_values;
  // The rows of a set-returning routine, each in column order.
  std::vector<std::vector<Value>> rows;
  Value return_value;
};

// ---- compiled bodies, kept in the registry behind the engine's opaque handle ----

struct CompiledSqlBody final : PlanHandle {
  explicit CompiledSqlBody(std::vector<zoq_sql::ast::Statement> s) : statements(std::move(s)) {}
  std::vector<zoq_sql::ast::Statement> statements;
};

struct CompiledPlpgsqlBody final : PlanHandle {
  explicit CompiledPlpgsqlBody(zoq_sql::plpgsql::PLpgSQLFunction f) : function(std::move(f)) {}
  zoq_sql::plpgsql::PLpgSQLFunction function;
};

// The engine hook that compiles a routine body when it is created or restored.
SQLResult<std::shared_ptr<const PlanHandle>> compile_function_body(Engine& engine, const CreateFunction& def);

// ---- resolution ----

struct ResolvedRoutine {
  std::shared_ptr<const SQLUserFunction> routine;
  std::vector<Value> args;
};

// Not found (no visible routine of the name), the chosen routine with its converted
// arguments, or an error. `kind` is "function" or "procedure".
SQLResult<std::optional<ResolvedRoutine>> resolve_routine(Engine& engine, std::string_view name,
                                                          std::span<const CallArg> args, std::string_view kind);

// The value converted to the type; a type the cast machinery does not know passes the value
// through unchanged.
SQLResult<Value> best_effort_cast(const Value& value, std::string_view type_name);

// "f(integer, b => text)".
std::string call_signature(std::string_view name, std::span<const CallArg> args);
SQLError routine_resolution_error(std::string_view kind, std::string_view name, std::span<const CallArg> args,
                                  std::string_view suffix);
std::vector<std::string> output_column_names(const CreateFunction& def);

// ---- execution ----

// Counts one routine execution (or DO block) of this thread for as long as it lives; `ok()`
// is false when the nesting or stack budget is spent, and then nothing is counted.
class RoutineGuard {
 public:
  explicit RoutineGuard(Engine& engine);
  ~RoutineGuard();
  RoutineGuard(const RoutineGuard&) = delete;
  RoutineGuard& operator=(const RoutineGuard&) = delete;
  bool ok() const { return entered_; }

 private:
  bool entered_ = false;
};

SQLError stack_depth_error();
SQLError sql_body_shape_error(const CreateFunction& def);

SQLResult<RoutineOutcome> execute_routine(Engine& engine, const SQLUserFunction& routine, std::vector<Value> args);

// CALL of a procedure with evaluated arguments: the chosen procedure and the statement's result
// (one row of the output parameters, or nothing without them).
struct ProcedureCall {
  std::shared_ptr<const SQLUserFunction> procedure;
  zoq_sql::result::SQLResult result;
};
SQLResult<ProcedureCall> call_procedure(Engine& engine, std::string_view name, std::span<const CallArg> args);

// Evaluates a compiled expression once, without a row and without parameters.
SQLResult<Value> eval_lowered_expression(Engine& engine, const zoq_sql::ast::expressions::Expr& expr);

// True when the result kind is Scalar with exactly the type name "void".
bool returns_void(const CreateFunction& def);
bool returns_set(const CreateFunction& def);

}  // namespace zoq_engine::sql::plpgsql_exec
