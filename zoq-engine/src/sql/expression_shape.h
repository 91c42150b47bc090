// Shape questions over bound expressions that filter placement asks: the conjuncts of a
// predicate, the qualifiers and unqualified columns it reads, whether it calls a function, and
// the same expression with its unqualified columns put under one qualifier.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::select::expression_shape {

using zoq_execution::scalar::ScalarExpr;

// The names a FROM clause's items go by (alias, else table name; aliases of VALUES lists,
// functions and subqueries), in byte order without duplicates.
std::set<std::string> from_qualifier_set(const zoq_planner::unified_plan::model::SourcePlan& source);

// The conjuncts of an AND tree, in order, as references into the predicate.
std::vector<std::reference_wrapper<const ScalarExpr>> flatten_and_filter_parts(const ScalarExpr& predicate);

// Adds the qualifier of every qualified column the expression reads (subqueries not entered).
void collect_expr_qualifiers(const ScalarExpr& expr, std::set<std::string>& out);
bool expr_has_unqualified_column(const ScalarExpr& expr);
// True for any function or window call, aggregate or not.
bool expr_contains_function(const ScalarExpr& expr);
// A copy in which every unqualified column reads `qualifier`.column.
ScalarExpr qualify_unqualified_columns(const ScalarExpr& expr, const std::string& qualifier);

}  // namespace zoq_engine::sql::select::expression_shape
