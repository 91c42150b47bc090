// Refuses a statement's query when one of its column names cannot stand: an unqualified name
// that two FROM items of one level have, a name no FROM item in view has, or a qualifier no FROM
// item in view goes by. Rows are maps, so without this check such a name would read as NULL or
// as whichever item's column comes first. Where the columns of a FROM item cannot be known
// before running (a host table function, a star over one), nothing is refused on their account.
#pragma once

#include "correlation.h"

namespace zoq_engine::sql::name_resolution {

// Checks the whole plan, its CTEs, FROM subqueries and expression subqueries. `visible_ctes` are
// the CTEs already materialised around it.
SQLResult<void> check_query_names(Engine& engine, const correlation::pm::QueryPlan& plan,
                                  const correlation::CteColumns& visible_ctes = {});

}  // namespace zoq_engine::sql::name_resolution
