// Access-path choice: whether a block's WHERE can be answered whole by the retrieval operator
// tree, needs it beside row evaluation, or is evaluated row by row; and the ordering of
// conjuncts that puts those the retrieval operators answer first.
#pragma once

#include <string_view>

#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::optimizer::access_path {

using unified_plan::model::AccessPathPlan;
using unified_plan::model::QueryBlockPlan;
using zoq_execution::scalar::ScalarExpr;

AccessPathPlan choose_access_path(const QueryBlockPlan& block);
bool operator_compatible(const ScalarExpr& expr);
bool contains_retrieval(const ScalarExpr& expr);
bool retrieval_function(std::string_view name);
// Stable partition of every AND (nested ANDs too) into operator-compatible conjuncts first.
void prioritize_access_predicates(ScalarExpr& expr);

}  // namespace zoq_planner::optimizer::access_path
