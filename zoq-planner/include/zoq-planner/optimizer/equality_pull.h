// Moves WHERE equalities between columns of two FROM items of a query block onto the lowest
// inner join that sees both items, so that a comma join `FROM a, b WHERE a.id = b.aid` becomes
// an equi-join instead of a filter over the whole cross product. For inner joins a conjunct
// means the same in ON as in WHERE; outer and lateral joins are never entered.
#pragma once

#include "zoq-planner/unified_plan/model.h"

namespace zoq_planner::optimizer::equality_pull {

// Leaves the block unchanged when an item of its FROM tree has no name or two items share one,
// since a qualifier could then not be tied to a single item.
void pull_join_equalities(unified_plan::model::QueryBlockPlan& block);

}  // namespace zoq_planner::optimizer::equality_pull
