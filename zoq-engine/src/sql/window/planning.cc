#include "zoq-engine/sql/window/planning.h"

#include <fmt/format.h>

#include "zoq-sql/ast/expressions/projection.h"

namespace zoq_engine::sql::window::planning {

namespace ast = zoq_sql::ast::expressions;
using E = ScalarExpr;

bool expr_has_window(const ast::Expr& expr) {
  using A = ast::Expr;
  auto any = [](const std::vector<A>& items) {
    for (const auto& i : items)
      if (expr_has_window(i)) return true;
    return false;
  };
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, A::WindowCall>) {
          return true;
        } else if constexpr (std::is_same_v<T, A::Func>) {
          if (any(x.args)) return true;
          for (const auto& o : x.order_by)
            if (expr_has_window(o.expr)) return true;
          return x.filter && expr_has_window(**x.filter);
        } else if constexpr (std::is_same_v<T, A::Array>) {
          return any(x.elements);
        } else if constexpr (std::is_same_v<T, A::And> || std::is_same_v<T, A::Or>) {
          return any(x.operands);
        } else if constexpr (std::is_same_v<T, A::Binary>) {
          return expr_has_window(*x.lhs) || expr_has_window(*x.rhs);
        } else if constexpr (std::is_same_v<T, A::Not> || std::is_same_v<T, A::IsNull> || std::is_same_v<T, A::Cast>) {
          return expr_has_window(*x.expr);
        } else if constexpr (std::is_same_v<T, A::Between>) {
          return expr_has_window(*x.expr) || expr_has_window(*x.low) || expr_has_window(*x.high);
        } else if constexpr (std::is_same_v<T, A::InList>) {
          return expr_has_window(*x.expr) || any(x.list);
        } else if constexpr (std::is_same_v<T, A::Case>) {
          if (x.base && expr_has_window(**x.base)) return true;
          for (const auto& [c, r] : x.when)
            if (expr_has_window(c) || expr_has_window(r)) return true;
          return x.else_branch && expr_has_window(**x.else_branch);
        } else {
          return false;
        }
      },
      expr.node);
}

namespace {
using BoxE = zoq_sql::ast::Box<E>;
BoxE rewrite_box(const BoxE& b, std::uint64_t item, std::uint64_t& counter, std::vector<WindowSlot>& slots, bool& any) {
  auto [e, f] = rewrite_window_expr(*b, item, counter, slots);
  any = any || f;
  return BoxE(std::move(e));
}
}  // namespace

std::pair<ScalarExpr, bool> rewrite_window_expr(const ScalarExpr& expr, std::uint64_t item, std::uint64_t& counter,
                                                std::vector<WindowSlot>& slots) {
  bool any = false;
  auto list = [&](const std::vector<E>& items) {
    auto [out, f] = rewrite_window_exprs(items, item, counter, slots);
    any = any || f;
    return out;
  };
  auto box = [&](const BoxE& b) { return rewrite_box(b, item, counter, slots, any); };
  ScalarExpr out = std::visit(
      [&](const auto& x) -> ScalarExpr {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, E::WindowCall>) {
          std::string name = fmt::format("__window_{}_{}", item, counter);
          ++counter;
          slots.push_back(WindowSlot{name, x.name, x.args, x.spec.partition_by, x.spec.order_by, x.spec.frame});
          any = true;
          return E::Column{std::move(name)};
        } else if constexpr (std::is_same_v<T, E::Func>) {
          T y = x;
          y.args = list(x.args);
          auto [ob, f] = rewrite_window_order_by(x.order_by, item, counter, slots);
          any = any || f;
          y.order_by = std::move(ob);
          if (x.filter) y.filter = box(*x.filter);
          return y;
        } else if constexpr (std::is_same_v<T, E::Array>) {
          return T{list(x.elements)};
        } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
          return T{list(x.operands)};
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          T y = x;
          y.lhs = box(x.lhs);
          y.rhs = box(x.rhs);
          return y;
        } else if constexpr (std::is_same_v<T, E::Not> || std::is_same_v<T, E::IsNull> || std::is_same_v<T, E::Cast>) {
          T y = x;
          y.expr = box(x.expr);
          return y;
        } else if constexpr (std::is_same_v<T, E::Between>) {
          T y = x;
          y.expr = box(x.expr);
          y.low = box(x.low);
          y.high = box(x.high);
          return y;
        } else if constexpr (std::is_same_v<T, E::InList>) {
          T y = x;
          y.expr = box(x.expr);
          y.list = list(x.list);
          return y;
        } else if constexpr (std::is_same_v<T, E::Case>) {
          T y = x;
          if (x.base) y.base = box(*x.base);
          for (std::size_t i = 0; i < x.when.size(); ++i) {
            auto [c, fc] = rewrite_window_expr(x.when[i].first, item, counter, slots);
            auto [r, fr] = rewrite_window_expr(x.when[i].second, item, counter, slots);
            any = any || fc || fr;
            y.when[i] = {std::move(c), std::move(r)};
          }
          if (x.else_branch) y.else_branch = box(*x.else_branch);
          return y;
        } else {
          return x;
        }
      },
      expr.node);
  return {std::move(out), any};
}

std::pair<std::vector<ScalarExpr>, bool> rewrite_window_exprs(const std::vector<ScalarExpr>& exprs, std::uint64_t item,
                                                              std::uint64_t& counter, std::vector<WindowSlot>& slots) {
  std::vector<ScalarExpr> out;
  bool any = false;
  for (const auto& e : exprs) {
    auto [r, f] = rewrite_window_expr(e, item, counter, slots);
    out.push_back(std::move(r));
    any = any || f;
  }
  return {std::move(out), any};
}

std::pair<std::vector<ScalarOrder>, bool> rewrite_window_order_by(const std::vector<ScalarOrder>& items,
                                                                  std::uint64_t item, std::uint64_t& counter,
                                                                  std::vector<WindowSlot>& slots) {
  std::vector<ScalarOrder> out;
  bool any = false;
  for (const auto& o : items) {
    auto [r, f] = rewrite_window_expr(o.expr, item, counter, slots);
    out.push_back(ScalarOrder{std::move(r), o.descending, o.nulls});
    any = any || f;
  }
  return {std::move(out), any};
}

PreparedWindowPlan prepare_window_plan(const std::vector<zoq_planner::unified_plan::model::ProjectionPlan>& projections,
                                       const std::vector<std::string>& labels) {
  PreparedWindowPlan plan;
  for (std::size_t m = 0; m < projections.size(); ++m) {
    std::uint64_t counter = 0;
    auto [expr, replaced] = rewrite_window_expr(projections[m].expr, m, counter, plan.slots);
    auto alias = projections[m].alias;
    if (replaced && !alias && m < labels.size()) alias = labels[m];
    plan.projections.push_back({std::move(expr), std::move(alias)});
  }
  return plan;
}

}  // namespace zoq_engine::sql::window::planning
