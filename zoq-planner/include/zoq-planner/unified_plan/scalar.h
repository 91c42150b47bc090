// Scalar lowering: a syntax-tree expression becomes the bound ScalarExpr that plans carry, node
// for node; a nested SELECT becomes a QueryPlan appended to the owning plan node's subquery list
// and is replaced by its index there. Also the fixed list of built-in aggregate names.
#pragma once

#include <string_view>

#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::unified_plan::scalar {

using model::AggregateClassifier;
using model::SubqueryList;
using zoq_execution::scalar::ScalarExpr;
using zoq_execution::scalar::ScalarFrameBound;

// Depth-first; subqueries are appended in the order they are met. Never fails.
ScalarExpr lower_scalar_expression(zoq_sql::ast::expressions::Expr expr, const AggregateClassifier& classifier,
                                   SubqueryList& subqueries);

ScalarFrameBound lower_scalar_frame_bound(zoq_sql::ast::expressions::FrameBound bound,
                                          const AggregateClassifier& classifier, SubqueryList& subqueries);

// True for the 22 built-in aggregate names, ASCII letters compared without regard to case.
bool is_builtin_aggregate(std::string_view name);

}  // namespace zoq_planner::unified_plan::scalar
