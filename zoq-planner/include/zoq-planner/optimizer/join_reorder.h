// Join reordering of plans: every group of inner joins over plain tables is flattened into its
// tables and conjuncts, ordered by the join-order optimizer with the tables' statistics, and
// rebuilt with hash joins, each equi-join conjunct on the lowest join that sees both its tables
// and every other conjunct on the group's topmost join.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zoq-planner/join_order.h"
#include "zoq-planner/optimizer/api.h"

namespace zoq_planner::optimizer::join_reorder {

using api::SourceStatistics;
using join_graph::JoinResult;
using unified_plan::model::QueryPlan;
using unified_plan::model::SourcePlan;
using unified_plan::model::UnifiedPlan;
using zoq_execution::scalar::ScalarExpr;

struct JoinPredicateBinding {
  ScalarExpr expr;
  std::set<std::string> qualifiers;
  bool equijoin = false;
};

// The two sides of `a.x = b.y`: an equality of columns of two different qualifiers.
struct EquiJoin {
  const ScalarExpr::QualifiedColumn* left;
  const ScalarExpr::QualifiedColumn* right;
};
std::optional<EquiJoin> equi_join(const ScalarExpr& expr);

// The table's alias, or the part of its name after the last dot.
std::string relation_alias(const unified_plan::model::SourcePlan::Table& table);

JoinResult<void> reorder_unified_plan_joins(UnifiedPlan& plan, const SourceStatistics& statistics);
JoinResult<void> reorder_query_joins(QueryPlan& query, const SourceStatistics& statistics);
JoinResult<void> reorder_source_joins(SourcePlan& source, const SourceStatistics& statistics);
JoinResult<std::optional<SourcePlan>> reordered_inner_join_source(const SourcePlan& source,
                                                                  const SourceStatistics& statistics);
bool flatten_reorderable_inner_join(const SourcePlan& source, std::vector<SourcePlan>& leaves,
                                    std::vector<ScalarExpr>& conjuncts);
void collect_conjuncts(const ScalarExpr& expr, std::vector<ScalarExpr>& out);
void collect_scalar_qualifiers(const ScalarExpr& expr, std::set<std::string>& out);
JoinResult<SourcePlan> materialize_join_order(const join_order::JoinOrderTree& tree,
                                              const std::vector<SourcePlan>& leaves);
std::set<std::string> attach_join_predicates(SourcePlan& source, std::vector<JoinPredicateBinding>& bindings, bool top);

}  // namespace zoq_planner::optimizer::join_reorder
