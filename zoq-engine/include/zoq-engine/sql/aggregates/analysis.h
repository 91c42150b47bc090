// Aggregate analysis of one SELECT block: which calls are aggregates and where they sit in the
// select list, whether two expressions are the same for grouping, which names a finished
// group's key values answer to, and HAVING with its aggregates replaced by finished values.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::aggregates::analysis {

using zoq_execution::scalar::ScalarExpr;
using zoq_planner::unified_plan::model::QueryBlockPlan;
using RowMap = zoq_sql::expr::RowMap;

// The 22 built-in names (ASCII case-insensitive).
bool is_builtin_aggregate_name(std::string_view name);
bool is_aggregate(const AggregateEngine& engine, const ScalarExpr& expr);
bool exprs_match(const ScalarExpr& a, const ScalarExpr& b);
// Depth first, left to right; aggregates inside an aggregate or a window call are not entered.
void collect_aggregate_exprs(const AggregateEngine& engine, const ScalarExpr& expr,
                             std::vector<const ScalarExpr*>& out);
// Every aggregate call of the block's select list, projection by projection.
std::vector<const ScalarExpr*> block_aggregate_calls(const AggregateEngine& engine, const QueryBlockPlan& plan);
bool expr_references_columns(const ScalarExpr& expr);
RowMap group_context_row(const QueryBlockPlan& plan, std::span<const Value> key);

// Rebuilds `expr` with every aggregate call it reaches replaced by `replace`; the filters of
// other calls are rewritten too, window calls, subqueries and leaves copied.
SQLResult<ScalarExpr> rebuild_replacing_aggregates(
    const AggregateEngine& engine, const ScalarExpr& expr,
    const std::function<SQLResult<ScalarExpr>(const ScalarExpr&)>& replace);

namespace resolve_having {
SQLResult<ScalarExpr> walk(const AggregateEngine& engine, const ScalarExpr& expr, const QueryBlockPlan& plan,
                           std::span<const accumulator::AggregateAccumulator> accumulators, std::size_t count);
}  // namespace resolve_having

}  // namespace zoq_engine::sql::aggregates::analysis
