// The statement driver's forms of the engine's opaque plan handles: a compiled statement, a
// lowered or optimised statement plan, and a query plan on its own (views). The engine keeps
// them behind shared handles in its statement cache, prepared statements and views.
#pragma once

#include <memory>
#include <utility>

#include "zoq-engine/session_state.h"
#include "zoq-planner/unified_plan/model.h"
#include "zoq-sql/ast/statement.h"

namespace zoq_engine::sql {

struct StatementHandle final : PlanHandle {
  explicit StatementHandle(zoq_sql::ast::Statement s) : statement(std::move(s)) {}
  zoq_sql::ast::Statement statement;
};

struct UnifiedPlanHandle final : PlanHandle {
  explicit UnifiedPlanHandle(zoq_planner::unified_plan::model::UnifiedPlan p) : plan(std::move(p)) {}
  zoq_planner::unified_plan::model::UnifiedPlan plan;
};

struct QueryPlanHandle final : PlanHandle {
  explicit QueryPlanHandle(zoq_planner::unified_plan::model::QueryPlan p) : plan(std::move(p)) {}
  zoq_planner::unified_plan::model::QueryPlan plan;
};

// The plan a handle holds, or null when the handle is of another kind.
inline const zoq_planner::unified_plan::model::UnifiedPlan* unified_plan_of(const PlanHandle* h) {
  auto* p = dynamic_cast<const UnifiedPlanHandle*>(h);
  return p ? &p->plan : nullptr;
}
inline const zoq_planner::unified_plan::model::QueryPlan* query_plan_of(const PlanHandle* h) {
  if (auto* q = dynamic_cast<const QueryPlanHandle*>(h)) return &q->plan;
  if (auto* u = unified_plan_of(h)) {
    if (auto* query = std::get_if<zoq_planner::unified_plan::model::UnifiedPlan::Query>(&u->node)) return &*query->plan;
  }
  return nullptr;
}

}  // namespace zoq_engine::sql
