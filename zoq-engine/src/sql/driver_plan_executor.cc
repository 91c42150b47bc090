// Running one optimised plan by its kind: queries through the query executor, session and
// catalog commands here, data changes and DDL through their runners.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "driver_commands.h"
#include "query_internal.h"
#include "zoq-engine/sql/plan_handles.h"
#include "zoq-engine/sql/statement_runners.h"

namespace zoq_engine::sql {

namespace pm = zoq_planner::unified_plan::model;
using zoq_core::types::value::Value;

namespace {

StatementResult empty() { return StatementResult{}; }

template <class R>
SQLResult<StatementResult> empty_on_success(R&& r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return empty();
}

// Each data change runs in its own transaction frame, so that a failing statement inside an
// explicit transaction leaves none of its rows behind.
template <class F>
SQLResult<StatementResult> in_transaction(Engine& engine, F&& f) {
  return engine.transaction([&](Engine& e) -> SQLResult<StatementResult> { return f(e); });
}

SQLResult<zoq_sql::expr::CallArgs> evaluate_arguments(Engine& engine, const std::vector<pm::ExpressionPlan>& args,
                                                      Params params) {
  zoq_sql::expr::CallArgs out;
  for (const auto& a : args) {
    select::CteScope scope;
    select::ScalarSubqueryScope entered(scope, a.subqueries);
    // Named arguments are lowered as __named_arg(name, value).
    if (const auto* f = std::get_if<zoq_execution::scalar::ScalarExpr::Func>(&a.scalar.node);
        f && f->name == "__named_arg" && f->args.size() == 2) {
      auto name = select::eval_without_row(engine, f->args[0], params, scope);
      if (!name) return std::unexpected(std::move(name.error()));
      auto value = select::eval_without_row(engine, f->args[1], params, scope);
      if (!value) return std::unexpected(std::move(value.error()));
      std::optional<std::string> n;
      if (const auto* s = name->get_if<zoq_core::types::value::ValueKind::Str>()) n = *s;
      out.push_back(zoq_sql::expr::CallArg{std::move(n), std::move(*value)});
      continue;
    }
    auto value = select::eval_without_row(engine, a.scalar, params, scope);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(zoq_sql::expr::CallArg{std::nullopt, std::move(*value)});
  }
  return out;
}

}  // namespace

SQLResult<StatementResult> UnifiedPlanExecutor::execute(const UnifiedPlan& plan) {
  if (!engine_.cancel_token().check()) return std::unexpected(SQLError::cancelled());
  if (const auto* query = std::get_if<UnifiedPlan::Query>(&plan.node)) {
    select::CteScope scope;
    return select::execute_query_plan_with_ctes(engine_, *query->plan, params_, scope);
  }
  const auto& command = *std::get<UnifiedPlan::Command>(plan.node).plan;
  using C = pm::CommandPlan;
  Engine& engine = engine_;
  const Params params = params_;
  return std::visit(
      [&](const auto& c) -> SQLResult<StatementResult> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::CreateTable>) {
          return in_transaction(engine, [&](Engine& e) { return runners::run_create_table(e, c.stmt); });
        } else if constexpr (std::is_same_v<T, C::CreateIndex>) {
          return runners::run_create_index(engine, c.stmt);
        } else if constexpr (std::is_same_v<T, C::Insert>) {
          return in_transaction(engine, [&](Engine& e) { return runners::run_insert(e, *c.plan, params); });
        } else if constexpr (std::is_same_v<T, C::Update>) {
          return in_transaction(engine, [&](Engine& e) { return runners::run_update(e, *c.plan, params); });
        } else if constexpr (std::is_same_v<T, C::Delete>) {
          return in_transaction(engine, [&](Engine& e) { return runners::run_delete(e, *c.plan, params); });
        } else if constexpr (std::is_same_v<T, C::Merge>) {
          return in_transaction(engine, [&](Engine& e) { return runners::run_merge(e, *c.plan, params); });
        } else if constexpr (std::is_same_v<T, C::Drop>) {
          return runners::run_drop(engine, c.stmt);
        } else if constexpr (std::is_same_v<T, C::AlterTable>) {
          return runners::run_alter_table(engine, c.stmt);
        } else if constexpr (std::is_same_v<T, C::CreateView>) {
          return execute_create_view(engine, c);
        } else if constexpr (std::is_same_v<T, C::CreateSchema>) {
          auto r = engine.register_schema(c.name, c.if_not_exists);
          if (!r) {
            return std::unexpected(
                SQLError::internal(fmt::format("CREATE SCHEMA catalog write failed: {}", r.error().display())));
          }
          return empty();
        } else if constexpr (std::is_same_v<T, C::SetVariable>) {
          return empty_on_success(engine.set_variable(c.name, c.value));
        } else if constexpr (std::is_same_v<T, C::ShowVariable>) {
          auto value = engine.show_variable(c.name);
          if (!value) return std::unexpected(std::move(value.error()));
          StatementResult r;
          r.columns = {c.name};
          zoq_core::types::value::ValueMap row;
          row.emplace(c.name, Value::str(std::move(*value)));
          r.rows.push_back(std::move(row));
          return r;
        } else if constexpr (std::is_same_v<T, C::Discard>) {
          return empty_on_success(engine.discard(c.target));
        } else if constexpr (std::is_same_v<T, C::Explain>) {
          if (!c.analyze) return runners::run_explain(engine, *c.body, c.verbose, c.format, std::nullopt);
          const auto start = std::chrono::steady_clock::now();
          auto r = UnifiedPlanExecutor(engine, params).execute(*c.body);
          if (!r) return std::unexpected(std::move(r.error()));
          runners::ExplainFigures figures;
          figures.rows = r->rows.size();
          figures.affected = r->affected_rows;
          figures.elapsed_ms =
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
          return runners::run_explain(engine, *c.body, c.verbose, c.format, figures);
        } else if constexpr (std::is_same_v<T, C::Analyze>) {
          std::optional<std::string_view> table;
          if (c.table) table = *c.table;
          auto r = engine.run_analyze(table);
          if (!r) return std::unexpected(SQLError::internal(fmt::format("ANALYZE failed: {}", r.error().display())));
          return empty();
        } else if constexpr (std::is_same_v<T, C::Truncate>) {
          return execute_truncate(engine, c);
        } else if constexpr (std::is_same_v<T, C::Transaction>) {
          return empty_on_success(engine.run_transaction_statement(c.stmt));
        } else if constexpr (std::is_same_v<T, C::CreateSequence>) {
          return runners::run_create_sequence(engine, c.stmt);
        } else if constexpr (std::is_same_v<T, C::AlterSequence>) {
          return runners::run_alter_sequence(engine, c.stmt);
        } else if constexpr (std::is_same_v<T, C::CreateTableAs>) {
          return runners::run_create_table_as(engine, c, params);
        } else if constexpr (std::is_same_v<T, C::Prepare>) {
          return execute_prepare(engine, c.name, *c.body);
        } else if constexpr (std::is_same_v<T, C::Execute>) {
          auto prepared = engine.lookup_prepared(c.name);
          if (!prepared) return std::unexpected(unknown_prepared_statement(c.name));
          const auto* inner = unified_plan_of(prepared.get());
          if (!inner) return std::unexpected(SQLError::internal("prepared statement without a plan"));
          auto args = evaluate_arguments(engine, c.params, params);
          if (!args) return std::unexpected(std::move(args.error()));
          std::vector<zoq_sql::params::SQLParam> values;
          for (auto& a : *args) values.push_back(zoq_sql::params::SQLParam::scalar(std::move(a.value)));
          return UnifiedPlanExecutor(engine, values).execute(*inner);
        } else if constexpr (std::is_same_v<T, C::Deallocate>) {
          return execute_deallocate(engine, c.name);
        } else if constexpr (std::is_same_v<T, C::CreateForeignServer>) {
          auto r = engine.register_foreign_server(c.stmt.name, c.stmt.fdw_type, c.stmt.options,
                                                  c.stmt.if_not_exists);
          if (!r) return std::unexpected(SQLError::unsupported(std::move(r.error())));
          return empty();
        } else if constexpr (std::is_same_v<T, C::CreateForeignTable>) {
          auto r = engine.register_foreign_table(c.stmt.name, c.stmt.server_name, c.stmt.columns,
                                                 c.stmt.options, c.stmt.if_not_exists);
          if (!r) return std::unexpected(SQLError::unsupported(std::move(r.error())));
          return empty();
        } else if constexpr (std::is_same_v<T, C::CreateFunction>) {
          return runners::run_create_function(engine, *c.stmt);
        } else if constexpr (std::is_same_v<T, C::DropFunction>) {
          return runners::run_drop_function(engine, c.stmt);
        } else if constexpr (std::is_same_v<T, C::DoBlock>) {
          return runners::run_do_block(engine, c);
        } else {
          static_assert(std::is_same_v<T, C::Call>);
          auto args = evaluate_arguments(engine, c.args, params);
          if (!args) return std::unexpected(std::move(args.error()));
          return runners::run_call(engine, c.name, std::move(*args));
        }
      },
      command.node);
}

}  // namespace zoq_engine::sql
