// Which columns each FROM item of a query block must supply. The answer is all or nothing: as
// soon as one reference cannot be tied to a FROM item with certainty (a star, a subquery that
// may read the row, a window call, a reference to an enclosing query), every column is read.
#include "query_roads.h"

#include <algorithm>

namespace zoq_engine::sql::select {

namespace {

struct PruneWalk {
  const std::vector<std::string>& qualifiers;
  PruneMap& map;
  bool ok = true;

  void expr(const ScalarExpr& e) {
    if (!ok) return;
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) {
      // An unqualified name may belong to any item.
      for (auto& [q, columns] : map) columns.insert(c->name);
      return;
    }
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) {
      auto it = map.find(q->qualifier);
      if (it == map.end()) {
        ok = false;
      } else {
        it->second.insert(q->column);
      }
      return;
    }
    if (std::holds_alternative<ScalarExpr::Star>(e.node) || std::holds_alternative<ScalarExpr::WindowCall>(e.node) ||
        std::holds_alternative<ScalarExpr::ScalarSubquery>(e.node) ||
        std::holds_alternative<ScalarExpr::Exists>(e.node) || std::holds_alternative<ScalarExpr::InSubquery>(e.node)) {
      ok = false;
      return;
    }
    for_each_child(e, [&](const ScalarExpr& c) { expr(c); });
  }

  void from(const pm::SourcePlan& source) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, pm::SourcePlan::Values>) {
            for (const auto& row : s.rows) {
              for (const auto& v : row) expr(v);
            }
          } else if constexpr (std::is_same_v<T, pm::SourcePlan::Function>) {
            for (const auto& a : s.args) expr(a);
          } else if constexpr (std::is_same_v<T, pm::SourcePlan::Subquery>) {
            ok = false;
          } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
            from(*s.left);
            from(*s.right);
            if (s.on) expr(*s.on);
          }
        },
        source.node);
  }
};

}  // namespace

void collect_from_qualifiers(const pm::SourcePlan& source, std::vector<std::string>& out) {
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          out.push_back(s.alias.value_or(s.name));
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          collect_from_qualifiers(*s.left, out);
          collect_from_qualifiers(*s.right, out);
        } else {
          if (s.alias) out.push_back(*s.alias);
        }
      },
      source.node);
}

std::optional<PruneMap> column_prune_for_stmt(Engine& engine, const pm::QueryBlockPlan& block,
                                              const pm::SourcePlan& from) {
  for (const auto& p : block.projections) {
    if (zoq_execution::scalar::contains_window(p.expr)) return std::nullopt;
    if (std::holds_alternative<ScalarExpr::Star>(p.expr.node) || expr_contains_subquery(p.expr) ||
        expr_contains_volatile_function(engine, p.expr)) {
      return std::nullopt;
    }
  }
  std::vector<std::string> qualifiers;
  collect_from_qualifiers(from, qualifiers);
  if (qualifiers.empty()) return std::nullopt;
  PruneMap map;
  for (const auto& q : qualifiers) map[q];
  PruneWalk walk{qualifiers, map};
  walk.from(from);
  for (const auto& p : block.projections) walk.expr(p.expr);
  if (block.where) walk.expr(*block.where);
  for (const auto& g : block.group_by) walk.expr(g);
  for (const auto& set : block.grouping_sets) {
    for (const auto& g : set) walk.expr(g);
  }
  if (block.having) walk.expr(*block.having);
  for (const auto& o : block.order_by) walk.expr(o.expr);
  for (const auto& d : block.distinct_on) walk.expr(d);
  if (!walk.ok) return std::nullopt;
  return map;
}

}  // namespace zoq_engine::sql::select
