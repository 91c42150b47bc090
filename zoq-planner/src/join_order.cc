#include "zoq-planner/join_order.h"

#include <algorithm>
#include <cmath>

#include "zoq-planner/join_enumerator.h"

namespace zoq_planner::join_order {

using join_graph::RelationSet;

namespace {

std::size_t lowest(RelationSet s) { return static_cast<std::size_t>(__builtin_ctzll(s)); }

std::uint64_t distinct_of(const JoinRelation& r, const std::string& column, bool& found) {
  auto it = r.column_stats.find(column);
  found = it != r.column_stats.end();
  return found ? it->second.distinct_count : 0;
}

}  // namespace

JoinResult<JoinOrderTree> JoinOrderOptimizer::optimize(std::vector<JoinRelation> relations,
                                                       std::vector<JoinPredicate> predicates) const {
  if (relations.empty()) return std::unexpected(JoinGraphError::empty_relations());
  if (relations.size() == 1) {
    const double c = relations.front().cardinality;
    if (!std::isfinite(c) || c < 0) return std::unexpected(JoinGraphError::invalid_cardinality(relations.front().alias, c));
    return JoinOrderTree::Leaf{std::move(relations.front())};
  }
  JoinGraph graph;
  std::map<std::string, std::size_t> aliases;
  for (std::size_t i = 0; i < relations.size(); ++i) {
    if (auto st = graph.add_relation(relations[i].alias, relations[i].cardinality); !st) {
      return std::unexpected(std::move(st.error()));
    }
    if (!aliases.emplace(relations[i].alias, i).second) {
      return std::unexpected(JoinGraphError::duplicate_alias(relations[i].alias));
    }
  }
  PredicateMap recorded;
  for (auto& p : predicates) {
    auto l = aliases.find(p.left_alias);
    if (l == aliases.end()) return std::unexpected(JoinGraphError::unknown_alias(p.left_alias));
    auto r = aliases.find(p.right_alias);
    if (r == aliases.end()) return std::unexpected(JoinGraphError::unknown_alias(p.right_alias));
    bool found = false;
    std::uint64_t dl = distinct_of(relations[l->second], p.left_column, found);
    if (!found) {
      dl = 1;
    } else if (dl == 0) {
      dl = 1;
    }
    std::uint64_t d = dl;
    const std::uint64_t dr = distinct_of(relations[r->second], p.right_column, found);
    if (found) d = std::max(dl, dr);
    const double selectivity = 1.0 / static_cast<double>(d);
    if (auto st = graph.add_edge(l->second, r->second, selectivity); !st) return std::unexpected(std::move(st.error()));
    const auto key = std::minmax(l->second, r->second);
    recorded.insert_or_assign(std::pair<std::size_t, std::size_t>(key.first, key.second), std::move(p));
  }
  join_enumerator::DPccp dp(graph);
  auto plan = dp.optimize();
  if (!plan) {
    JoinOrderTree tree = JoinOrderTree::Leaf{relations.front()};
    for (std::size_t i = 1; i < relations.size(); ++i) {
      tree = JoinOrderTree::CrossProduct{std::move(tree), JoinOrderTree(JoinOrderTree::Leaf{relations[i]})};
    }
    return tree;
  }
  return materialize_plan(*plan, graph, relations, recorded);
}

JoinResult<JoinOrderTree> JoinOrderOptimizer::materialize_plan(const JoinPlan& plan, const JoinGraph& graph,
                                                               const std::vector<JoinRelation>& relations,
                                                               const PredicateMap& predicates) const {
  if (plan.left && plan.right) {
    auto left = materialize_plan(**plan.left, graph, relations, predicates);
    if (!left) return left;
    auto right = materialize_plan(**plan.right, graph, relations, predicates);
    if (!right) return right;
    const RelationSet ls = (*plan.left)->relations;
    const RelationSet rs = (*plan.right)->relations;
    const join_graph::JoinEdge* edge = nullptr;
    for (const auto& e : graph.edges()) {
      if (((e.left & ls) && (e.right & rs)) || ((e.left & rs) && (e.right & ls))) {
        edge = &e;
        break;
      }
    }
    if (!edge) return JoinOrderTree::CrossProduct{std::move(*left), std::move(*right)};
    const std::size_t t = lowest(edge->left);
    const std::size_t u = lowest(edge->right);
    auto it = predicates.find({std::min(t, u), std::max(t, u)});
    if (it == predicates.end()) {
      return std::unexpected(
          JoinGraphError::invalid_plan("join edge between relation indices " + std::to_string(t) + " and " +
                                       std::to_string(u) + " has no predicate"));
    }
    const JoinPredicate& p = it->second;
    // The alias map sends each alias to its relation's position.
    auto position = [&](const std::string& alias) {
      for (std::size_t i = 0; i < relations.size(); ++i) {
        if (relations[i].alias == alias) return i;
      }
      return relations.size();
    };
    const std::size_t left_rel = position(p.left_alias);
    JoinCondition condition;
    if (left_rel < 64 && (ls & (RelationSet{1} << left_rel))) {
      condition = JoinCondition{p.left_column, p.right_column};
    } else {
      condition = JoinCondition{p.right_column, p.left_column};
    }
    if (!plan.strategy) return std::unexpected(JoinGraphError::invalid_plan("DPccp equijoin node has no physical strategy"));
    if (*plan.strategy != cost_model::OperatorKind::HashJoinInner) {
      return std::unexpected(JoinGraphError::invalid_plan(std::string("DPccp selected non-executable equijoin strategy ") +
                                                          std::string(cost_model::operator_kind_name(*plan.strategy))));
    }
    return JoinOrderTree::Join{std::move(*left), std::move(*right), std::move(condition)};
  }
  if (!plan.left && !plan.right) {
    const std::size_t b = plan.relations == 0 ? 64 : lowest(plan.relations);
    if (b < relations.size()) return JoinOrderTree::Leaf{relations[b]};
    return std::unexpected(JoinGraphError::invalid_plan("leaf references relation index " + std::to_string(b)));
  }
  return std::unexpected(JoinGraphError::invalid_plan("join node contains exactly one child"));
}

}  // namespace zoq_planner::join_order
