// Running one stored routine: the per-thread nesting and stack guard, the PL/pgSQL body on a
// fresh interpreter, the SQL body statement by statement with its arguments as parameters and
// the last result shaped to the declared result; and the compilation of bodies on creation.
#include <cstdint>

#include <fmt/format.h>

#include "../query_internal.h"
#include "interpreter.h"
#include "zoq-engine/sql/driver.h"
#include "zoq-engine/user_functions.h"
#include "zoq-sql/compiler/dispatch.h"
#include "zoq-sql/plpgsql/parsing.h"

namespace zoq_engine::sql::plpgsql_exec {

using zoq_sql::ast::FunctionBody;
using zoq_sql::ast::FunctionReturns;

namespace {

constexpr std::uintptr_t kStackBudgetBytes = 1'000'000;

thread_local std::size_t routine_depth = 0;
thread_local std::uintptr_t routine_stack_base = 0;

[[gnu::noinline]] std::uintptr_t stack_marker() {
  volatile char marker = 0;
  return reinterpret_cast<std::uintptr_t>(&marker);
}

// An SQL body's parameters by name (also qualified by the function's own name); positional
// references stay for the statement parameters. A parameter name that is also a column of a
// table the statement reads is refused as ambiguous, as in PL/pgSQL, rather than silently
// meaning one of the two.
class SqlArgumentResolver final : public zoq_sql::plpgsql::binding::VariableResolver {
 public:
  SqlArgumentResolver(Engine& engine, const CreateFunction& def, const std::vector<Value>& args)
      : engine_(engine), params_(def.signature_params()), args_(args) {
    if (auto local = zoq_engine::engine_user_functions::routine_local_name(def.name)) local_name_ = std::move(*local);
  }
  zoq_sql::plpgsql::binding::Resolution resolve_name(std::string_view name) const override {
    for (std::size_t i = 0; i < params_.size() && i < args_.size(); ++i) {
      if (!params_[i]->name.empty() && params_[i]->name == name) return std::optional<Value>(args_[i]);
    }
    return std::optional<Value>{};
  }
  zoq_sql::plpgsql::binding::Resolution resolve_qualified(std::string_view qualifier,
                                                          std::string_view name) const override {
    if (local_name_.empty() || qualifier != local_name_) return std::optional<Value>{};
    return resolve_name(name);
  }
  zoq_sql::plpgsql::binding::Resolution resolve_param(std::uint64_t) const override { return std::optional<Value>{}; }
  std::optional<std::vector<std::string>> relation_columns(std::string_view relation) const override {
    return relation_column_names(engine_, relation);
  }

 private:
  Engine& engine_;
  std::vector<const zoq_sql::ast::FunctionParam*> params_;
  const std::vector<Value>& args_;
  std::string local_name_;
};

SQLResult<std::shared_ptr<const PlanHandle>> compiled_body(Engine& engine, const SQLUserFunction& routine) {
  if (routine.compiled) return routine.compiled;
  // Routines restored before the statement driver attached its compiler are compiled on
  // their first call.
  return compile_function_body(engine, routine.definition);
}

SQLResult<RoutineOutcome> shape_sql_outcome(const CreateFunction& def, const StatementResult& last) {
  const auto outs = def.output_params();
  const std::size_t w = std::max<std::size_t>(1, outs.size());
  auto cells_of = [&](const ValueMap& row) {
    std::vector<Value> cells;
    for (const auto& c : last.columns) cells.push_back(row_value(row, c));
    return cells;
  };
  auto scalar_outs = [&]() {
    RoutineOutcome out;
    out.out_values.assign(outs.size(), Value::null());
    if (!last.rows.empty()) {
      auto cells = cells_of(last.rows.front());
      for (std::size_t i = 0; i < out.out_values.size() && i < cells.size(); ++i) out.out_values[i] = std::move(cells[i]);
    }
    return out;
  };
  if (returns_void(def)) {
    if (outs.empty()) return RoutineOutcome{};
    return scalar_outs();
  }
  if (!(def.is_procedure && outs.empty()) && last.columns.size() != w) return std::unexpected(sql_body_shape_error(def));
  if (returns_set(def)) {
    RoutineOutcome out;
    out.out_values.assign(outs.size(), Value::null());
    const auto* setof = std::get_if<FunctionReturns::SetOf>(&def.returns.node);
    for (const auto& row : last.rows) {
      auto cells = cells_of(row);
      if (cells.size() != w) return std::unexpected(sql_body_shape_error(def));
      if (setof && outs.empty()) {
        auto converted = best_effort_cast(cells[0], setof->type_name);
        if (!converted) return std::unexpected(std::move(converted.error()));
        cells[0] = std::move(*converted);
      }
      out.rows.push_back(std::move(cells));
    }
    return out;
  }
  if (!outs.empty()) return scalar_outs();
  RoutineOutcome out;
  if (!last.rows.empty()) {
    auto cells = cells_of(last.rows.front());
    if (!cells.empty()) {
      out.return_value = std::move(cells[0]);
      if (const auto* s = std::get_if<FunctionReturns::Scalar>(&def.returns.node)) {
        auto converted = best_effort_cast(out.return_value, s->type_name);
        if (!converted) return std::unexpected(std::move(converted.error()));
        out.return_value = std::move(*converted);
      }
    }
  }
  return out;
}

SQLResult<RoutineOutcome> execute_sql_language(Engine& engine, const CreateFunction& def, const CompiledSqlBody& body,
                                               std::vector<Value> args) {
  const auto params = zoq_sql::params::scalar_params(args);
  SqlArgumentResolver resolver(engine, def, args);
  StatementResult last;
  for (const auto& statement : body.statements) {
    auto bound = zoq_sql::plpgsql::binding::bind_statement(statement, resolver);
    if (!bound) return std::unexpected(std::move(bound.error()));
    auto r = execute_compiled_statement(engine, *bound, params);
    if (!r) return std::unexpected(std::move(r.error()));
    last = std::move(*r);
  }
  return shape_sql_outcome(def, last);
}

}  // namespace

SQLResult<std::shared_ptr<const PlanHandle>> compile_function_body(Engine&, const CreateFunction& def) {
  if (def.language == "plpgsql") {
    auto parsed = zoq_sql::plpgsql::parsing::parse_function(def);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::make_shared<const CompiledPlpgsqlBody>(std::move(*parsed));
  }
  if (const auto* source = std::get_if<FunctionBody::Source>(&def.body.node)) {
    auto compiled = zoq_sql::compiler::dispatch::compile(source->text);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    return std::make_shared<const CompiledSqlBody>(std::move(*compiled));
  }
  return std::make_shared<const CompiledSqlBody>(std::get<FunctionBody::Statements>(def.body.node).statements);
}

RoutineGuard::RoutineGuard(Engine& engine) {
  const std::size_t d = routine_depth;
  const std::uintptr_t here = stack_marker();
  if (d == 0) {
    routine_stack_base = here;
  } else {
    const std::uintptr_t distance = here > routine_stack_base ? here - routine_stack_base : routine_stack_base - here;
    if (distance > kStackBudgetBytes) return;
  }
  if (d >= engine.query_runtime.max_routine_depth) return;
  routine_depth = d + 1;
  entered_ = true;
}

RoutineGuard::~RoutineGuard() {
  if (entered_ && routine_depth > 0) --routine_depth;
}

SQLError stack_depth_error() { return SQLError::routine("54001", "stack depth limit exceeded"); }

SQLError sql_body_shape_error(const CreateFunction& def) {
  std::string type = "record";
  if (const auto* s = std::get_if<FunctionReturns::Scalar>(&def.returns.node)) type = s->type_name;
  if (const auto* s = std::get_if<FunctionReturns::SetOf>(&def.returns.node)) type = s->type_name;
  return SQLError::routine("42P13", fmt::format("return type mismatch in function declared to return {}", type));
}

SQLResult<RoutineOutcome> execute_routine(Engine& engine, const SQLUserFunction& routine, std::vector<Value> args) {
  RoutineGuard guard(engine);
  if (!guard.ok()) return std::unexpected(stack_depth_error());
  auto body = compiled_body(engine, routine);
  if (!body) return std::unexpected(std::move(body.error()));
  if (const auto* pl = dynamic_cast<const CompiledPlpgsqlBody*>(body->get())) {
    auto in = Interpreter::create(engine, routine.definition, pl->function, std::move(args));
    if (!in) return std::unexpected(std::move(in.error()));
    if (auto r = in->run(pl->function.action); !r) return std::unexpected(std::move(r.error()));
    return std::move(*in).into_outcome();
  }
  if (const auto* sql = dynamic_cast<const CompiledSqlBody*>(body->get())) {
    return execute_sql_language(engine, routine.definition, *sql, std::move(args));
  }
  return std::unexpected(
      SQLError::internal(fmt::format("routine `{}` has no compiled body", routine.definition.name)));
}

SQLResult<Value> eval_lowered_expression(Engine& engine, const zoq_sql::ast::expressions::Expr& expr) {
  auto plan = zoq_planner::unified_plan::model::ExpressionPlan::lower(expr);
  select::CteScope scope;
  select::ScalarSubqueryScope entered(scope, plan.subqueries);
  return select::eval_without_row(engine, plan.scalar, {}, scope);
}

}  // namespace zoq_engine::sql::plpgsql_exec
