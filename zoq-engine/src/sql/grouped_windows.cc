// Window functions over grouped rows. The window stage runs above the aggregation, so every part
// of the select list that a window call does not produce (aggregate calls, grouped columns and
// the window calls' own arguments, partition and order expressions) is computed by the
// aggregation as a hidden column, and the window slots and the final projection read those
// columns: SELECT g, sum(sum(x)) OVER () ... GROUP BY g aggregates g and sum(x) per group, then
// sums the second column over all groups.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "query_internal.h"
#include "zoq-engine/sql/aggregates/analysis.h"

namespace zoq_engine::sql::select {

namespace {

class Lifter {
 public:
  Lifter(const aggregates::AggregateEngine& engine, const std::set<std::string, std::less<>>& window_columns,
         const std::vector<std::string>& labels, std::vector<pm::ProjectionPlan>& grouped)
      : engine_(engine), window_columns_(window_columns), labels_(labels), grouped_(grouped) {}

  // The expression with each maximal part that reads no window column replaced by a column the
  // aggregation computes; `name` names that column when the whole expression is such a part.
  SQLResult<ScalarExpr> lift(const ScalarExpr& e, std::optional<std::string> name = std::nullopt) {
    if (!reads_window(e)) {
      // Constants and a bare `*` (count(*) OVER ()) are the same above the aggregation.
      if (std::holds_alternative<ScalarExpr::Star>(e.node) || !needs_grouping(e)) return ScalarExpr(e);
      std::string column = name ? *name : hidden_name(e);
      grouped_.push_back(pm::ProjectionPlan{ScalarExpr(e), column});
      return ScalarExpr(ScalarExpr::Column{column});
    }
    if (aggregates::analysis::is_aggregate(engine_, e)) {
      return std::unexpected(
          SQLError::routine("42803", "aggregate function calls cannot contain window function calls"));
    }
    auto one = [&](const ScalarExpr& c) { return lift(c); };
    auto list = [&](const std::vector<ScalarExpr>& items) -> SQLResult<std::vector<ScalarExpr>> {
      std::vector<ScalarExpr> out;
      for (const auto& c : items) {
        auto l = lift(c);
        if (!l) return std::unexpected(std::move(l.error()));
        out.push_back(std::move(*l));
      }
      return out;
    };
    auto boxed = [&](const auto& box) -> SQLResult<zoq_sql::ast::Box<ScalarExpr>> {
      auto l = one(*box);
      if (!l) return std::unexpected(std::move(l.error()));
      return zoq_sql::ast::Box<ScalarExpr>(std::move(*l));
    };
    return std::visit(
        [&](const auto& n) -> SQLResult<ScalarExpr> {
          using N = std::decay_t<decltype(n)>;
          N out = N(n);
          if constexpr (std::is_same_v<N, ScalarExpr::Func>) {
            auto args = list(n.args);
            if (!args) return std::unexpected(std::move(args.error()));
            out.args = std::move(*args);
            for (auto& o : out.order_by) {
              auto l = one(o.expr);
              if (!l) return std::unexpected(std::move(l.error()));
              o.expr = std::move(*l);
            }
            if (n.filter) {
              auto f = boxed(*n.filter);
              if (!f) return std::unexpected(std::move(f.error()));
              out.filter = std::move(*f);
            }
          } else if constexpr (std::is_same_v<N, ScalarExpr::Array>) {
            auto l = list(n.elements);
            if (!l) return std::unexpected(std::move(l.error()));
            out.elements = std::move(*l);
          } else if constexpr (std::is_same_v<N, ScalarExpr::And> || std::is_same_v<N, ScalarExpr::Or>) {
            auto l = list(n.operands);
            if (!l) return std::unexpected(std::move(l.error()));
            out.operands = std::move(*l);
          } else if constexpr (std::is_same_v<N, ScalarExpr::Binary>) {
            auto l = boxed(n.lhs);
            if (!l) return std::unexpected(std::move(l.error()));
            auto r = boxed(n.rhs);
            if (!r) return std::unexpected(std::move(r.error()));
            out.lhs = std::move(*l);
            out.rhs = std::move(*r);
          } else if constexpr (std::is_same_v<N, ScalarExpr::Not> || std::is_same_v<N, ScalarExpr::IsNull> ||
                               std::is_same_v<N, ScalarExpr::Cast> || std::is_same_v<N, ScalarExpr::InSubquery>) {
            auto l = boxed(n.expr);
            if (!l) return std::unexpected(std::move(l.error()));
            out.expr = std::move(*l);
          } else if constexpr (std::is_same_v<N, ScalarExpr::Between>) {
            auto x = boxed(n.expr);
            if (!x) return std::unexpected(std::move(x.error()));
            auto lo = boxed(n.low);
            if (!lo) return std::unexpected(std::move(lo.error()));
            auto hi = boxed(n.high);
            if (!hi) return std::unexpected(std::move(hi.error()));
            out.expr = std::move(*x);
            out.low = std::move(*lo);
            out.high = std::move(*hi);
          } else if constexpr (std::is_same_v<N, ScalarExpr::InList>) {
            auto x = boxed(n.expr);
            if (!x) return std::unexpected(std::move(x.error()));
            auto l = list(n.list);
            if (!l) return std::unexpected(std::move(l.error()));
            out.expr = std::move(*x);
            out.list = std::move(*l);
          } else if constexpr (std::is_same_v<N, ScalarExpr::Case>) {
            if (n.base) {
              auto b = boxed(*n.base);
              if (!b) return std::unexpected(std::move(b.error()));
              out.base = std::move(*b);
            }
            for (auto& [when, then] : out.when) {
              auto w = one(when);
              if (!w) return std::unexpected(std::move(w.error()));
              auto t = one(then);
              if (!t) return std::unexpected(std::move(t.error()));
              when = std::move(*w);
              then = std::move(*t);
            }
            if (n.else_branch) {
              auto b = boxed(*n.else_branch);
              if (!b) return std::unexpected(std::move(b.error()));
              out.else_branch = std::move(*b);
            }
          }
          return ScalarExpr(std::move(out));
        },
        e.node);
  }

 private:
  // A bare column keeps its own name where that is free, so that an error about it names it.
  std::string hidden_name(const ScalarExpr& e) const {
    const std::string* column = nullptr;
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) column = &c->name;
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) column = &q->column;
    if (column && !taken(*column)) return *column;
    std::string name = fmt::format("__zoq_grouped_{}", grouped_.size());
    for (std::size_t n = 1; taken(name); ++n) name = fmt::format("__zoq_grouped_{}_{}", grouped_.size(), n);
    return name;
  }

  bool taken(std::string_view name) const {
    if (std::find(labels_.begin(), labels_.end(), name) != labels_.end()) return true;
    return std::any_of(grouped_.begin(), grouped_.end(),
                       [&](const pm::ProjectionPlan& p) { return p.alias && *p.alias == name; });
  }

  bool reads_window(const ScalarExpr& e) const {
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) return window_columns_.contains(c->name);
    std::set<std::string, std::less<>> columns;
    zoq_execution::scalar::collect_columns(e, columns);
    for (const auto& c : columns) {
      if (window_columns_.contains(c)) return true;
    }
    return false;
  }

  // Whether the expression's value depends on the group (its rows or its key).
  bool needs_grouping(const ScalarExpr& e) const {
    if (aggregates::analysis::expr_references_columns(e)) return true;
    std::vector<const ScalarExpr*> calls;
    aggregates::analysis::collect_aggregate_exprs(engine_, e, calls);
    return !calls.empty();
  }

  const aggregates::AggregateEngine& engine_;
  const std::set<std::string, std::less<>>& window_columns_;
  const std::vector<std::string>& labels_;
  std::vector<pm::ProjectionPlan>& grouped_;
};

}  // namespace

bool windows_read_aggregates(const aggregates::AggregateEngine& engine, const std::vector<pm::ProjectionPlan>& items) {
  std::vector<std::string> labels(items.size());
  const auto plan = window::planning::prepare_window_plan(items, labels);
  std::vector<const ScalarExpr*> calls;
  for (const auto& slot : plan.slots) {
    for (const auto& a : slot.args) aggregates::analysis::collect_aggregate_exprs(engine, a, calls);
    for (const auto& p : slot.partition_by) aggregates::analysis::collect_aggregate_exprs(engine, p, calls);
    for (const auto& o : slot.order_by) aggregates::analysis::collect_aggregate_exprs(engine, o.expr, calls);
  }
  return !calls.empty();
}

SQLResult<GroupedWindowSplit> split_grouped_windows(const aggregates::AggregateEngine& engine,
                                                    const std::vector<pm::ProjectionPlan>& items,
                                                    const std::vector<std::string>& labels) {
  GroupedWindowSplit out;
  auto plan = window::planning::prepare_window_plan(items, labels);
  std::set<std::string, std::less<>> window_columns;
  for (const auto& slot : plan.slots) window_columns.insert(slot.column_name);
  Lifter lifter(engine, window_columns, labels, out.grouped);
  for (auto& slot : plan.slots) {
    for (auto& a : slot.args) {
      auto l = lifter.lift(a);
      if (!l) return std::unexpected(std::move(l.error()));
      a = std::move(*l);
    }
    for (auto& p : slot.partition_by) {
      auto l = lifter.lift(p);
      if (!l) return std::unexpected(std::move(l.error()));
      p = std::move(*l);
    }
    for (auto& o : slot.order_by) {
      auto l = lifter.lift(o.expr);
      if (!l) return std::unexpected(std::move(l.error()));
      o.expr = std::move(*l);
    }
  }
  // An item without window calls keeps its label as the aggregation's column, so that HAVING
  // can still name it.
  for (std::size_t i = 0; i < plan.projections.size(); ++i) {
    auto l = lifter.lift(plan.projections[i].expr, labels[i]);
    if (!l) return std::unexpected(std::move(l.error()));
    plan.projections[i].expr = std::move(*l);
  }
  out.windows = std::move(plan);
  return out;
}

}  // namespace zoq_engine::sql::select
