#include "zoq-planner/optimizer/join_reorder.h"

#include <algorithm>

namespace zoq_planner::optimizer::join_reorder {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using join_graph::JoinGraphError;
using join_order::JoinOrderTree;
using zoq_sql::ast::JoinKind;
using S = ScalarExpr;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// A comma-separated FROM list folds into Cross joins without a condition: as an inner join
// with condition TRUE it belongs to the group as well.
bool reorderable_join(const SourcePlan::Join& j) {
  if (j.lateral) return false;
  return j.kind == JoinKind::Inner || (j.kind == JoinKind::Cross && !j.on);
}

JoinResult<void> each_query(SubqueryList& list, const SourceStatistics& statistics) {
  for (auto& q : list) {
    if (auto st = reorder_query_joins(q, statistics); !st) return st;
  }
  return {};
}

JoinResult<void> each_cte(std::vector<CtePlan>& list, const SourceStatistics& statistics) {
  for (auto& c : list) {
    if (auto st = reorder_query_joins(*c.query, statistics); !st) return st;
  }
  return {};
}

}  // namespace

std::string relation_alias(const SourcePlan::Table& t) {
  if (t.alias) return *t.alias;
  const auto dot = t.name.rfind('.');
  return dot == std::string::npos ? t.name : t.name.substr(dot + 1);
}

std::optional<EquiJoin> equi_join(const ScalarExpr& e) {
  const auto* b = std::get_if<S::Binary>(&e.node);
  if (!b || b->op != zoq_sql::ast::expressions::BinaryOp::Equal) return std::nullopt;
  const auto* l = std::get_if<S::QualifiedColumn>(&b->lhs->node);
  const auto* r = std::get_if<S::QualifiedColumn>(&b->rhs->node);
  if (!l || !r || l->qualifier == r->qualifier) return std::nullopt;
  return EquiJoin{l, r};
}

JoinResult<void> reorder_unified_plan_joins(UnifiedPlan& plan, const SourceStatistics& statistics) {
  if (auto* q = std::get_if<UnifiedPlan::Query>(&plan.node)) return reorder_query_joins(*q->plan, statistics);
  CommandPlan& command = *std::get<UnifiedPlan::Command>(plan.node).plan;
  using C = CommandPlan;
  return std::visit(
      Overload{
          [&](C::Insert& c) -> JoinResult<void> {
            if (auto st = each_cte(c.plan->ctes, statistics); !st) return st;
            if (c.plan->source) {
              if (auto st = reorder_query_joins(**c.plan->source, statistics); !st) return st;
            }
            return each_query(c.plan->subqueries, statistics);
          },
          [&](C::Update& c) -> JoinResult<void> {
            if (auto st = each_cte(c.plan->ctes, statistics); !st) return st;
            if (c.plan->source) {
              if (auto st = reorder_source_joins(**c.plan->source, statistics); !st) return st;
            }
            return each_query(c.plan->subqueries, statistics);
          },
          [&](C::Delete& c) -> JoinResult<void> {
            if (auto st = each_cte(c.plan->ctes, statistics); !st) return st;
            if (c.plan->source) {
              if (auto st = reorder_source_joins(**c.plan->source, statistics); !st) return st;
            }
            return each_query(c.plan->subqueries, statistics);
          },
          [&](C::Merge& c) -> JoinResult<void> {
            if (auto st = reorder_source_joins(*c.plan->source, statistics); !st) return st;
            return each_query(c.plan->subqueries, statistics);
          },
          [&](C::CreateView& c) { return reorder_query_joins(*c.query, statistics); },
          [&](C::CreateTableAs& c) { return reorder_query_joins(*c.query, statistics); },
          [&](C::Explain& c) { return reorder_unified_plan_joins(*c.body, statistics); },
          [&](C::Prepare& c) { return reorder_unified_plan_joins(*c.body, statistics); },
          [&](C::Execute& c) -> JoinResult<void> {
            for (auto& e : c.params) {
              if (auto st = each_query(e.subqueries, statistics); !st) return st;
            }
            return {};
          },
          [&](C::Call& c) -> JoinResult<void> {
            for (auto& e : c.args) {
              if (auto st = each_query(e.subqueries, statistics); !st) return st;
            }
            return {};
          },
          [](auto&) -> JoinResult<void> { return {}; },
      },
      command.node);
}

JoinResult<void> reorder_query_joins(QueryPlan& query, const SourceStatistics& statistics) {
  if (auto st = each_cte(query.ctes, statistics); !st) return st;
  return std::visit(Overload{
                        [&](RelationalPlan::QueryBlock& q) -> JoinResult<void> {
                          if (q.block.from) {
                            if (auto st = reorder_source_joins(*q.block.from, statistics); !st) return st;
                          }
                          return each_query(q.block.subqueries, statistics);
                        },
                        [&](RelationalPlan::SetOp& s) -> JoinResult<void> {
                          if (auto st = reorder_query_joins(*s.left, statistics); !st) return st;
                          return reorder_query_joins(*s.right, statistics);
                        },
                        [&](RelationalPlan::Values& v) { return each_query(v.subqueries, statistics); },
                    },
                    query.root.node);
}

JoinResult<void> reorder_source_joins(SourcePlan& source, const SourceStatistics& statistics) {
  if (auto* j = std::get_if<SourcePlan::Join>(&source.node)) {
    if (auto st = reorder_source_joins(*j->left, statistics); !st) return st;
    if (auto st = reorder_source_joins(*j->right, statistics); !st) return st;
  } else if (auto* s = std::get_if<SourcePlan::Subquery>(&source.node)) {
    if (auto st = reorder_query_joins(*s->body, statistics); !st) return st;
  }
  auto rewritten = reordered_inner_join_source(source, statistics);
  if (!rewritten) return std::unexpected(std::move(rewritten.error()));
  if (*rewritten) source = std::move(**rewritten);
  return {};
}

bool flatten_reorderable_inner_join(const SourcePlan& source, std::vector<SourcePlan>& leaves,
                                    std::vector<ScalarExpr>& conjuncts) {
  if (std::holds_alternative<SourcePlan::Table>(source.node)) {
    leaves.push_back(source);
    return true;
  }
  const auto* j = std::get_if<SourcePlan::Join>(&source.node);
  if (!j || !reorderable_join(*j)) return false;
  if (!flatten_reorderable_inner_join(*j->left, leaves, conjuncts)) return false;
  if (!flatten_reorderable_inner_join(*j->right, leaves, conjuncts)) return false;
  if (j->on) collect_conjuncts(*j->on, conjuncts);
  return true;
}

void collect_conjuncts(const ScalarExpr& expr, std::vector<ScalarExpr>& out) {
  if (const auto* a = std::get_if<S::And>(&expr.node)) {
    for (const auto& op : a->operands) collect_conjuncts(op, out);
  } else {
    out.push_back(expr);
  }
}

void collect_scalar_qualifiers(const ScalarExpr& e, std::set<std::string>& out) {
  auto all = [&](const std::vector<S>& list) {
    for (const auto& x : list) collect_scalar_qualifiers(x, out);
  };
  std::visit(Overload{
                 [&](const S::QualifiedColumn& q) { out.insert(q.qualifier); },
                 [&](const S::Binary& b) {
                   collect_scalar_qualifiers(*b.lhs, out);
                   collect_scalar_qualifiers(*b.rhs, out);
                 },
                 [&](const S::Not& n) { collect_scalar_qualifiers(*n.expr, out); },
                 [&](const S::IsNull& n) { collect_scalar_qualifiers(*n.expr, out); },
                 [&](const S::Between& b) {
                   collect_scalar_qualifiers(*b.expr, out);
                   collect_scalar_qualifiers(*b.low, out);
                   collect_scalar_qualifiers(*b.high, out);
                 },
                 [&](const S::InList& in) {
                   collect_scalar_qualifiers(*in.expr, out);
                   all(in.list);
                 },
                 [&](const S::And& a) { all(a.operands); },
                 [&](const S::Or& o) { all(o.operands); },
                 [&](const S::Array& a) { all(a.elements); },
                 [&](const S::Cast& c) { collect_scalar_qualifiers(*c.expr, out); },
                 [&](const S::Case& c) {
                   if (c.base) collect_scalar_qualifiers(**c.base, out);
                   for (const auto& [cond, result] : c.when) {
                     collect_scalar_qualifiers(cond, out);
                     collect_scalar_qualifiers(result, out);
                   }
                   if (c.else_branch) collect_scalar_qualifiers(**c.else_branch, out);
                 },
                 [&](const S::Func& f) {
                   all(f.args);
                   for (const auto& o : f.order_by) collect_scalar_qualifiers(o.expr, out);
                   if (f.filter) collect_scalar_qualifiers(**f.filter, out);
                 },
                 [&](const S::WindowCall& w) {
                   all(w.args);
                   all(w.spec.partition_by);
                   for (const auto& o : w.spec.order_by) collect_scalar_qualifiers(o.expr, out);
                   if (w.spec.frame) {
                     for (const auto* b : {&w.spec.frame->start, &w.spec.frame->end}) {
                       using B = zoq_execution::scalar::ScalarFrameBound;
                       if (const auto* p = std::get_if<B::Preceding>(&b->node)) collect_scalar_qualifiers(*p->offset, out);
                       if (const auto* p = std::get_if<B::Following>(&b->node)) collect_scalar_qualifiers(*p->offset, out);
                     }
                   }
                 },
                 [&](const S::InSubquery& in) { collect_scalar_qualifiers(*in.expr, out); },
                 [](const auto&) {},
             },
             e.node);
}

JoinResult<std::optional<SourcePlan>> reordered_inner_join_source(const SourcePlan& source,
                                                                  const SourceStatistics& statistics) {
  std::vector<SourcePlan> leaves;
  std::vector<S> conjuncts;
  if (!flatten_reorderable_inner_join(source, leaves, conjuncts)) return std::nullopt;
  if (leaves.size() < 2 || leaves.size() > join_graph::JoinGraph::kMaxRelations) return std::nullopt;
  std::vector<join_order::JoinRelation> relations;
  std::set<std::string> aliases;
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    const auto& table = std::get<SourcePlan::Table>(leaves[i].node);
    std::string alias = relation_alias(table);
    if (alias.empty() || !aliases.insert(alias).second) return std::nullopt;
    join_order::JoinRelation r;
    r.alias = std::move(alias);
    r.index = i;
    if (auto stats = statistics.relation_statistics(table.name)) {
      r.cardinality = static_cast<double>(stats->row_count);
      r.column_stats = std::move(stats->columns);
    } else {
      r.cardinality = 1000.0;
    }
    relations.push_back(std::move(r));
  }
  std::vector<join_order::JoinPredicate> predicates;
  std::vector<JoinPredicateBinding> bindings;
  for (auto& c : conjuncts) {
    JoinPredicateBinding binding;
    collect_scalar_qualifiers(c, binding.qualifiers);
    if (auto eq = equi_join(c); eq && aliases.contains(eq->left->qualifier) && aliases.contains(eq->right->qualifier)) {
      predicates.push_back({eq->left->qualifier, eq->left->column, eq->right->qualifier, eq->right->column});
      binding.equijoin = true;
    }
    binding.expr = std::move(c);
    bindings.push_back(std::move(binding));
  }
  auto tree = join_order::JoinOrderOptimizer{}.optimize(std::move(relations), std::move(predicates));
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto rebuilt = materialize_join_order(*tree, leaves);
  if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
  attach_join_predicates(*rebuilt, bindings, true);
  if (!bindings.empty()) {
    return std::unexpected(JoinGraphError::invalid_plan("join reordering failed to retain " +
                                                        std::to_string(bindings.size()) + " predicate(s)"));
  }
  return std::optional<SourcePlan>(std::move(*rebuilt));
}

JoinResult<SourcePlan> materialize_join_order(const JoinOrderTree& tree, const std::vector<SourcePlan>& leaves) {
  auto join = [&](const JoinOrderTree& l, const JoinOrderTree& r, JoinExecutionStrategy strategy) -> JoinResult<SourcePlan> {
    auto left = materialize_join_order(l, leaves);
    if (!left) return left;
    auto right = materialize_join_order(r, leaves);
    if (!right) return right;
    return SourcePlan::Join{std::move(*left), std::move(*right), JoinKind::Inner, std::nullopt, false, strategy};
  };
  return std::visit(Overload{
                        [&](const JoinOrderTree::Leaf& leaf) -> JoinResult<SourcePlan> {
                          if (leaf.relation.index >= leaves.size()) {
                            return std::unexpected(JoinGraphError::invalid_plan(
                                "join source id " + std::to_string(leaf.relation.index) + " is outside " +
                                std::to_string(leaves.size()) + " source atom(s)"));
                          }
                          return leaves[leaf.relation.index];
                        },
                        [&](const JoinOrderTree::Join& j) { return join(*j.left, *j.right, JoinExecutionStrategy::Hash); },
                        [&](const JoinOrderTree::CrossProduct& c) {
                          return join(*c.left, *c.right, JoinExecutionStrategy::Auto);
                        },
                    },
                    tree.node);
}

std::set<std::string> attach_join_predicates(SourcePlan& source, std::vector<JoinPredicateBinding>& bindings, bool top) {
  if (const auto* t = std::get_if<SourcePlan::Table>(&source.node)) return {relation_alias(*t)};
  auto* j = std::get_if<SourcePlan::Join>(&source.node);
  if (!j) return {};
  std::set<std::string> aliases = attach_join_predicates(*j->left, bindings, false);
  std::set<std::string> right = attach_join_predicates(*j->right, bindings, false);
  aliases.insert(right.begin(), right.end());
  std::vector<S> taken;
  std::vector<JoinPredicateBinding> remaining;
  for (auto& b : bindings) {
    const bool take = top || (b.equijoin && !b.qualifiers.empty() &&
                              std::includes(aliases.begin(), aliases.end(), b.qualifiers.begin(), b.qualifiers.end()));
    if (take) {
      taken.push_back(std::move(b.expr));
    } else {
      remaining.push_back(std::move(b));
    }
  }
  bindings = std::move(remaining);
  if (taken.empty()) {
    j->on.reset();
  } else if (taken.size() == 1) {
    j->on = std::move(taken.front());
  } else {
    j->on = S::And{std::move(taken)};
  }
  return aliases;
}

}  // namespace zoq_planner::optimizer::join_reorder
