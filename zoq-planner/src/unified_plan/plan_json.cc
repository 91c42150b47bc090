#include "zoq-planner/unified_plan/plan_json.h"

#include "zoq-core/json/codec.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace zoq_planner::unified_plan::model {

json::JsonResult<std::string> query_plan_to_json(const QueryPlan& plan) { return zoq_sql::ast::to_stored_json(plan); }

json::JsonResult<QueryPlan> query_plan_from_json(std::string_view text) { return json::from_json<QueryPlan>(text); }

}  // namespace zoq_planner::unified_plan::model
