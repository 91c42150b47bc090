#include "zoq-planner/join_enumerator.h"

#include <algorithm>
#include <compare>
#include <cmath>
#include <limits>
#include <set>

namespace zoq_planner::join_enumerator {

using cost_model::OperatorKind;

namespace {

constexpr std::size_t kExactLimit = 16;

std::size_t lowest(RelationSet s) { return static_cast<std::size_t>(__builtin_ctzll(s)); }
RelationSet bit(std::size_t i) { return RelationSet{1} << i; }
bool single_relation(RelationSet s) { return s != 0 && (s & (s - 1)) == 0; }

// Orders plans by cardinality with the total order of doubles; ties keep their order.
void sort_by_cardinality(std::vector<JoinPlan>& plans) {
  std::stable_sort(plans.begin(), plans.end(), [](const JoinPlan& a, const JoinPlan& b) {
    return std::strong_order(a.cardinality, b.cardinality) < 0;
  });
}

std::optional<JoinPlan> fold_cross_products(std::vector<JoinPlan> plans) {
  if (plans.empty()) return std::nullopt;
  sort_by_cardinality(plans);
  JoinPlan out = std::move(plans.front());
  for (std::size_t i = 1; i < plans.size(); ++i) out = cross_product(out, plans[i]);
  return out;
}

}  // namespace

DPccp::DPccp(const JoinGraph& graph)
    : graph_(graph),
      all_relations_(graph.size() >= 64 ? ~RelationSet{0} : (RelationSet{1} << graph.size()) - 1) {}

JoinPlan DPccp::single(std::size_t index) const {
  JoinPlan p;
  p.relations = bit(index);
  p.cardinality = graph_.cardinalities()[index];
  p.cost = p.cardinality;
  return p;
}

JoinPlan DPccp::join_plans(const JoinPlan& left, const JoinPlan& right, const std::vector<JoinEdge>& edges) {
  JoinPlan p;
  double cardinality = left.cardinality * right.cardinality;
  for (const auto& e : edges) cardinality *= e.selectivity;
  p.relations = left.relations | right.relations;
  p.cardinality = cardinality;
  p.cost = left.cardinality + right.cardinality + left.cost + right.cost;
  p.left = zoq_sql::ast::Box<JoinPlan>(left);
  p.right = zoq_sql::ast::Box<JoinPlan>(right);
  p.strategy = OperatorKind::HashJoinInner;
  return p;
}

JoinPlan cross_product(const JoinPlan& left, const JoinPlan& right) {
  JoinPlan p;
  p.relations = left.relations | right.relations;
  p.cardinality = left.cardinality * right.cardinality;
  p.cost = right.cost + (left.cost + p.cardinality);
  p.left = zoq_sql::ast::Box<JoinPlan>(left);
  p.right = zoq_sql::ast::Box<JoinPlan>(right);
  p.strategy = OperatorKind::CrossJoin;
  return p;
}

JoinPlan remap_plan(const JoinPlan& plan, const std::vector<std::size_t>& mapping) {
  JoinPlan out;
  for (RelationSet s = plan.relations; s != 0; s &= s - 1) out.relations |= bit(mapping.at(lowest(s)));
  out.cardinality = plan.cardinality;
  out.cost = plan.cost;
  out.strategy = plan.strategy;
  if (plan.left) out.left = zoq_sql::ast::Box<JoinPlan>(remap_plan(**plan.left, mapping));
  if (plan.right) out.right = zoq_sql::ast::Box<JoinPlan>(remap_plan(**plan.right, mapping));
  return out;
}

void DPccp::emit_csg_cmp_pair(const JoinPlan& left, const JoinPlan& right, const std::vector<JoinEdge>& edges,
                              RelationSet set) {
  JoinPlan candidate = join_plans(left, right, edges);
  auto it = plans_.find(set);
  if (it == plans_.end()) {
    plans_.emplace(set, std::move(candidate));
  } else if (candidate.cost < it->second.cost) {
    it->second = std::move(candidate);
  }
}

std::optional<JoinPlan> DPccp::optimize() {
  const std::size_t n = graph_.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return single(0);
  for (std::size_t i = 0; i < n; ++i) plans_.emplace(bit(i), single(i));
  if (n > kExactLimit) return greedy();
  if (auto star = star_plan()) return star;
  connected_subsets();
  if (auto it = plans_.find(all_relations_); it != plans_.end()) return it->second;
  return component_join();
}

std::optional<JoinPlan> DPccp::star_plan() const {
  const std::size_t n = graph_.size();
  const auto& edges = graph_.edges();
  if (n < 3 || edges.empty()) return std::nullopt;
  std::vector<RelationSet> adjacent(n, 0);
  for (const auto& e : edges) {
    if (!single_relation(e.left) || !single_relation(e.right) || e.left == e.right) return std::nullopt;
    const std::size_t a = lowest(e.left);
    const std::size_t b = lowest(e.right);
    if (a >= n || b >= n) return std::nullopt;
    adjacent[a] |= bit(b);
    adjacent[b] |= bit(a);
  }
  std::optional<std::size_t> hub;
  for (std::size_t i = 0; i < n; ++i) {
    if (adjacent[i] == (all_relations_ & ~bit(i))) {
      if (hub) return std::nullopt;
      hub = i;
    }
  }
  if (!hub) return std::nullopt;
  const RelationSet hub_bit = bit(*hub);
  for (const auto& e : edges) {
    if (e.left != hub_bit && e.right != hub_bit) return std::nullopt;
  }

  struct Satellite {
    std::size_t index;
    std::vector<JoinEdge> edges;
  };
  std::vector<Satellite> satellites;
  for (std::size_t i = 0; i < n; ++i) {
    if (i == *hub) continue;
    Satellite s{i, {}};
    for (const auto& e : edges) {
      if ((e.left == hub_bit && e.right == bit(i)) || (e.right == hub_bit && e.left == bit(i))) s.edges.push_back(e);
    }
    satellites.push_back(std::move(s));
  }

  struct StarState {
    double cardinality;
    double cost;
    std::size_t previous;
    std::size_t satellite;
  };
  const std::size_t k = satellites.size();
  const double hub_cardinality = graph_.cardinalities()[*hub];
  std::vector<std::optional<StarState>> table(std::size_t{1} << k);
  table[0] = StarState{hub_cardinality, hub_cardinality, 0, std::numeric_limits<std::size_t>::max()};
  for (std::size_t subset = 0; subset < table.size(); ++subset) {
    if (!table[subset]) continue;
    const StarState state = *table[subset];
    for (std::size_t j = 0; j < k; ++j) {
      if (subset & (std::size_t{1} << j)) continue;
      const double sat = graph_.cardinalities()[satellites[j].index];
      double cardinality = state.cardinality * sat;
      for (const auto& e : satellites[j].edges) cardinality *= e.selectivity;
      const double cost = (state.cost + sat) + (state.cardinality + sat);
      auto& slot = table[subset | (std::size_t{1} << j)];
      if (!slot || cost < slot->cost) slot = StarState{cardinality, cost, subset, j};
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t subset = table.size() - 1; subset != 0; subset = table[subset]->previous) {
    order.push_back(table[subset]->satellite);
  }
  std::reverse(order.begin(), order.end());
  JoinPlan plan = single(*hub);
  for (std::size_t j : order) plan = join_plans(plan, single(satellites[j].index), satellites[j].edges);
  return plan;
}

void enumerate_csg_cmp_pairs(const JoinGraph& graph,
                             const std::function<void(RelationSet, RelationSet, RelationSet)>& visit) {
  const std::size_t n = graph.size();
  std::vector<std::vector<std::size_t>> neighbors(n);
  for (std::size_t i = 0; i < n; ++i) neighbors[i] = graph.neighbors(i);
  std::set<RelationSet> registry;
  std::vector<RelationSet> level;
  for (std::size_t i = 0; i < n; ++i) {
    registry.insert(bit(i));
    level.push_back(bit(i));
  }
  // The registry is consulted before any plan is looked at or copied.
  auto try_split = [&](RelationSet s1, RelationSet s2, RelationSet set) {
    if (!registry.contains(s1) || !registry.contains(s2)) return;
    if (graph.edges_between(s1, s2).empty()) return;
    visit(s1, s2, set);
  };
  for (std::size_t size = 2; size <= n; ++size) {
    std::vector<RelationSet> next;
    for (RelationSet s : level) {
      const std::size_t low = lowest(s);
      for (RelationSet rs = s; rs != 0; rs &= rs - 1) {
        for (std::size_t u : neighbors[lowest(rs)]) {
          if (u <= low || (s & bit(u))) continue;
          const RelationSet grown = s | bit(u);
          if (registry.insert(grown).second) next.push_back(grown);
        }
      }
    }
    for (RelationSet s : next) {
      const RelationSet low = bit(lowest(s));
      const RelationSet rest = s & ~low;
      for (RelationSet t = (rest - 1) & rest; t != 0; t = (t - 1) & rest) {
        const RelationSet s1 = t | low;
        try_split(s1, s & ~s1, s);
      }
      try_split(low, rest, s);
    }
    level = std::move(next);
  }
}

void DPccp::connected_subsets() {
  enumerate_csg_cmp_pairs(graph_, [&](RelationSet s1, RelationSet s2, RelationSet set) {
    auto p1 = plans_.find(s1);
    auto p2 = plans_.find(s2);
    if (p1 == plans_.end() || p2 == plans_.end()) return;
    // Copies: emitting may replace entries of the memo table.
    const JoinPlan left = p1->second;
    const JoinPlan right = p2->second;
    emit_csg_cmp_pair(left, right, graph_.edges_between(s1, s2), set);
  });
}

std::optional<JoinPlan> DPccp::component_join() {
  const std::size_t n = graph_.size();
  RelationSet remaining = all_relations_;
  std::vector<JoinPlan> parts;
  while (remaining != 0) {
    const std::size_t start = lowest(remaining);
    RelationSet component = bit(start);
    std::vector<std::size_t> stack{start};
    while (!stack.empty()) {
      const std::size_t r = stack.back();
      stack.pop_back();
      for (std::size_t u : graph_.neighbors(r)) {
        if (!(component & bit(u))) {
          component |= bit(u);
          stack.push_back(u);
        }
      }
    }
    remaining &= ~component;
    if (single_relation(component)) {
      parts.push_back(single(start));
      continue;
    }
    if (auto it = plans_.find(component); it != plans_.end()) {
      parts.push_back(it->second);
      continue;
    }
    JoinGraph sub;
    std::vector<std::size_t> mapping;
    for (std::size_t i = 0; i < n; ++i) {
      if (!(component & bit(i))) continue;
      mapping.push_back(i);
      // Copies of values the full graph already accepted: these cannot fail.
      (void)sub.add_relation(graph_.relations()[i], graph_.cardinalities()[i]);
    }
    auto local = [&](std::size_t global) {
      return static_cast<std::size_t>(std::find(mapping.begin(), mapping.end(), global) - mapping.begin());
    };
    for (const auto& e : graph_.edges()) {
      if (e.left == 0 || e.right == 0) continue;
      const std::size_t a = lowest(e.left);
      const std::size_t b = lowest(e.right);
      if (!(component & bit(a)) || !(component & bit(b))) continue;
      (void)sub.add_edge(local(a), local(b), e.selectivity);
    }
    DPccp nested(sub);
    auto plan = nested.optimize();
    if (!plan) return std::nullopt;
    parts.push_back(remap_plan(*plan, mapping));
  }
  return fold_cross_products(std::move(parts));
}

std::optional<JoinPlan> DPccp::greedy() {
  std::map<RelationSet, JoinPlan> work = plans_;
  while (work.size() >= 2) {
    std::vector<const JoinPlan*> entries;
    for (const auto& [key, plan] : work) entries.push_back(&plan);
    double best = std::numeric_limits<double>::infinity();
    std::optional<std::pair<std::size_t, std::size_t>> pick;
    std::vector<JoinEdge> pick_edges;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for (std::size_t j = i + 1; j < entries.size(); ++j) {
        auto edges = graph_.edges_between(entries[i]->relations, entries[j]->relations);
        if (edges.empty()) continue;
        const double cost =
            entries[i]->cardinality + entries[j]->cardinality + entries[i]->cost + entries[j]->cost;
        if (cost < best) {
          best = cost;
          pick = {i, j};
          pick_edges = std::move(edges);
        }
      }
    }
    if (!pick) break;
    JoinPlan joined = join_plans(*entries[pick->first], *entries[pick->second], pick_edges);
    const RelationSet set = joined.relations;
    std::erase_if(work, [&](const auto& entry) { return (entry.first & ~set) == 0; });
    work.emplace(set, std::move(joined));
  }
  std::vector<JoinPlan> remaining;
  for (auto& [key, plan] : work) remaining.push_back(std::move(plan));
  if (remaining.size() == 1) return std::move(remaining.front());
  return fold_cross_products(std::move(remaining));
}

}  // namespace zoq_planner::join_enumerator
