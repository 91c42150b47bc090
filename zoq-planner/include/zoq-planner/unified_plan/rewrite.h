// Plan scalar rewriting: hands every expression node held anywhere in a plan (CTEs, set-operation
// sides, FROM subqueries, collected subqueries, command clauses) to a callback, children before
// their parent, which may change or replace the node in place.
#pragma once

#include <functional>

#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::unified_plan::rewrite {

using ScalarRewrite = std::function<void(zoq_execution::scalar::ScalarExpr&)>;

void rewrite_scalar(zoq_execution::scalar::ScalarExpr& expr, const ScalarRewrite& rewrite);
void rewrite_query_scalars(model::QueryPlan& query, const ScalarRewrite& rewrite);
void rewrite_source_scalars(model::SourcePlan& source, const ScalarRewrite& rewrite);
void rewrite_command_scalars(model::CommandPlan& command, const ScalarRewrite& rewrite);

}  // namespace zoq_planner::unified_plan::rewrite
