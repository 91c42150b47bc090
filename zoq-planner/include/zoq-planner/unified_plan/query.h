// Helpers of statement lowering shared by queries and commands: WITH lists, SET lists and the
// WHEN clauses of MERGE. The entry points are the lower_with operations of the plan types.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::unified_plan::query {

using model::AggregateClassifier;
using model::SubqueryList;

// Reads the CTE list (each body is lowered from a copy); every CTE gets its own plan lists.
std::vector<model::CtePlan> lower_ctes(const std::vector<zoq_sql::ast::CTE>& ctes, const AggregateClassifier& classifier);

std::vector<model::AssignmentPlan> lower_assignments(std::vector<zoq_sql::ast::Assignment> assignments,
                                                     const AggregateClassifier& classifier, SubqueryList& subqueries);

model::MergeWhenPlan lower_merge_when(zoq_sql::ast::MergeWhen clause, const AggregateClassifier& classifier,
                                      SubqueryList& subqueries);

}  // namespace zoq_planner::unified_plan::query

namespace zoq_planner::unified_plan::query {

// Aggregate when the block groups (GROUP BY, grouping sets, HAVING) or a projection calls an
// aggregate (built-in or host-registered); else Window when a projection calls a window
// function; else Project.
model::ComputePlan decide_compute(const model::QueryBlockPlan& block, const AggregateClassifier& classifier);

}  // namespace zoq_planner::unified_plan::query
