// Structural helpers over bound expressions that the block-level analyses share: walking the
// direct children of a node, finding subqueries, and splitting or joining AND trees.
#include "query_roads.h"

namespace zoq_engine::sql::select {

void for_each_child(const ScalarExpr& e, const std::function<void(const ScalarExpr&)>& f) {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
          for (const auto& a : n.args) f(a);
          for (const auto& o : n.order_by) f(o.expr);
          if (n.filter) f(**n.filter);
        } else if constexpr (std::is_same_v<T, ScalarExpr::WindowCall>) {
          for (const auto& a : n.args) f(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
          for (const auto& a : n.elements) f(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          f(*n.lhs);
          f(*n.rhs);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                             std::is_same_v<T, ScalarExpr::Cast>) {
          f(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
          for (const auto& a : n.operands) f(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
          f(*n.expr);
          f(*n.low);
          f(*n.high);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
          f(*n.expr);
          for (const auto& a : n.list) f(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InSubquery>) {
          f(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
          if (n.base) f(**n.base);
          for (const auto& [w, t] : n.when) {
            f(w);
            f(t);
          }
          if (n.else_branch) f(**n.else_branch);
        }
      },
      e.node);
}

bool expr_contains_subquery(const ScalarExpr& e) {
  if (std::holds_alternative<ScalarExpr::ScalarSubquery>(e.node) || std::holds_alternative<ScalarExpr::Exists>(e.node) ||
      std::holds_alternative<ScalarExpr::InSubquery>(e.node)) {
    return true;
  }
  bool found = false;
  for_each_child(e, [&](const ScalarExpr& c) { found = found || expr_contains_subquery(c); });
  return found;
}

void flatten_and_filter_parts(const ScalarExpr& e, std::vector<ScalarExpr>& out) {
  if (const auto* a = std::get_if<ScalarExpr::And>(&e.node)) {
    for (const auto& part : a->operands) flatten_and_filter_parts(part, out);
  } else {
    out.push_back(e);
  }
}

std::optional<ScalarExpr> combine_filters(std::vector<ScalarExpr> filters) {
  if (filters.empty()) return std::nullopt;
  if (filters.size() == 1) return std::move(filters.front());
  return ScalarExpr(ScalarExpr::And{std::move(filters)});
}

}  // namespace zoq_engine::sql::select
