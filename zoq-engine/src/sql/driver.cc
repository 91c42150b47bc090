// The statement entry (`Engine::sql`) and the statement driver: catching up with other
// connections, the statement cache, the implicit-transaction decision per statement, and the
// table helpers that enumerate and count a table's rows.
#include "zoq-engine/sql/driver.h"

#include <fmt/format.h>

#include "../engine_open/data_version_scope.h"
#include "query_internal.h"
#include "zoq-engine/sql/plan_handles.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_engine {

namespace pm = zoq_planner::unified_plan::model;

SQLResult<zoq_sql::result::SQLResult> Engine::sql(std::string_view text,
                                                  std::span<const zoq_sql::params::SQLParam> params) {
  const bool outermost = !query_runtime.execution_lock.held_by_me();
  ExecutionGuard guard(query_runtime.execution_lock);
  ::zoq_engine::sql::install_engine_hooks(*this);
  // One cancel fails the statement it reaches; a nested call shares its caller's flag.
  if (outermost) begin_statement();
  // The file's data version is looked at once for the refreshes below and for those the
  // statement's planning triggers; its transaction looks again as it begins.
  DataVersionScope version_scope(*this);
  if (auto r = synchronize_table_catalog(); !r) {
    return std::unexpected(SQLError::internal(fmt::format("refresh table catalog: {}", r.error().display())));
  }
  if (!(storage.connection && storage.connection->in_transaction())) {
    auto r = synchronize_external_commits();
    if (r) r = refresh_table_data_cache(false);
    if (!r) {
      return std::unexpected(SQLError::internal(fmt::format("refresh committed table data: {}", r.error().display())));
    }
  }
  if (auto r = synchronize_catalog_registries(); !r) {
    return std::unexpected(
        SQLError::internal(fmt::format("refresh durable catalog registries: {}", r.error().display())));
  }
  return ::zoq_engine::sql::driver::execute(*this, text, params);
}

std::optional<CachedSQLStatement> Engine::cached_sql_statement(const std::string& text) const {
  return session.state.read([&](const SessionStateSnapshot& s) -> std::optional<CachedSQLStatement> {
    const auto* entry = s.statement_cache.get(text);
    if (!entry) return std::nullopt;
    return *entry;
  });
}

void Engine::cache_sql_statement(std::string text, std::shared_ptr<const PlanHandle> statement,
                                 std::shared_ptr<const PlanHandle> plan) {
  session.state.write([&](SessionStateSnapshot& s) {
    s.statement_cache.put(text, CachedSQLStatement{std::move(statement), std::move(plan), nullptr});
  });
}

void Engine::cache_optimized_sql_plan(const std::string& text, std::shared_ptr<const PlanHandle> plan) {
  session.state.write([&](SessionStateSnapshot& s) {
    if (auto* entry = s.statement_cache.find(text)) entry->optimized = std::move(plan);
  });
}

void Engine::cache_sql_statement_mutability(const std::string& text, const PlanHandle* lowered, bool may_mutate) {
  session.state.write([&](SessionStateSnapshot& s) {
    if (auto* entry = s.statement_cache.find(text); entry && entry->lowered.get() == lowered) {
      entry->may_mutate = may_mutate;
    }
  });
}

SQLResult<std::vector<std::uint64_t>> Engine::table_doc_ids(std::string_view name) {
  auto table = try_table(name);
  if (!table) {
    return std::unexpected(SQLError::internal(fmt::format("resolve table `{}`: {}", name, table.error().display())));
  }
  if (!*table) return std::unexpected(SQLError::unknown_table(std::string(name)));
  auto ids = (*table)->document_store.read([](const auto& store) { return store->doc_ids(); });
  if (!ids) return std::unexpected(SQLError::internal(fmt::format("read document ids: {}", ids.error().display())));
  return std::vector<std::uint64_t>(ids->begin(), ids->end());
}

}  // namespace zoq_engine

namespace zoq_engine::sql {

namespace pm = zoq_planner::unified_plan::model;

namespace {

std::unexpected<SQLError> cancelled() { return std::unexpected(SQLError::cancelled()); }

bool is_transaction_command(const UnifiedPlan& plan) {
  const auto* command = std::get_if<UnifiedPlan::Command>(&plan.node);
  return command && std::holds_alternative<pm::CommandPlan::Transaction>(command->plan->node);
}

SQLResult<StatementResult> optimize_and_run(Engine& engine, const UnifiedPlan& plan, Params params) {
  const bool is_command = std::holds_alternative<UnifiedPlan::Command>(plan.node);
  auto optimized = optimize_engine_plan(engine, is_command, plan);
  if (!optimized) return std::unexpected(std::move(optimized.error()));
  return UnifiedPlanExecutor(engine, params).execute(*optimized);
}

}  // namespace

SQLError driver::rollback_after_statement_error(Engine& engine, SQLError statement_error) {
  auto r = engine.run_transaction_statement(zoq_sql::ast::TransactionStmt::Rollback{});
  if (r) return statement_error;
  return SQLError::internal(
      fmt::format("{}: autocommit rollback failed: {}", statement_error.to_string(), r.error().to_string()));
}

SQLResult<StatementResult> driver::execute(Engine& engine, std::string_view text, Params params) {
  if (!engine.cancel_token().check()) return cancelled();
  const std::string key(text);
  auto cached = engine.cached_sql_statement(key);
  std::vector<zoq_sql::ast::Statement> statements;
  if (cached) {
    const auto* handle = dynamic_cast<const StatementHandle*>(cached->statements.get());
    if (!handle || !unified_plan_of(cached->lowered.get())) {
      return std::unexpected(SQLError::internal("statement cache entry holds no compiled statement"));
    }
    statements.push_back(handle->statement);
  } else {
    auto compiled = zoq_sql::compiler::dispatch::compile(text);
    if (!compiled) return std::unexpected(std::move(compiled.error()));
    statements = std::move(*compiled);
    if (statements.empty()) return StatementResult{};
  }
  const bool single = statements.size() == 1;

  StatementResult result;
  for (const auto& statement : statements) {
    if (!engine.cancel_token().check()) return cancelled();
    std::shared_ptr<const PlanHandle> lowered;
    std::shared_ptr<const PlanHandle> optimized;
    if (single && cached) {
      lowered = cached->lowered;
      optimized = cached->optimized;
    } else {
      // Only a checked plan enters the cache, so a cached statement is never checked again.
      auto plan = lower_checked_statement(engine, statement);
      if (!plan) return std::unexpected(std::move(plan.error()));
      lowered = std::make_shared<const UnifiedPlanHandle>(std::move(*plan));
      if (single) engine.cache_sql_statement(key, std::make_shared<const StatementHandle>(statement), lowered);
    }
    const UnifiedPlan& plan = *unified_plan_of(lowered.get());

    if (is_transaction_command(plan)) {
      auto r = UnifiedPlanExecutor(engine, params).execute(plan);
      if (!r) return std::unexpected(std::move(r.error()));
      result = std::move(*r);
      continue;
    }

    if (engine.transaction_depth() > 0) {
      // Inside an explicit transaction (or the statement of a caller that is running): the
      // error goes back to whoever owns the transaction.
      auto r = optimize_and_run(engine, plan, params);
      if (!r) return std::unexpected(std::move(r.error()));
      result = std::move(*r);
      continue;
    }

    const auto* query = std::get_if<UnifiedPlan::Query>(&plan.node);
    bool may_mutate = true;
    if (query && single && cached && cached->may_mutate) {
      may_mutate = *cached->may_mutate;
    } else if (query) {
      auto m = query_may_mutate_engine(engine, *query->plan);
      if (!m) return std::unexpected(std::move(m.error()));
      may_mutate = *m;
      if (single) engine.cache_sql_statement_mutability(key, lowered.get(), may_mutate);
    }
    const bool persistent = engine.storage.catalog != nullptr;
    if (!query || persistent || may_mutate) {
      const bool read_only = query && !may_mutate;
      if (auto b = engine.begin_implicit_statement_transaction(read_only); !b) return std::unexpected(std::move(b.error()));
      auto r = optimize_and_run(engine, plan, params);
      if (!r) return std::unexpected(driver::rollback_after_statement_error(engine, std::move(r.error())));
      if (auto c = engine.run_transaction_statement(zoq_sql::ast::TransactionStmt::Commit{}); !c) {
        return std::unexpected(std::move(c.error()));
      }
      result = std::move(*r);
      continue;
    }

    // Read-only query of an engine without a database file: no transaction, and the
    // optimised plan is kept for the next run of the same text.
    if (!optimized) {
      auto o = optimize_engine_plan(engine, false, plan);
      if (!o) return std::unexpected(std::move(o.error()));
      optimized = std::make_shared<const UnifiedPlanHandle>(std::move(*o));
      if (single) engine.cache_optimized_sql_plan(key, optimized);
    }
    auto r = UnifiedPlanExecutor(engine, params).execute(*unified_plan_of(optimized.get()));
    if (!r) return std::unexpected(std::move(r.error()));
    result = std::move(*r);
  }
  return result;
}

}  // namespace zoq_engine::sql
