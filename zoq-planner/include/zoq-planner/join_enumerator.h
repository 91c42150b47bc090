// DPccp: the cheapest join tree over all relations of a JoinGraph under a fixed cost model.
// Exact dynamic programming over connected subsets up to 16 relations (with a subset programme
// for star graphs), greedy pairing above, and cross products between unconnected parts. Among
// equally cheap plans the one found first wins.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "zoq-planner/join_graph.h"

namespace zoq_planner::join_enumerator {

using join_graph::JoinEdge;
using join_graph::JoinGraph;
using join_graph::JoinPlan;
using join_graph::RelationSet;

class DPccp {
 public:
  explicit DPccp(const JoinGraph& graph);

  std::optional<JoinPlan> optimize();

  // The equi-join of two plans over a non-empty list of connecting edges.
  static JoinPlan join_plans(const JoinPlan& left, const JoinPlan& right, const std::vector<JoinEdge>& edges);
  // Records the join under `set` unless a plan at most as expensive is already recorded.
  void emit_csg_cmp_pair(const JoinPlan& left, const JoinPlan& right, const std::vector<JoinEdge>& edges,
                         RelationSet set);

  const std::map<RelationSet, JoinPlan>& plans() const { return plans_; }
  RelationSet all_relations() const { return all_relations_; }

 private:
  JoinPlan single(std::size_t index) const;
  std::optional<JoinPlan> star_plan() const;
  void connected_subsets();
  std::optional<JoinPlan> component_join();
  std::optional<JoinPlan> greedy();

  const JoinGraph& graph_;
  std::map<RelationSet, JoinPlan> plans_;
  RelationSet all_relations_;
};

// Calls `visit(left, right, set)` once for every split of a connected relation set into two
// connected halves joined by at least one edge, the half holding the set's lowest relation on
// the left: sets by size, each size in generation order, splits in the enumerator's order.
void enumerate_csg_cmp_pairs(const JoinGraph& graph,
                             const std::function<void(RelationSet left, RelationSet right, RelationSet set)>& visit);

// The cross product of two plans (only for parts that no edge connects).
JoinPlan cross_product(const JoinPlan& left, const JoinPlan& right);

// Copies a subgraph's plan into the full graph's numbering: local bit i becomes bit mapping[i].
JoinPlan remap_plan(const JoinPlan& plan, const std::vector<std::size_t>& mapping);

}  // namespace zoq_planner::join_enumerator
