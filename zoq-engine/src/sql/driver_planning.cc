// Lowering and optimisation of statements for this engine: the aggregate classifier that
// knows the host's aggregates, the statistics the join optimiser reads (row counts and the
// column statistics ANALYZE stored), and the planner seams the engine calls for prepared
// statements and views.
#include <fmt/format.h>

#include "name_resolution.h"
#include "plpgsql_exec/routine.h"
#include "query_internal.h"
#include "zoq-engine/sql/plan_handles.h"
#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/unified_plan/plan_json.h"

namespace zoq_engine::sql {

namespace pm = zoq_planner::unified_plan::model;
namespace api = zoq_planner::optimizer::api;

namespace {

class EngineAggregateClassifier final : public pm::AggregateClassifier {
 public:
  explicit EngineAggregateClassifier(Engine& engine) : engine_(engine) {}
  bool is_registered_aggregate(std::string_view name) const override {
    return engine_.has_registered_aggregate_function(name);
  }

 private:
  Engine& engine_;
};

// The optimiser's statistics interface cannot fail: a failure is kept in the slot and the
// relation answered as without statistics; the optimisation then fails with it.
class EngineStatistics final : public api::SourceStatistics {
 public:
  EngineStatistics(Engine& engine, std::optional<SQLError>& slot) : engine_(engine), slot_(slot) {}

  std::optional<api::RelationStatistics> relation_statistics(std::string_view table) const override {
    auto resolved = engine_.try_resolve_table_name(table);
    if (!resolved) {
      slot_ = SQLError::internal(fmt::format("resolve optimizer relation `{}`: {}", table, resolved.error().display()));
      return std::nullopt;
    }
    if (!*resolved) return std::nullopt;
    auto count = engine_.table_doc_count(**resolved);
    if (!count) {
      slot_ = std::move(count.error());
      return std::nullopt;
    }
    auto stats = engine_.try_column_stats(**resolved);
    if (!stats) {
      slot_ = SQLError::internal(fmt::format("read optimizer statistics for `{}`: {}", table, stats.error().display()));
      return std::nullopt;
    }
    api::RelationStatistics out;
    out.row_count = *count;
    for (auto& [column, s] : *stats) {
      out.columns.emplace(column, zoq_planner::cardinality::stats::ColumnStats{
                                      s.distinct_count, s.null_count, s.min_value, s.max_value, s.row_count,
                                      s.histogram, s.mcv_values, s.mcv_frequencies});
    }
    return out;
  }

 private:
  Engine& engine_;
  std::optional<SQLError>& slot_;
};

// Calls `f` on every stored-table reference of a plan (CTE names excluded), nested plans
// included.
template <class Plan, class F>
void for_each_table(Plan& plan, std::set<std::string> ctes, F&& f);

template <class Source, class F>
void for_each_source_table(Source& source, const std::set<std::string>& ctes, F&& f) {
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table> ||
                      std::is_same_v<T, const pm::SourcePlan::Table>) {
          if (!ctes.contains(s.name)) f(s);
        } else if constexpr (std::is_same_v<std::remove_const_t<T>, pm::SourcePlan::Join>) {
          for_each_source_table(*s.left, ctes, f);
          for_each_source_table(*s.right, ctes, f);
        } else if constexpr (std::is_same_v<std::remove_const_t<T>, pm::SourcePlan::Subquery>) {
          for_each_table(*s.body, ctes, f);
        }
      },
      source.node);
}

template <class Plan, class F>
void for_each_table(Plan& plan, std::set<std::string> ctes, F&& f) {
  for (auto& cte : plan.ctes) {
    ctes.insert(cte.name);
    for_each_table(*cte.query, ctes, f);
  }
  std::visit(
      [&](auto& root) {
        using T = std::remove_const_t<std::decay_t<decltype(root)>>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          if (root.block.from) for_each_source_table(*root.block.from, ctes, f);
          for (auto& q : root.block.subqueries) for_each_table(q, ctes, f);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
          for_each_table(*root.left, ctes, f);
          for_each_table(*root.right, ctes, f);
          for (auto& q : root.subqueries) for_each_table(q, ctes, f);
        } else {
          for (auto& q : root.subqueries) for_each_table(q, ctes, f);
        }
      },
      plan.root.node);
}

// A view's plan keeps the tables it read when it was created: each name is bound to its
// qualified name along the search path, the written name kept as qualifier.
SQLResult<std::shared_ptr<const PlanHandle>> bind_view_for_create(Engine& engine, const PlanHandle& lowered) {
  const auto* plan = query_plan_of(&lowered);
  if (!plan) return std::unexpected(SQLError::internal("CREATE VIEW without a query plan"));
  pm::QueryPlan bound = *plan;
  std::optional<SQLError> failure;
  for_each_table(bound, {}, [&](pm::SourcePlan::Table& t) {
    if (failure) return;
    auto resolved = engine.try_resolve_table_name(t.name);
    if (!resolved) {
      failure = SQLError::internal(fmt::format("resolve table `{}`: {}", t.name, resolved.error().display()));
      return;
    }
    if (*resolved && **resolved != t.name) {
      if (!t.alias) t.alias = t.name;
      t.name = **resolved;
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return std::make_shared<const QueryPlanHandle>(std::move(bound));
}

}  // namespace

UnifiedPlan lower_statement(Engine& engine, const zoq_sql::ast::Statement& statement) {
  EngineAggregateClassifier classifier(engine);
  return UnifiedPlan::lower_with(statement, classifier);
}

SQLResult<UnifiedPlan> lower_checked_statement(Engine& engine, const zoq_sql::ast::Statement& statement) {
  auto plan = lower_statement(engine, statement);
  if (auto r = name_resolution::check_statement_names(engine, plan); !r) return std::unexpected(std::move(r.error()));
  return plan;
}

SQLResult<UnifiedPlan> optimize_engine_plan(Engine& engine, bool /*is_command*/, UnifiedPlan plan) {
  api::OptimizerOptions options;
  if (unified_plan_contains_volatile_function(engine, plan)) {
    options.prioritize_access_predicates = false;
    options.reorder_joins = false;
  }
  std::optional<SQLError> slot;
  EngineAggregateClassifier classifier(engine);
  EngineStatistics statistics(engine, slot);
  auto optimized = api::optimize_with_aggregates_and_statistics(std::move(plan), options, classifier, statistics);
  if (slot) return std::unexpected(std::move(*slot));
  if (!optimized) {
    return std::unexpected(SQLError::internal(fmt::format("optimize SQL join order: {}", optimized.error().display())));
  }
  return std::move(*optimized);
}

SQLResult<StatementResult> execute_compiled_statement(Engine& engine, const zoq_sql::ast::Statement& statement,
                                                      Params params) {
  auto plan = lower_checked_statement(engine, statement);
  if (!plan) return std::unexpected(std::move(plan.error()));
  const bool is_command = std::holds_alternative<UnifiedPlan::Command>(plan->node);
  auto optimized = optimize_engine_plan(engine, is_command, std::move(*plan));
  if (!optimized) return std::unexpected(std::move(optimized.error()));
  return UnifiedPlanExecutor(engine, params).execute(*optimized);
}

void install_engine_hooks(Engine& engine) {
  auto& hooks = engine.hooks;
  if (!hooks.optimize_engine_plan) {
    hooks.optimize_engine_plan = [](Engine& e, const PlanHandle& handle) -> SQLResult<std::shared_ptr<const PlanHandle>> {
      const auto* plan = unified_plan_of(&handle);
      if (!plan) return std::unexpected(SQLError::internal("optimize a plan handle without a statement plan"));
      const bool is_command = std::holds_alternative<UnifiedPlan::Command>(plan->node);
      auto optimized = optimize_engine_plan(e, is_command, *plan);
      if (!optimized) return std::unexpected(std::move(optimized.error()));
      return std::make_shared<const UnifiedPlanHandle>(std::move(*optimized));
    };
  }
  if (!hooks.compile_function_body) {
    hooks.compile_function_body = plpgsql_exec::compile_function_body;
    // Routines restored before the compiler was attached kept only their definitions.
    engine.durable_catalog.user_functions.write([&](Engine::RoutineRegistry& registry) {
      for (auto& [key, overloads] : registry) {
        for (auto& routine : overloads) {
          if (routine->compiled) continue;
          if (auto compiled = hooks.compile_function_body(engine, routine->definition)) {
            routine = std::make_shared<const SQLUserFunction>(SQLUserFunction{routine->definition, std::move(*compiled)});
          }
        }
      }
    });
  }
  auto& views = hooks.view_plans;
  if (!views.bind_for_create) views.bind_for_create = bind_view_for_create;
  if (!views.to_json) {
    views.to_json = [](const PlanHandle& bound) -> SQLResult<std::string> {
      const auto* plan = query_plan_of(&bound);
      if (!plan) return std::unexpected(SQLError::internal("view handle without a query plan"));
      auto json = pm::query_plan_to_json(*plan);
      if (!json) return std::unexpected(SQLError::internal(json.error().display()));
      return std::move(*json);
    };
  }
  if (!views.bind_stored) {
    views.bind_stored = [](Engine&, std::string_view json,
                           const std::set<RelationIdentity>&) -> StorageResult<std::shared_ptr<const PlanHandle>> {
      auto plan = pm::query_plan_from_json(json);
      if (!plan) return std::unexpected(StorageBackendError::other(fmt::format("read view plan: {}", plan.error().display())));
      return std::make_shared<const QueryPlanHandle>(std::move(*plan));
    };
    // Views restored before the planner was attached kept only their stored form.
    engine.durable_catalog.views.write([&](auto& stored) {
      for (auto& [identity, definition] : stored) {
        if (definition.plan) continue;
        if (auto plan = views.bind_stored(engine, definition.definition_json, {})) definition.plan = std::move(*plan);
      }
    });
  }
  if (!views.references_relation) {
    views.references_relation = [](const PlanHandle& bound, const RelationIdentity& identity) {
      const auto* plan = query_plan_of(&bound);
      if (!plan) return false;
      bool found = false;
      for_each_table(*plan, {}, [&](const pm::SourcePlan::Table& t) {
        auto id = RelationIdentity::from_legacy_name(t.name);
        if (id && *id == identity) found = true;
      });
      return found;
    };
  }
}

}  // namespace zoq_engine::sql
