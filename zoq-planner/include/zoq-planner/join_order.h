// JoinOrderOptimizer: turns relations with size estimates and two-relation equality predicates
// into a join order. Selectivities come from the columns' distinct counts, DPccp picks the
// cheapest plan, and the result names for each equi-join the columns it joins on.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-planner/cardinality/stats.h"
#include "zoq-planner/join_graph.h"

namespace zoq_planner::join_order {

using cardinality::stats::ColumnStats;
using join_graph::JoinGraph;
using join_graph::JoinGraphError;
using join_graph::JoinPlan;
using join_graph::JoinResult;

struct JoinRelation {
  std::string alias;
  double cardinality = 0;
  std::map<std::string, ColumnStats> column_stats;
  // The position of the relation's source in the caller's list, carried through unchanged.
  std::size_t index = 0;
};

struct JoinPredicate {
  std::string left_alias;
  std::string left_column;
  std::string right_alias;
  std::string right_column;
};

// The column of the join's left input first.
struct JoinCondition {
  std::string left_column;
  std::string right_column;
};

struct JoinOrderTree {
  struct Leaf {
    JoinRelation relation;
  };
  struct Join {
    zoq_sql::ast::Box<JoinOrderTree> left;
    zoq_sql::ast::Box<JoinOrderTree> right;
    JoinCondition condition;
  };
  struct CrossProduct {
    zoq_sql::ast::Box<JoinOrderTree> left;
    zoq_sql::ast::Box<JoinOrderTree> right;
  };
  using Node = std::variant<Leaf, Join, CrossProduct>;
  Node node;

  JoinOrderTree() = default;
  template <class A>
    requires zoq_sql::ast::is_alternative_v<std::remove_cvref_t<A>, Node>
  JoinOrderTree(A&& alternative) : node(std::forward<A>(alternative)) {}  // NOLINT(google-explicit-constructor)
};

// Predicates by (smaller relation index, larger relation index).
using PredicateMap = std::map<std::pair<std::size_t, std::size_t>, JoinPredicate>;

class JoinOrderOptimizer {
 public:
  JoinResult<JoinOrderTree> optimize(std::vector<JoinRelation> relations, std::vector<JoinPredicate> predicates) const;

  JoinResult<JoinOrderTree> materialize_plan(const JoinPlan& plan, const JoinGraph& graph,
                                             const std::vector<JoinRelation>& relations,
                                             const PredicateMap& predicates) const;
};

}  // namespace zoq_planner::join_order
