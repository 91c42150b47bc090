#include "expression_shape.h"

#include "query_roads.h"

namespace zoq_engine::sql::select::expression_shape {

namespace pm = zoq_planner::unified_plan::model;

namespace {

// The sub-expressions the shape questions look into: those of for_each_child, plus the
// PARTITION BY and ORDER BY expressions of a window call (not its frame).
void for_each_shape_child(const ScalarExpr& e, const std::function<void(const ScalarExpr&)>& f) {
  for_each_child(e, f);
  if (const auto* w = std::get_if<ScalarExpr::WindowCall>(&e.node)) {
    for (const auto& p : w->spec.partition_by) f(p);
    for (const auto& o : w->spec.order_by) f(o.expr);
  }
}

bool any_node(const ScalarExpr& e, const std::function<bool(const ScalarExpr&)>& test) {
  if (test(e)) return true;
  bool found = false;
  for_each_shape_child(e, [&](const ScalarExpr& c) { found = found || any_node(c, test); });
  return found;
}

}  // namespace

std::set<std::string> from_qualifier_set(const pm::SourcePlan& source) {
  std::vector<std::string> listed;
  collect_from_qualifiers(source, listed);
  return {listed.begin(), listed.end()};
}

std::vector<std::reference_wrapper<const ScalarExpr>> flatten_and_filter_parts(const ScalarExpr& predicate) {
  std::vector<std::reference_wrapper<const ScalarExpr>> out;
  std::function<void(const ScalarExpr&)> walk = [&](const ScalarExpr& e) {
    if (const auto* a = std::get_if<ScalarExpr::And>(&e.node)) {
      for (const auto& part : a->operands) walk(part);
    } else {
      out.emplace_back(e);
    }
  };
  walk(predicate);
  return out;
}

void collect_expr_qualifiers(const ScalarExpr& expr, std::set<std::string>& out) {
  if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&expr.node)) out.insert(q->qualifier);
  for_each_shape_child(expr, [&](const ScalarExpr& c) { collect_expr_qualifiers(c, out); });
}

bool expr_has_unqualified_column(const ScalarExpr& expr) {
  return any_node(expr, [](const ScalarExpr& e) { return std::holds_alternative<ScalarExpr::Column>(e.node); });
}

bool expr_contains_function(const ScalarExpr& expr) {
  return any_node(expr, [](const ScalarExpr& e) {
    return std::holds_alternative<ScalarExpr::Func>(e.node) || std::holds_alternative<ScalarExpr::WindowCall>(e.node);
  });
}

ScalarExpr qualify_unqualified_columns(const ScalarExpr& expr, const std::string& qualifier) {
  auto q = [&](const ScalarExpr& e) { return qualify_unqualified_columns(e, qualifier); };
  auto all = [&](const std::vector<ScalarExpr>& v) {
    std::vector<ScalarExpr> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(q(e));
    return out;
  };
  if (const auto* c = std::get_if<ScalarExpr::Column>(&expr.node)) {
    return zoq_execution::scalar::qualified_column(qualifier, c->name);
  }
  ScalarExpr out = expr;
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
          n.args = all(n.args);
          if (n.filter) *n.filter = q(**n.filter);
        } else if constexpr (std::is_same_v<T, ScalarExpr::WindowCall>) {
          n.args = all(n.args);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
          n.elements = all(n.elements);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          *n.lhs = q(*n.lhs);
          *n.rhs = q(*n.rhs);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                             std::is_same_v<T, ScalarExpr::Cast> || std::is_same_v<T, ScalarExpr::InSubquery>) {
          *n.expr = q(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
          n.operands = all(n.operands);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
          *n.expr = q(*n.expr);
          *n.low = q(*n.low);
          *n.high = q(*n.high);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
          *n.expr = q(*n.expr);
          n.list = all(n.list);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
          if (n.base) **n.base = q(**n.base);
          for (auto& [when, then] : n.when) {
            when = q(when);
            then = q(then);
          }
          if (n.else_branch) **n.else_branch = q(**n.else_branch);
        }
      },
      out.node);
  return out;
}

}  // namespace zoq_engine::sql::select::expression_shape
