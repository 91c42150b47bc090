// Whether a subquery plan refers to columns of the query around it, told from the plan alone.
// The answer decides whether the subquery runner may run a subquery once and keep its result,
// or must run it again for every outer row. It errs on one side only: a reference that cannot
// be shown to resolve inside the subquery counts as a reference to the outer row.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-engine/engine.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::correlation {

namespace pm = zoq_planner::unified_plan::model;
using zoq_execution::scalar::ScalarExpr;
using zoq_sql::error::SQLResult;

// The columns of one relation; `complete` is false when they could not all be listed, so that
// a name missing from `names` may still be one of its columns.
struct RelationColumns {
  std::set<std::string> names;
  bool complete = true;
};

// What one query level makes visible: the names its FROM items go by and the columns that can
// be written there without a qualifier.
struct QueryScope {
  std::set<std::string> qualifiers;
  RelationColumns columns;
};

using Scopes = std::vector<QueryScope>;
// CTE name -> its columns, for the CTEs one query plan declares (later names replace earlier).
using CteColumns = std::vector<std::pair<std::string, RelationColumns>>;

// ASCII case-insensitive equality of two names, as every comparison of this analysis uses.
bool same_name(std::string_view a, std::string_view b);

// True when the subquery plan refers to anything outside itself. `visible_ctes` are the CTEs
// the statement has already materialised around the subquery: a table name the plan does not
// declare resolves to them before the catalog, exactly as the FROM builder resolves it.
SQLResult<bool> query_depends_on_outer_row(Engine& engine, const pm::QueryPlan& plan,
                                           const CteColumns& visible_ctes = {});

SQLResult<bool> query_has_external_reference(Engine& engine, const pm::QueryPlan& plan, Scopes& scopes,
                                             const CteColumns& visible_ctes = {});
SQLResult<bool> source_has_external_reference(Engine& engine, const pm::SourcePlan& source, Scopes& scopes,
                                              const CteColumns& visible_ctes = {});
bool expression_has_external_reference(const ScalarExpr& expr, const Scopes& scopes);
SQLResult<QueryScope> source_scope(Engine& engine, const pm::SourcePlan& source, const CteColumns& plan_ctes,
                                   const CteColumns& visible_ctes = {});
RelationColumns query_output_columns(const pm::QueryPlan& plan);

}  // namespace zoq_engine::sql::correlation
