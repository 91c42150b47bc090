// The statistics of one column as ANALYZE computes them and the catalog stores them: the
// planner's own record, so that the optimizer reads what the engine collected without a copy.
#pragma once

#include "zoq-planner/cardinality/stats.h"

namespace zoq_engine {

using ColumnStats = zoq_planner::cardinality::stats::ColumnStats;

}  // namespace zoq_engine
