#include "zoq-planner/optimizer/traversal.h"

#include "zoq-planner/optimizer/access_path.h"
#include "zoq-planner/optimizer/equality_pull.h"
#include "zoq-planner/optimizer/scalar.h"
#include "zoq-planner/unified_plan/query.h"

namespace zoq_planner::optimizer::traversal {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using scalar::optimize_scalar_slot;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

void slot(std::optional<ScalarExpr>& e, const OptimizerOptions& options) {
  if (e) optimize_scalar_slot(*e, options);
}

// A filter: optimized, then its conjuncts ordered for the access path.
void filter_slot(std::optional<ScalarExpr>& e, const OptimizerOptions& options) {
  if (!e) return;
  optimize_scalar_slot(*e, options);
  if (options.prioritize_access_predicates) access_path::prioritize_access_predicates(*e);
}

void slots(std::vector<ScalarExpr>& list, const OptimizerOptions& options) {
  for (auto& e : list) optimize_scalar_slot(e, options);
}

void optimize_block(QueryBlockPlan& b, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  if (b.from) optimize_source(*b.from, options, classifier);
  for (auto& q : b.subqueries) optimize_query(q, options, classifier);
  for (auto& p : b.projections) optimize_scalar_slot(p.expr, options);
  filter_slot(b.where, options);
  // Whatever the reordering option: a comma join must not run as a filtered cross product.
  equality_pull::pull_join_equalities(b);
  slots(b.group_by, options);
  for (auto& set : b.grouping_sets) slots(set, options);
  slot(b.having, options);
  for (auto& o : b.order_by) optimize_scalar_slot(o.expr, options);
  slot(b.limit, options);
  slot(b.offset, options);
  slots(b.distinct_on, options);
  b.compute = unified_plan::query::decide_compute(b, classifier);
  b.access = access_path::choose_access_path(b);
}

}  // namespace

void optimize_query(QueryPlan& query, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  for (auto& cte : query.ctes) optimize_query(*cte.query, options, classifier);
  std::visit(Overload{
                 [&](RelationalPlan::QueryBlock& q) { optimize_block(q.block, options, classifier); },
                 [&](RelationalPlan::SetOp& s) {
                   optimize_query(*s.left, options, classifier);
                   optimize_query(*s.right, options, classifier);
                   for (auto& o : s.order_by) optimize_scalar_slot(o.expr, options);
                   slot(s.limit, options);
                   slot(s.offset, options);
                   for (auto& q : s.subqueries) optimize_query(q, options, classifier);
                 },
                 [&](RelationalPlan::Values& v) {
                   for (auto& row : v.rows) slots(row, options);
                   for (auto& q : v.subqueries) optimize_query(q, options, classifier);
                 },
             },
             query.root.node);
}

void optimize_source(SourcePlan& source, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  std::visit(Overload{
                 [](SourcePlan::Table&) {},
                 [&](SourcePlan::Join& j) {
                   optimize_source(*j.left, options, classifier);
                   optimize_source(*j.right, options, classifier);
                   filter_slot(j.on, options);
                 },
                 [&](SourcePlan::Values& v) {
                   for (auto& row : v.rows) slots(row, options);
                 },
                 [&](SourcePlan::Function& f) { slots(f.args, options); },
                 [&](SourcePlan::Subquery& s) { optimize_query(*s.body, options, classifier); },
             },
             source.node);
}

}  // namespace zoq_planner::optimizer::traversal
