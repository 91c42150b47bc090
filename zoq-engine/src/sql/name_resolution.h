// Refuses a statement's query when one of its column names cannot stand: an unqualified name
// that two FROM items of one level have, a name no FROM item in view has, or a qualifier no FROM
// item in view goes by. Rows are maps, so without this check such a name would read as NULL or
// as whichever item's column comes first. Where the columns of a FROM item cannot be known
// before running (a host table function, a star over one), nothing is refused on their account.
// Statements are checked once, when lowered; the statement cache keeps only checked plans.
#pragma once

#include "correlation.h"

namespace zoq_engine::sql::name_resolution {

// Checks the whole plan, its CTEs, FROM subqueries and expression subqueries. `visible_ctes` are
// the CTEs already materialised around it.
SQLResult<void> check_query_names(Engine& engine, const correlation::pm::QueryPlan& plan,
                                  const correlation::CteColumns& visible_ctes = {});

// Checks every query and expression of one lowered statement: a query, the sources and
// expressions of a data change, the query of a view or CREATE TABLE AS, what EXPLAIN or PREPARE
// holds. Runs on the plan as written, before the optimiser reorders its joins.
SQLResult<void> check_statement_names(Engine& engine, const correlation::pm::UnifiedPlan& plan);

}  // namespace zoq_engine::sql::name_resolution
