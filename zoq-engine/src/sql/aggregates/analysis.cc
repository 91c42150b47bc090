#include "zoq-engine/sql/aggregates/analysis.h"

#include <array>
#include <bit>
#include <cstring>

#include "zoq-engine/sql/aggregates/finalize.h"

namespace zoq_engine::sql::aggregates::analysis {

using zoq_core::types::value::ValueKind;
using E = ScalarExpr;

namespace {

constexpr std::array<std::string_view, 22> kBuiltins = {
    "sum",      "avg",       "min",        "max",         "mode",            "count",           "stddev",
    "bool_or",  "var_pop",   "bool_and",   "variance",    "var_samp",        "json_agg",        "array_agg",
    "jsonb_agg", "string_agg", "stddev_pop", "stddev_samp", "percentile_cont", "percentile_disc", "json_object_agg",
    "jsonb_object_agg"};

bool literals_match(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Null: return true;
    case ValueKind::Bool: return a.as_bool() == b.as_bool();
    case ValueKind::Int: return a.as_int() == b.as_int();
    case ValueKind::Str: return a.as_str() == b.as_str();
    case ValueKind::Bytes: return a.as_bytes() == b.as_bytes();
    case ValueKind::Float: return std::bit_cast<std::uint64_t>(a.as_float()) == std::bit_cast<std::uint64_t>(b.as_float());
    case ValueKind::Temporal: return a.as_temporal().cmp(b.as_temporal()) == 0;
    default: return false;
  }
}

bool lists_match(std::span<const E> a, std::span<const E> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!exprs_match(a[i], b[i])) return false;
  return true;
}

}  // namespace

bool is_builtin_aggregate_name(std::string_view name) {
  std::string n = ascii_lower(name);
  for (auto b : kBuiltins)
    if (b == n) return true;
  return false;
}

bool is_aggregate(const AggregateEngine& engine, const ScalarExpr& expr) {
  const auto* f = std::get_if<E::Func>(&expr.node);
  if (!f) return false;
  if (is_builtin_aggregate_name(f->name)) return true;
  return engine.has_registered_aggregate_function(f->name);
}

bool exprs_match(const ScalarExpr& a, const ScalarExpr& b) {
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, E::Star>) {
          return std::holds_alternative<E::Star>(b.node);
        } else if constexpr (std::is_same_v<T, E::Column>) {
          if (const auto* c = std::get_if<E::Column>(&b.node)) return c->name == x.name;
          if (const auto* q = std::get_if<E::QualifiedColumn>(&b.node)) return q->column == x.name;
          return false;
        } else if constexpr (std::is_same_v<T, E::QualifiedColumn>) {
          if (const auto* c = std::get_if<E::Column>(&b.node)) return c->name == x.column;
          if (const auto* q = std::get_if<E::QualifiedColumn>(&b.node))
            return q->qualifier == x.qualifier && q->column == x.column;
          return false;
        } else if constexpr (std::is_same_v<T, E::Literal>) {
          const auto* l = std::get_if<E::Literal>(&b.node);
          return l && literals_match(x.value, l->value);
        } else if constexpr (std::is_same_v<T, E::Param>) {
          const auto* p = std::get_if<E::Param>(&b.node);
          return p && p->number == x.number;
        } else if constexpr (std::is_same_v<T, E::Func>) {
          const auto* f = std::get_if<E::Func>(&b.node);
          if (!f || ascii_lower(f->name) != ascii_lower(x.name) || f->distinct != x.distinct) return false;
          if (!lists_match(x.args, f->args) || x.order_by.size() != f->order_by.size()) return false;
          for (std::size_t i = 0; i < x.order_by.size(); ++i) {
            const auto &o1 = x.order_by[i], &o2 = f->order_by[i];
            if (o1.descending != o2.descending || o1.nulls != o2.nulls || !exprs_match(o1.expr, o2.expr)) return false;
          }
          if (x.filter.has_value() != f->filter.has_value()) return false;
          return !x.filter || exprs_match(**x.filter, **f->filter);
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          const auto* o = std::get_if<E::Binary>(&b.node);
          return o && o->op == x.op && exprs_match(*x.lhs, *o->lhs) && exprs_match(*x.rhs, *o->rhs);
        } else if constexpr (std::is_same_v<T, E::Not>) {
          const auto* o = std::get_if<E::Not>(&b.node);
          return o && exprs_match(*x.expr, *o->expr);
        } else if constexpr (std::is_same_v<T, E::And>) {
          const auto* o = std::get_if<E::And>(&b.node);
          return o && lists_match(x.operands, o->operands);
        } else if constexpr (std::is_same_v<T, E::Or>) {
          const auto* o = std::get_if<E::Or>(&b.node);
          return o && lists_match(x.operands, o->operands);
        } else if constexpr (std::is_same_v<T, E::Cast>) {
          const auto* o = std::get_if<E::Cast>(&b.node);
          return o && o->ty == x.ty && exprs_match(*x.expr, *o->expr);
        } else {
          return false;
        }
      },
      a.node);
}

namespace {

// Calls `f` on each child in the traversal order of aggregate collection.
template <class F>
void for_each_child(const ScalarExpr& expr, F&& f) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, E::Func>) {
          for (const auto& a : x.args) f(a);
          if (x.filter) f(**x.filter);
        } else if constexpr (std::is_same_v<T, E::Array>) {
          for (const auto& a : x.elements) f(a);
        } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
          for (const auto& a : x.operands) f(a);
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          f(*x.lhs);
          f(*x.rhs);
        } else if constexpr (std::is_same_v<T, E::Not> || std::is_same_v<T, E::IsNull> ||
                             std::is_same_v<T, E::InSubquery> || std::is_same_v<T, E::Cast>) {
          f(*x.expr);
        } else if constexpr (std::is_same_v<T, E::Between>) {
          f(*x.expr);
          f(*x.low);
          f(*x.high);
        } else if constexpr (std::is_same_v<T, E::InList>) {
          f(*x.expr);
          for (const auto& a : x.list) f(a);
        } else if constexpr (std::is_same_v<T, E::Case>) {
          if (x.base) f(**x.base);
          for (const auto& [c, r] : x.when) {
            f(c);
            f(r);
          }
          if (x.else_branch) f(**x.else_branch);
        }
      },
      expr.node);
}

}  // namespace

void collect_aggregate_exprs(const AggregateEngine& engine, const ScalarExpr& expr, std::vector<const ScalarExpr*>& out) {
  if (is_aggregate(engine, expr)) {
    out.push_back(&expr);
    return;
  }
  for_each_child(expr, [&](const ScalarExpr& c) { collect_aggregate_exprs(engine, c, out); });
}

std::vector<const ScalarExpr*> block_aggregate_calls(const AggregateEngine& engine, const QueryBlockPlan& plan) {
  std::vector<const ScalarExpr*> out;
  for (const auto& p : plan.projections) collect_aggregate_exprs(engine, p.expr, out);
  return out;
}

bool expr_references_columns(const ScalarExpr& expr) {
  const auto& n = expr.node;
  if (std::holds_alternative<E::Star>(n) || std::holds_alternative<E::Column>(n) ||
      std::holds_alternative<E::QualifiedColumn>(n) || std::holds_alternative<E::ScalarSubquery>(n) ||
      std::holds_alternative<E::Exists>(n))
    return true;
  if (const auto* w = std::get_if<E::WindowCall>(&n)) {
    for (const auto& a : w->args)
      if (expr_references_columns(a)) return true;
    return false;
  }
  bool found = false;
  for_each_child(expr, [&](const ScalarExpr& c) {
    if (!found && expr_references_columns(c)) found = true;
  });
  return found;
}

RowMap group_context_row(const QueryBlockPlan& plan, std::span<const Value> key) {
  RowMap row;
  std::size_t n = std::min(plan.group_by.size(), key.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& g = plan.group_by[i].node;
    if (const auto* c = std::get_if<E::Column>(&g)) {
      row.insert_or_assign(c->name, key[i]);
    } else if (const auto* q = std::get_if<E::QualifiedColumn>(&g)) {
      row.insert_or_assign(q->key.empty() ? q->qualifier + "." + q->column : q->key, key[i]);
      row.insert_or_assign(q->column, key[i]);
    }
  }
  return row;
}

namespace resolve_having {

namespace {

// Rebuilds `expr`, replacing each aggregate it reaches by `replace` and rewriting the filter
// of non-aggregate calls only when `walk_filters` is set.
template <class Replace>
SQLResult<ScalarExpr> rebuild(const AggregateEngine& engine, const ScalarExpr& expr, bool walk_filters,
                              Replace& replace) {
  if (is_aggregate(engine, expr)) return replace(expr);
  auto sub = [&](const ScalarExpr& c) { return rebuild(engine, c, walk_filters, replace); };
  auto sub_list = [&](const std::vector<E>& items) -> SQLResult<std::vector<E>> {
    std::vector<E> out;
    out.reserve(items.size());
    for (const auto& i : items) {
      auto r = sub(i);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  };
  auto box = [&](const zoq_sql::ast::Box<E>& b) -> SQLResult<zoq_sql::ast::Box<E>> {
    auto r = sub(*b);
    if (!r) return std::unexpected(r.error());
    return zoq_sql::ast::Box<E>(std::move(*r));
  };
  return std::visit(
      [&](const auto& x) -> SQLResult<ScalarExpr> {
        using T = std::decay_t<decltype(x)>;
        T out = x;
        if constexpr (std::is_same_v<T, E::Func>) {
          auto args = sub_list(x.args);
          if (!args) return std::unexpected(args.error());
          out.args = std::move(*args);
          if (walk_filters && x.filter) {
            auto f = box(*x.filter);
            if (!f) return std::unexpected(f.error());
            out.filter = std::move(*f);
          }
        } else if constexpr (std::is_same_v<T, E::Array>) {
          auto items = sub_list(x.elements);
          if (!items) return std::unexpected(items.error());
          out.elements = std::move(*items);
        } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
          auto items = sub_list(x.operands);
          if (!items) return std::unexpected(items.error());
          out.operands = std::move(*items);
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          auto l = box(x.lhs);
          if (!l) return std::unexpected(l.error());
          auto r = box(x.rhs);
          if (!r) return std::unexpected(r.error());
          out.lhs = std::move(*l);
          out.rhs = std::move(*r);
        } else if constexpr (std::is_same_v<T, E::Not> || std::is_same_v<T, E::IsNull> ||
                             std::is_same_v<T, E::InSubquery> || std::is_same_v<T, E::Cast>) {
          auto e = box(x.expr);
          if (!e) return std::unexpected(e.error());
          out.expr = std::move(*e);
        } else if constexpr (std::is_same_v<T, E::Between>) {
          auto e = box(x.expr);
          if (!e) return std::unexpected(e.error());
          auto lo = box(x.low);
          if (!lo) return std::unexpected(lo.error());
          auto hi = box(x.high);
          if (!hi) return std::unexpected(hi.error());
          out.expr = std::move(*e);
          out.low = std::move(*lo);
          out.high = std::move(*hi);
        } else if constexpr (std::is_same_v<T, E::InList>) {
          auto e = box(x.expr);
          if (!e) return std::unexpected(e.error());
          auto items = sub_list(x.list);
          if (!items) return std::unexpected(items.error());
          out.expr = std::move(*e);
          out.list = std::move(*items);
        } else if constexpr (std::is_same_v<T, E::Case>) {
          if (x.base) {
            auto b = box(*x.base);
            if (!b) return std::unexpected(b.error());
            out.base = std::move(*b);
          }
          for (std::size_t i = 0; i < x.when.size(); ++i) {
            auto c = sub(x.when[i].first);
            if (!c) return std::unexpected(c.error());
            auto r = sub(x.when[i].second);
            if (!r) return std::unexpected(r.error());
            out.when[i] = {std::move(*c), std::move(*r)};
          }
          if (x.else_branch) {
            auto e = box(*x.else_branch);
            if (!e) return std::unexpected(e.error());
            out.else_branch = std::move(*e);
          }
        }
        return ScalarExpr(std::move(out));
      },
      expr.node);
}

}  // namespace

SQLResult<ScalarExpr> walk(const AggregateEngine& engine, const ScalarExpr& expr, const QueryBlockPlan& plan,
                           std::span<const accumulator::AggregateAccumulator> accumulators, std::size_t count) {
  auto replace = [&](const ScalarExpr& agg) -> SQLResult<ScalarExpr> {
    auto calls = block_aggregate_calls(engine, plan);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!exprs_match(*calls[i], agg)) continue;
      const auto* f = std::get_if<E::Func>(&calls[i]->node);
      if (!f) return std::unexpected(SQLError::internal("aggregate classifier returned a non-function expression"));
      if (i >= count || i >= accumulators.size())
        return std::unexpected(SQLError::internal("HAVING aggregate accumulator missing"));
      auto v = finalize::aggregate_value_with_args(f->name, accumulators[i], f->args);
      if (!v) return std::unexpected(v.error());
      return ScalarExpr(E::Literal{std::move(*v)});
    }
    return std::unexpected(SQLError::unsupported("HAVING references an aggregate that is not in the SELECT list"));
  };
  return rebuild(engine, expr, false, replace);
}

}  // namespace resolve_having

// Shared with the rewriting module.
SQLResult<ScalarExpr> rebuild_replacing_aggregates(
    const AggregateEngine& engine, const ScalarExpr& expr,
    const std::function<SQLResult<ScalarExpr>(const ScalarExpr&)>& replace) {
  auto r = replace;
  return resolve_having::rebuild(engine, expr, true, r);
}

}  // namespace zoq_engine::sql::aggregates::analysis
