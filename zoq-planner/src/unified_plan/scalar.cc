#include "zoq-planner/unified_plan/scalar.h"

#include <array>
#include <optional>

namespace zoq_planner::unified_plan::scalar {

namespace ast = zoq_sql::ast;
using ast::expressions::Expr;
using ast::expressions::OrderBy;
using zoq_execution::scalar::ScalarOrder;
using zoq_sql::ast::Box;
using zoq_execution::scalar::ScalarWindowFrame;
using zoq_execution::scalar::ScalarWindowSpec;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_folded(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (fold(name[i]) != lower[i]) return false;
  }
  return true;
}

class Lowering {
 public:
  Lowering(const AggregateClassifier& classifier, SubqueryList& subqueries)
      : classifier_(classifier), subqueries_(subqueries) {}

  ScalarExpr lower(Expr&& e) {
    using E = Expr;
    using S = ScalarExpr;
    return std::visit(
        Overload{
            [](E::Star&) -> S { return S::Star{}; },
            [](E::Column& c) -> S { return S::Column{std::move(c.name)}; },
            [](E::QualifiedColumn& c) -> S {
              return S::QualifiedColumn{std::move(c.qualifier), std::move(c.column), std::move(c.key)};
            },
            [](E::Literal& l) -> S { return S::Literal{std::move(l.value)}; },
            [](E::Param& p) -> S { return S::Param{p.number}; },
            [&](E::Func& f) -> S {
              S::Func out;
              out.name = std::move(f.name);
              out.distinct = f.distinct;
              out.args = lower_list(std::move(f.args));
              out.order_by = lower_orders(std::move(f.order_by));
              if (f.filter) out.filter = Box<S>(lower(std::move(**f.filter)));
              return out;
            },
            [&](E::Array& a) -> S { return S::Array{lower_list(std::move(a.elements))}; },
            [&](E::Binary& b) -> S {
              S lhs = lower(std::move(*b.lhs));
              S rhs = lower(std::move(*b.rhs));
              return S::Binary{b.op, std::move(lhs), std::move(rhs)};
            },
            [&](E::Not& n) -> S { return S::Not{lower(std::move(*n.expr))}; },
            [&](E::And& a) -> S { return S::And{lower_list(std::move(a.operands))}; },
            [&](E::Or& o) -> S { return S::Or{lower_list(std::move(o.operands))}; },
            [&](E::IsNull& n) -> S { return S::IsNull{lower(std::move(*n.expr)), n.negated}; },
            [&](E::Between& b) -> S {
              S expr = lower(std::move(*b.expr));
              S low = lower(std::move(*b.low));
              S high = lower(std::move(*b.high));
              return S::Between{std::move(expr), std::move(low), std::move(high)};
            },
            [&](E::InList& in) -> S {
              S expr = lower(std::move(*in.expr));
              return S::InList{std::move(expr), lower_list(std::move(in.list)), in.negated};
            },
            [&](E::WindowCall& w) -> S {
              S::WindowCall out;
              out.name = std::move(w.name);
              out.args = lower_list(std::move(w.args));
              out.spec.partition_by = lower_list(std::move(w.spec.partition_by));
              out.spec.order_by = lower_orders(std::move(w.spec.order_by));
              if (w.spec.frame) {
                ScalarWindowFrame frame;
                frame.mode = w.spec.frame->mode;
                frame.start = lower_bound(std::move(w.spec.frame->start));
                frame.end = lower_bound(std::move(w.spec.frame->end));
                out.spec.frame = std::move(frame);
              }
              return out;
            },
            [&](E::Case& c) -> S {
              S::Case out;
              if (c.base) out.base = Box<S>(lower(std::move(**c.base)));
              for (auto& [cond, result] : c.when) {
                S lc = lower(std::move(cond));
                S lr = lower(std::move(result));
                out.when.emplace_back(std::move(lc), std::move(lr));
              }
              if (c.else_branch) out.else_branch = Box<S>(lower(std::move(**c.else_branch)));
              return out;
            },
            [&](E::Cast& c) -> S { return S::Cast{lower(std::move(*c.expr)), std::move(c.ty)}; },
            [&](E::ScalarSubquery& q) -> S { return S::ScalarSubquery{append(std::move(*q.query))}; },
            [&](E::Exists& x) -> S { return S::Exists{append(std::move(*x.body)), x.negated}; },
            [&](E::InSubquery& in) -> S {
              S expr = lower(std::move(*in.expr));
              const std::uint64_t index = append(std::move(*in.body));
              return S::InSubquery{std::move(expr), index, in.negated};
            },
        },
        e.node);
  }

  ScalarFrameBound lower_bound(ast::expressions::FrameBound&& b) {
    using B = ast::expressions::FrameBound;
    using SB = ScalarFrameBound;
    return std::visit(Overload{
                          [](B::UnboundedPreceding&) -> SB { return SB::UnboundedPreceding{}; },
                          [](B::UnboundedFollowing&) -> SB { return SB::UnboundedFollowing{}; },
                          [](B::CurrentRow&) -> SB { return SB::CurrentRow{}; },
                          [&](B::Preceding& p) -> SB { return SB::Preceding{lower(std::move(*p.offset))}; },
                          [&](B::Following& p) -> SB { return SB::Following{lower(std::move(*p.offset))}; },
                      },
                      b.node);
  }

 private:
  std::vector<ScalarExpr> lower_list(std::vector<Expr>&& list) {
    std::vector<ScalarExpr> out;
    out.reserve(list.size());
    for (auto& e : list) out.push_back(lower(std::move(e)));
    return out;
  }

  std::vector<ScalarOrder> lower_orders(std::vector<OrderBy>&& list) {
    std::vector<ScalarOrder> out;
    out.reserve(list.size());
    for (auto& o : list) out.push_back(ScalarOrder{lower(std::move(o.expr)), o.descending, o.nulls});
    return out;
  }

  // The index is the list's length before the append; the nested query keeps its own lists.
  std::uint64_t append(ast::SelectStmt&& select) {
    model::QueryPlan plan = model::QueryPlan::lower_with(std::move(select), classifier_);
    const std::uint64_t index = subqueries_.size();
    subqueries_.push_back(std::move(plan));
    return index;
  }

  const AggregateClassifier& classifier_;
  SubqueryList& subqueries_;
};

}  // namespace

ScalarExpr lower_scalar_expression(Expr expr, const AggregateClassifier& classifier, SubqueryList& subqueries) {
  return Lowering(classifier, subqueries).lower(std::move(expr));
}

ScalarFrameBound lower_scalar_frame_bound(ast::expressions::FrameBound bound, const AggregateClassifier& classifier,
                                          SubqueryList& subqueries) {
  return Lowering(classifier, subqueries).lower_bound(std::move(bound));
}

bool is_builtin_aggregate(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kNames = {
      "sum",       "avg",        "min",       "max",       "count",          "mode",
      "stddev",    "stddev_pop", "stddev_samp", "variance", "var_pop",       "var_samp",
      "bool_and",  "bool_or",    "array_agg", "string_agg", "json_agg",      "jsonb_agg",
      "json_object_agg", "jsonb_object_agg", "percentile_cont", "percentile_disc"};
  for (std::string_view n : kNames) {
    if (equals_folded(name, n)) return true;
  }
  return false;
}

}  // namespace zoq_planner::unified_plan::scalar
