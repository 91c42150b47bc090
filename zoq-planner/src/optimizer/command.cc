#include "zoq-planner/optimizer/command.h"

#include "zoq-planner/optimizer/access_path.h"
#include "zoq-planner/optimizer/scalar.h"
#include "zoq-planner/optimizer/traversal.h"

namespace zoq_planner::optimizer::command {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using api::OptimizerOptions;
using scalar::optimize_assignments;
using scalar::optimize_scalar_slot;
using traversal::optimize_query;
using traversal::optimize_source;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

void slot(std::optional<ScalarExpr>& e, const OptimizerOptions& options) {
  if (e) optimize_scalar_slot(*e, options);
}

void predicate_slot(std::optional<ScalarExpr>& e, const OptimizerOptions& options) {
  if (!e) return;
  optimize_scalar_slot(*e, options);
  if (options.prioritize_access_predicates) access_path::prioritize_access_predicates(*e);
}

void returning(std::vector<ProjectionPlan>& list, const OptimizerOptions& options) {
  for (auto& p : list) optimize_scalar_slot(p.expr, options);
}

void subqueries(SubqueryList& list, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  for (auto& q : list) optimize_query(q, options, classifier);
}

void ctes(std::vector<CtePlan>& list, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  for (auto& c : list) optimize_query(*c.query, options, classifier);
}

void unified(UnifiedPlan& plan, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  if (auto* q = std::get_if<UnifiedPlan::Query>(&plan.node)) {
    optimize_query(*q->plan, options, classifier);
  } else {
    optimize_command(*std::get<UnifiedPlan::Command>(plan.node).plan, options, classifier);
  }
}

void expression_plans(std::vector<ExpressionPlan>& list, const OptimizerOptions& options,
                      const AggregateClassifier& classifier) {
  for (auto& e : list) {
    optimize_scalar_slot(e.scalar, options);
    subqueries(e.subqueries, options, classifier);
  }
}

}  // namespace

void optimize_command(CommandPlan& command, const OptimizerOptions& options, const AggregateClassifier& classifier) {
  using C = CommandPlan;
  std::visit(Overload{
                 [&](C::Insert& c) {
                   InsertPlan& p = *c.plan;
                   ctes(p.ctes, options, classifier);
                   if (p.source) optimize_query(**p.source, options, classifier);
                   for (auto& row : p.rows) {
                     for (auto& cell : row) optimize_scalar_slot(cell, options);
                   }
                   if (p.on_conflict) {
                     if (auto* u = std::get_if<ConflictActionPlan::Update>(&p.on_conflict->action.node)) {
                       optimize_assignments(u->assignments, options);
                       slot(u->predicate, options);
                     }
                   }
                   returning(p.returning, options);
                   subqueries(p.subqueries, options, classifier);
                 },
                 [&](C::Update& c) {
                   UpdatePlan& p = *c.plan;
                   ctes(p.ctes, options, classifier);
                   if (p.source) optimize_source(**p.source, options, classifier);
                   optimize_assignments(p.assignments, options);
                   predicate_slot(p.predicate, options);
                   returning(p.returning, options);
                   subqueries(p.subqueries, options, classifier);
                 },
                 [&](C::Delete& c) {
                   DeletePlan& p = *c.plan;
                   ctes(p.ctes, options, classifier);
                   if (p.source) optimize_source(**p.source, options, classifier);
                   predicate_slot(p.predicate, options);
                   returning(p.returning, options);
                   subqueries(p.subqueries, options, classifier);
                 },
                 [&](C::Merge& c) {
                   MergePlan& p = *c.plan;
                   optimize_source(*p.source, options, classifier);
                   // Never reordered for access: the condition decides matched and not matched.
                   optimize_scalar_slot(p.join_condition, options);
                   for (auto& w : p.when_clauses) {
                     std::visit(Overload{
                                    [&](MergeWhenPlan::UpdateMatched& u) {
                                      slot(u.condition, options);
                                      optimize_assignments(u.assignments, options);
                                    },
                                    [&](MergeWhenPlan::InsertNotMatched& i) {
                                      slot(i.condition, options);
                                      for (auto& v : i.values) optimize_scalar_slot(v, options);
                                    },
                                    [&](auto& other) { slot(other.condition, options); },
                                },
                                w.node);
                   }
                   returning(p.returning, options);
                   subqueries(p.subqueries, options, classifier);
                 },
                 [&](C::CreateView& c) { optimize_query(*c.query, options, classifier); },
                 [&](C::CreateTableAs& c) { optimize_query(*c.query, options, classifier); },
                 [&](C::Explain& c) { unified(*c.body, options, classifier); },
                 [&](C::Prepare& c) { unified(*c.body, options, classifier); },
                 [&](C::Execute& c) { expression_plans(c.params, options, classifier); },
                 [&](C::Call& c) { expression_plans(c.args, options, classifier); },
                 [](auto&) {},
             },
             command.node);
}

}  // namespace zoq_planner::optimizer::command
