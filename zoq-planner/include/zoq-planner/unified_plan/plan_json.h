// The stored JSON form of a QueryPlan: how a view's plan is kept in the catalog. Compact text,
// every key written, kinds externally tagged; the reader accepts any key order, skips unknown
// keys, refuses duplicates, and reports errors with their line and column.
#pragma once

#include <string>
#include <string_view>

#include "zoq-core/json/error.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::unified_plan::model {

// Fails only when the text could not be read back (nesting past the reader's limit).
json::JsonResult<std::string> query_plan_to_json(const QueryPlan& plan);
json::JsonResult<QueryPlan> query_plan_from_json(std::string_view text);

}  // namespace zoq_planner::unified_plan::model
