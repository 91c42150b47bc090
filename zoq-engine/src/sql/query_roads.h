// What a query block tells its FROM builder so that rows are cut down where they are produced:
// the columns each source must supply (pruning), the WHERE conjuncts each FROM item can enforce
// alone (qualifier filters), and WHERE conditions that join two items inside a chain of inner
// joins. Also the stored-table scan that uses these hints: the table's value indexes pick the
// candidate documents, only the needed fields are read, and the filters run inside the scan.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "query_internal.h"

namespace zoq_engine::sql::select {

// Qualifier -> the columns the block reads from that FROM item.
using PruneMap = std::map<std::string, std::set<std::string>>;
// Qualifier -> conjuncts that read only that FROM item, in WHERE order.
using QualifierFilters = std::map<std::string, std::vector<ScalarExpr>>;

struct FromHints {
  std::optional<PruneMap> prune;
  QualifierFilters filters;
  // WHERE conjuncts that join the two sides of an inner join, evaluated by that join.
  std::map<const pm::SourcePlan::Join*, std::vector<ScalarExpr>> join_conditions;
};

// ---- expression shapes ----

// Calls `f` on each direct sub-expression (subquery bodies are not entered).
void for_each_child(const ScalarExpr& e, const std::function<void(const ScalarExpr&)>& f);
bool expr_contains_subquery(const ScalarExpr& e);
// The conjuncts of an AND tree, in order; a non-AND expression is its own conjunct.
void flatten_and_filter_parts(const ScalarExpr& e, std::vector<ScalarExpr>& out);
// Whether `name` appears as a relation anywhere in the plan (FROM items, nested queries, CTE
// bodies, subqueries). Shadowing is ignored, so a "yes" may be false; a "no" never is.
bool plan_reads_relation(const pm::QueryPlan& plan, const std::string& name);
// One filter of many: none, the only one, or their AND in order.
std::optional<ScalarExpr> combine_filters(std::vector<ScalarExpr> filters);

// ---- column pruning ----

// The qualifiers under which the FROM clause's items can be named, in FROM order.
void collect_from_qualifiers(const pm::SourcePlan& source, std::vector<std::string>& out);
// The columns each FROM item must supply, or none when the block may read any column (a star,
// a subquery, a window call, a volatile call in the select list, an outer reference).
std::optional<PruneMap> column_prune_for_stmt(Engine& engine, const pm::QueryBlockPlan& block,
                                              const pm::SourcePlan& from);

// ---- WHERE placement ----

struct WherePlacement {
  FromHints hints;
  // What the block still evaluates above the FROM operator.
  std::optional<ScalarExpr> residual;
};

// Splits the block's WHERE into qualifier filters, inner-join conditions and the residual.
// A conjunct goes below the block only where it removes exactly the rows it would remove
// above: never into the null-extended side of an outer join, never into a LATERAL item, and
// never when it holds a subquery or a volatile call.
// With the statement's scope, an unqualified column of a FROM clause made of stored tables is
// tied to the one table that has it, so that its conjunct can be placed too.
WherePlacement place_where(Engine& engine, const pm::QueryBlockPlan& block, const CteScope* scope = nullptr);

// Constant equalities known for the `from` side carried over the column equalities of a join
// condition onto the `to` side; none when nothing new follows.
std::optional<QualifierFilters> propagated_join_filters(const QualifierFilters& filters, const pm::SourcePlan& from,
                                                        const pm::SourcePlan& to,
                                                        const std::optional<ScalarExpr>& condition);

// The filters for one qualifier put above an operator (for sources other than stored tables).
OperatorPtr attach_qualifier_filter(OperatorPtr op, const std::string& qualifier, const FromHints* hints,
                                    Engine& engine, Params params, CteScope& scope);

// ---- stored tables ----

// The documents that may satisfy the filters (conjuncts over the table, its columns bare or
// under `qualifier`), ascending, from the table's value indexes; none when no index narrows
// them. Candidates still have to be tested against the filters.
SQLResult<std::optional<std::vector<std::uint64_t>>> index_candidates(Engine& engine, const std::string& name,
                                                                      const std::string& qualifier,
                                                                      const std::vector<ScalarExpr>& filters,
                                                                      Params params, CteScope& scope);
// A stored table's rows under `qualifier`, with the hints for that qualifier applied.
SQLResult<FromOutput> scan_stored_table(Engine& engine, const TableRef& table, const std::string& name,
                                        const std::string& qualifier, const FromHints* hints, Params params,
                                        CteScope& scope);

// ---- filters over a query's output ----

// The plan with a filter over its output (as the enclosing block names it under `qualifier`,
// the output named by `columns` where given) added to its own WHERE; none when the plan's
// shape does not allow it (LIMIT, windows, a filter on a computed or aggregated column...).
std::optional<pm::QueryPlan> specialize_query_output_filter(Engine& engine, const pm::QueryPlan& plan,
                                                            const std::string& qualifier, const ScalarExpr& filter,
                                                            const std::optional<std::vector<std::string>>& columns);
// For each non-recursive CTE that the root block alone reads, through one FROM item that
// enforces filters, the AND of those filters.
// Keyed by CTE name: (qualifier, filter).
std::map<std::string, std::pair<std::string, ScalarExpr>> cte_output_filters(Engine& engine,
                                                                            const pm::QueryPlan& plan);
// The plan of a FROM item specialised with the item's filters when that is possible (the
// specialised copy kept in `holder`), else the plan itself.
const pm::QueryPlan& plan_with_item_filters(Engine& engine, const pm::QueryPlan& plan,
                                           const std::optional<std::string>& qualifier, const FromHints* hints,
                                           const std::vector<std::string>& columns,
                                           std::optional<pm::QueryPlan>& holder);

// ---- foreign tables ----

// The wrapper predicates the filters imply, in conjunct order; shapes that cannot be pushed
// and values that do not evaluate are left out (the filters still run on the rows).
std::vector<engine_fdw::FDWPredicate> collect_fdw_predicates(Engine& engine, const std::vector<ScalarExpr>& filters,
                                                             Params params, CteScope& scope);
// The foreign table's rows under `qualifier`, filtered; none when `name` is no foreign table.
std::optional<SQLResult<FromOutput>> foreign_table_source(Engine& engine, const std::string& name,
                                                          const std::string& qualifier, const FromHints* hints,
                                                          Params params, CteScope& scope);

// True while statements on this thread must take the general road only.
bool general_road_only();

}  // namespace zoq_engine::sql::select
