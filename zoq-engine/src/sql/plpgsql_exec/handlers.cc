// The routine statements and calls between the statement driver and the routine machinery:
// CREATE and DROP of functions and procedures, DO, CALL, and user functions called in an
// expression or used as a table in FROM.
#include <fmt/format.h>

#include "interpreter.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-engine/user_functions.h"
#include "zoq-sql/plpgsql/parsing.h"

namespace zoq_engine::sql {

namespace plpgsql_exec {
namespace {

bool any_null(const std::vector<Value>& args) {
  return std::any_of(args.begin(), args.end(), [](const Value& v) { return v.is_null(); });
}

SQLError is_a_procedure_error(std::string_view name, std::span<const CallArg> args) {
  return SQLError::routine("42809", fmt::format("{} is a procedure", call_signature(name, args)));
}

}  // namespace

SQLResult<ProcedureCall> call_procedure(Engine& engine, std::string_view name, std::span<const CallArg> args) {
  auto resolved = resolve_routine(engine, name, args, "procedure");
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::unexpected(routine_resolution_error("procedure", name, args, "does not exist"));
  auto& [routine, final_args] = **resolved;
  if (!routine->definition.is_procedure) {
    return std::unexpected(SQLError::routine("42809", fmt::format("{} is not a procedure", call_signature(name, args))));
  }
  auto outcome = execute_routine(engine, *routine, std::move(final_args));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  ProcedureCall call{routine, {}};
  if (routine->definition.output_params().empty()) return call;
  call.result.columns = output_column_names(routine->definition);
  zoq_core::types::value::ValueMap row;
  for (std::size_t i = 0; i < call.result.columns.size() && i < outcome->out_values.size(); ++i) {
    row.insert_or_assign(call.result.columns[i], std::move(outcome->out_values[i]));
  }
  call.result.rows.push_back(std::move(row));
  return call;
}

}  // namespace plpgsql_exec

namespace runners {

using namespace plpgsql_exec;

SQLResult<StatementResult> run_create_function(Engine& engine, const zoq_sql::ast::CreateFunction& stmt) {
  if (auto r = engine.register_sql_function(stmt); !r) return std::unexpected(std::move(r.error()));
  return StatementResult{};
}

SQLResult<StatementResult> run_drop_function(Engine& engine, const zoq_sql::ast::DropFunctionStmt& stmt) {
  if (auto r = engine.drop_sql_functions(stmt); !r) return std::unexpected(std::move(r.error()));
  return StatementResult{};
}

SQLResult<StatementResult> run_do_block(Engine& engine, const pm::CommandPlan::DoBlock& block) {
  if (block.language != "plpgsql") {
    return std::unexpected(SQLError::routine("42704", fmt::format("language \"{}\" does not exist", block.language)));
  }
  auto parsed = zoq_sql::plpgsql::parsing::parse_do_block(block.body);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  zoq_sql::ast::CreateFunction def;
  def.name = "inline_code_block";
  def.returns = zoq_sql::ast::FunctionReturns::Scalar{"void"};
  def.language = "plpgsql";
  def.body = zoq_sql::ast::FunctionBody::Source{block.body};
  def.volatility = zoq_sql::ast::FunctionVolatility::Volatile;
  RoutineGuard guard(engine);
  if (!guard.ok()) return std::unexpected(stack_depth_error());
  auto in = Interpreter::create(engine, def, *parsed, {});
  if (!in) return std::unexpected(std::move(in.error()));
  if (auto r = in->run(parsed->action); !r) return std::unexpected(std::move(r.error()));
  return StatementResult{};
}

SQLResult<StatementResult> run_call(Engine& engine, std::string name, zoq_sql::expr::CallArgs args) {
  auto call = call_procedure(engine, name, args);
  if (!call) return std::unexpected(std::move(call.error()));
  return std::move(call->result);
}

zoq_sql::expr::CallOutcome call_user_scalar_function(Engine& engine, std::string_view name,
                                                     std::span<const zoq_sql::expr::CallArg> args) {
  auto resolved = resolve_routine(engine, name, args, "function");
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return zoq_sql::expr::not_handled();
  auto& [routine, final_args] = **resolved;
  const auto& def = routine->definition;
  if (def.is_procedure) {
    return std::unexpected(SQLError::routine("42809", fmt::format("{} is a procedure", call_signature(name, args))));
  }
  if (returns_set(def)) {
    return std::unexpected(SQLError::routine("0A000", "set-valued function called in context that cannot accept a set"));
  }
  if (def.strict && std::any_of(final_args.begin(), final_args.end(), [](const Value& v) { return v.is_null(); })) {
    return zoq_sql::expr::handled(Value::null());
  }
  auto outcome = execute_routine(engine, *routine, std::move(final_args));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  const auto names = output_column_names(def);
  const std::size_t m = names.size();
  if (outcome->out_values.size() != m) {
    return std::unexpected(SQLError::internal(fmt::format("routine `{}` produced {} OUT values for {} OUT parameters",
                                                          def.name, outcome->out_values.size(), m)));
  }
  if (m == 0) return zoq_sql::expr::handled(std::move(outcome->return_value));
  if (m == 1) return zoq_sql::expr::handled(std::move(outcome->out_values.front()));
  zoq_core::types::value::ValueMap map;
  for (std::size_t i = 0; i < m; ++i) map.insert_or_assign(names[i], std::move(outcome->out_values[i]));
  return zoq_sql::expr::handled(Value::map(std::move(map)));
}

SQLResult<std::optional<TableFunctionRows>> call_user_table_function(Engine& engine, std::string_view name,
                                                                   std::span<const zoq_sql::expr::CallArg> args) {
  auto resolved = resolve_routine(engine, name, args, "function");
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (!*resolved) return std::optional<TableFunctionRows>{};
  auto& [routine, final_args] = **resolved;
  const auto& def = routine->definition;
  if (def.is_procedure) return std::unexpected(is_a_procedure_error(name, args));
  TableFunctionRows out;
  if (!def.output_params().empty()) {
    out.columns = output_column_names(def);
  } else {
    auto local = zoq_engine::engine_user_functions::routine_local_name(def.name);
    if (!local) return std::unexpected(std::move(local.error()));
    out.columns = {std::move(*local)};
  }
  const bool set = returns_set(def);
  if (def.strict && any_null(final_args)) {
    if (!set) out.rows.push_back(std::vector<Value>(out.columns.size(), Value::null()));
    return std::optional<TableFunctionRows>(std::move(out));
  }
  auto outcome = execute_routine(engine, *routine, std::move(final_args));
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (set) {
    out.rows = std::move(outcome->rows);
  } else if (!def.output_params().empty()) {
    out.rows.push_back(std::move(outcome->out_values));
  } else {
    out.rows.push_back({std::move(outcome->return_value)});
  }
  return std::optional<TableFunctionRows>(std::move(out));
}


}  // namespace runners
}  // namespace zoq_engine::sql
