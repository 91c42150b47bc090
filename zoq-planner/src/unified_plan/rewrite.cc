#include "zoq-planner/unified_plan/rewrite.h"

namespace zoq_planner::unified_plan {

using namespace model;  // NOLINT(google-build-using-namespace)
using S = ScalarExpr;
using rewrite::ScalarRewrite;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

void each(std::vector<S>& list, const ScalarRewrite& f) {
  for (auto& e : list) rewrite::rewrite_scalar(e, f);
}

void optional(std::optional<S>& e, const ScalarRewrite& f) {
  if (e) rewrite::rewrite_scalar(*e, f);
}

void queries(SubqueryList& list, const ScalarRewrite& f) {
  for (auto& q : list) rewrite::rewrite_query_scalars(q, f);
}

void ctes(std::vector<CtePlan>& list, const ScalarRewrite& f) {
  for (auto& c : list) rewrite::rewrite_query_scalars(*c.query, f);
}

void projections(std::vector<ProjectionPlan>& list, const ScalarRewrite& f) {
  for (auto& p : list) rewrite::rewrite_scalar(p.expr, f);
}

void assignments(std::vector<AssignmentPlan>& list, const ScalarRewrite& f) {
  for (auto& a : list) rewrite::rewrite_scalar(a.value, f);
}

void unified(UnifiedPlan& plan, const ScalarRewrite& f) {
  if (auto* q = std::get_if<UnifiedPlan::Query>(&plan.node)) {
    rewrite::rewrite_query_scalars(*q->plan, f);
  } else {
    rewrite::rewrite_command_scalars(*std::get<UnifiedPlan::Command>(plan.node).plan, f);
  }
}

void expression_plans(std::vector<ExpressionPlan>& list, const ScalarRewrite& f) {
  for (auto& e : list) {
    rewrite::rewrite_scalar(e.scalar, f);
    queries(e.subqueries, f);
  }
}

}  // namespace

void QueryPlan::rewrite_scalar_expressions(const std::function<void(ScalarExpr&)>& f) {
  rewrite::rewrite_query_scalars(*this, f);
}

void UnifiedPlan::rewrite_scalar_expressions(const std::function<void(ScalarExpr&)>& f) { unified(*this, f); }

namespace rewrite {

void rewrite_scalar(S& e, const ScalarRewrite& f) {
  std::visit(Overload{
                 [&](S::Func& fn) {
                   each(fn.args, f);
                   for (auto& o : fn.order_by) rewrite_scalar(o.expr, f);
                   if (fn.filter) rewrite_scalar(**fn.filter, f);
                 },
                 [&](S::Array& a) { each(a.elements, f); },
                 [&](S::And& a) { each(a.operands, f); },
                 [&](S::Or& o) { each(o.operands, f); },
                 [&](S::Binary& b) {
                   rewrite_scalar(*b.lhs, f);
                   rewrite_scalar(*b.rhs, f);
                 },
                 [&](S::Not& n) { rewrite_scalar(*n.expr, f); },
                 [&](S::IsNull& n) { rewrite_scalar(*n.expr, f); },
                 [&](S::Cast& c) { rewrite_scalar(*c.expr, f); },
                 [&](S::Between& b) {
                   rewrite_scalar(*b.expr, f);
                   rewrite_scalar(*b.low, f);
                   rewrite_scalar(*b.high, f);
                 },
                 [&](S::InList& in) {
                   rewrite_scalar(*in.expr, f);
                   each(in.list, f);
                 },
                 [&](S::WindowCall& w) {
                   each(w.args, f);
                   each(w.spec.partition_by, f);
                   for (auto& o : w.spec.order_by) rewrite_scalar(o.expr, f);
                   if (w.spec.frame) {
                     for (auto* b : {&w.spec.frame->start, &w.spec.frame->end}) {
                       using B = zoq_execution::scalar::ScalarFrameBound;
                       if (auto* p = std::get_if<B::Preceding>(&b->node)) rewrite_scalar(*p->offset, f);
                       if (auto* p = std::get_if<B::Following>(&b->node)) rewrite_scalar(*p->offset, f);
                     }
                   }
                 },
                 [&](S::Case& c) {
                   if (c.base) rewrite_scalar(**c.base, f);
                   for (auto& [cond, result] : c.when) {
                     rewrite_scalar(cond, f);
                     rewrite_scalar(result, f);
                   }
                   if (c.else_branch) rewrite_scalar(**c.else_branch, f);
                 },
                 [&](S::InSubquery& in) { rewrite_scalar(*in.expr, f); },
                 [](auto&) {},
             },
             e.node);
  f(e);
}

void rewrite_query_scalars(QueryPlan& query, const ScalarRewrite& f) {
  ctes(query.ctes, f);
  std::visit(Overload{
                 [&](RelationalPlan::QueryBlock& q) {
                   QueryBlockPlan& b = q.block;
                   if (b.from) rewrite_source_scalars(*b.from, f);
                   optional(b.where, f);
                   projections(b.projections, f);
                   each(b.group_by, f);
                   for (auto& set : b.grouping_sets) each(set, f);
                   optional(b.having, f);
                   for (auto& o : b.order_by) rewrite_scalar(o.expr, f);
                   optional(b.limit, f);
                   optional(b.offset, f);
                   each(b.distinct_on, f);
                   queries(b.subqueries, f);
                 },
                 [&](RelationalPlan::SetOp& s) {
                   rewrite_query_scalars(*s.left, f);
                   rewrite_query_scalars(*s.right, f);
                   for (auto& o : s.order_by) rewrite_scalar(o.expr, f);
                   optional(s.limit, f);
                   optional(s.offset, f);
                   queries(s.subqueries, f);
                 },
                 [&](RelationalPlan::Values& v) {
                   for (auto& row : v.rows) each(row, f);
                   queries(v.subqueries, f);
                 },
             },
             query.root.node);
}

void rewrite_source_scalars(SourcePlan& source, const ScalarRewrite& f) {
  std::visit(Overload{
                 [](SourcePlan::Table&) {},
                 [&](SourcePlan::Join& j) {
                   rewrite_source_scalars(*j.left, f);
                   rewrite_source_scalars(*j.right, f);
                   optional(j.on, f);
                 },
                 [&](SourcePlan::Values& v) {
                   for (auto& row : v.rows) each(row, f);
                 },
                 [&](SourcePlan::Function& fn) { each(fn.args, f); },
                 [&](SourcePlan::Subquery& s) { rewrite_query_scalars(*s.body, f); },
             },
             source.node);
}

void rewrite_command_scalars(CommandPlan& command, const ScalarRewrite& f) {
  using C = CommandPlan;
  std::visit(Overload{
                 [&](C::Insert& c) {
                   InsertPlan& p = *c.plan;
                   ctes(p.ctes, f);
                   for (auto& row : p.rows) each(row, f);
                   if (p.source) rewrite_query_scalars(**p.source, f);
                   if (p.on_conflict) {
                     if (auto* u = std::get_if<ConflictActionPlan::Update>(&p.on_conflict->action.node)) {
                       assignments(u->assignments, f);
                       optional(u->predicate, f);
                     }
                   }
                   projections(p.returning, f);
                   queries(p.subqueries, f);
                 },
                 [&](C::Update& c) {
                   UpdatePlan& p = *c.plan;
                   ctes(p.ctes, f);
                   if (p.source) rewrite_source_scalars(**p.source, f);
                   assignments(p.assignments, f);
                   optional(p.predicate, f);
                   projections(p.returning, f);
                   queries(p.subqueries, f);
                 },
                 [&](C::Delete& c) {
                   DeletePlan& p = *c.plan;
                   ctes(p.ctes, f);
                   if (p.source) rewrite_source_scalars(**p.source, f);
                   optional(p.predicate, f);
                   projections(p.returning, f);
                   queries(p.subqueries, f);
                 },
                 [&](C::Merge& c) {
                   MergePlan& p = *c.plan;
                   rewrite_source_scalars(*p.source, f);
                   rewrite_scalar(p.join_condition, f);
                   for (auto& w : p.when_clauses) {
                     std::visit(Overload{
                                    [&](MergeWhenPlan::UpdateMatched& u) {
                                      optional(u.condition, f);
                                      assignments(u.assignments, f);
                                    },
                                    [&](MergeWhenPlan::InsertNotMatched& i) {
                                      optional(i.condition, f);
                                      each(i.values, f);
                                    },
                                    [&](auto& other) { optional(other.condition, f); },
                                },
                                w.node);
                   }
                   projections(p.returning, f);
                   queries(p.subqueries, f);
                 },
                 [&](C::CreateView& c) { rewrite_query_scalars(*c.query, f); },
                 [&](C::CreateTableAs& c) { rewrite_query_scalars(*c.query, f); },
                 [&](C::Explain& c) { unified(*c.body, f); },
                 [&](C::Prepare& c) { unified(*c.body, f); },
                 [&](C::Execute& c) { expression_plans(c.params, f); },
                 [&](C::Call& c) { expression_plans(c.args, f); },
                 [](auto&) {},
             },
             command.node);
}

}  // namespace rewrite

}  // namespace zoq_planner::unified_plan
