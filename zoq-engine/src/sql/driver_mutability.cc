// Whether a statement may change the engine (which decides between a read-only and a
// read-write implicit transaction) and whether it calls a volatile function (which keeps the
// optimiser from reordering its predicates and joins). Views are looked through, each at most
// once along one path, so a view that reaches itself does not make the analysis loop.
#include <set>

#include "query_internal.h"
#include "zoq-engine/sql/plan_handles.h"
#include "zoq-sql/registry/function_registry.h"

namespace zoq_engine::sql {

namespace pm = zoq_planner::unified_plan::model;
using zoq_execution::scalar::ScalarExpr;
using zoq_sql::ast::FunctionVolatility;

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The lower-cased name without a leading "pg_catalog." (or "ag_catalog." for the graph
// functions).
std::string dispatch_name(std::string_view name) {
  auto n = lower_ascii(name);
  if (n.starts_with("pg_catalog.")) return n.substr(11);
  if (n.starts_with("ag_catalog.")) {
    auto rest = n.substr(11);
    if (rest == "cypher" || rest == "create_graph" || rest == "drop_graph") return rest;
  }
  return n;
}

const std::set<std::string, std::less<>>& mutating_builtins() {
  static const std::set<std::string, std::less<>> names = {
      "cypher", "random", "setval", "nextval", "setseed", "fts_match", "graph_drop", "drop_graph", "deep_learn",
      "graph_create", "create_graph", "drop_analyzer", "bayesian_match", "create_analyzer", "multi_field_match",
      "set_table_analyzer", "bayesian_match_with_prior"};
  return names;
}

const std::set<std::string, std::less<>>& volatile_builtins() {
  static const std::set<std::string, std::less<>> names = {
      "now", "random", "setval", "cypher", "setseed", "nextval", "currval", "localtime", "timeofday", "fts_match",
      "graph_drop", "drop_graph", "deep_learn", "array_sample", "current_date", "current_time", "graph_create",
      "create_graph", "drop_analyzer", "localtimestamp", "bayesian_match", "clock_timestamp", "gen_random_uuid",
      "create_analyzer", "current_timestamp", "multi_field_match", "set_table_analyzer", "statement_timestamp",
      "transaction_timestamp", "bayesian_match_with_prior"};
  return names;
}

const std::set<std::string, std::less<>>& stable_builtins() {
  static const std::set<std::string, std::less<>> names = {
      "current_user", "session_user", "current_schema", "current_schemas", "current_catalog", "current_database",
      "list_analyzers", "fts_index_stats"};
  return names;
}

using ViewGuard = std::set<std::string>;

// Walks every expression node of an expression, children included, without entering subqueries.
template <class F>
bool any_node(const ScalarExpr& e, F&& pred) {
  if (pred(e)) return true;
  bool found = false;
  auto visit = [&](const ScalarExpr& child) {
    if (!found) found = any_node(child, pred);
  };
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
          for (const auto& a : n.args) visit(a);
          for (const auto& o : n.order_by) visit(o.expr);
          if (n.filter) visit(**n.filter);
        } else if constexpr (std::is_same_v<T, ScalarExpr::WindowCall>) {
          for (const auto& a : n.args) visit(a);
          for (const auto& p : n.spec.partition_by) visit(p);
          for (const auto& o : n.spec.order_by) visit(o.expr);
          if (n.spec.frame) {
            for (const auto* b : {&n.spec.frame->start, &n.spec.frame->end}) {
              if (const auto* p = std::get_if<zoq_execution::scalar::ScalarFrameBound::Preceding>(&b->node)) visit(*p->offset);
              if (const auto* f = std::get_if<zoq_execution::scalar::ScalarFrameBound::Following>(&b->node)) visit(*f->offset);
            }
          }
        } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
          for (const auto& a : n.elements) visit(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          visit(*n.lhs);
          visit(*n.rhs);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                             std::is_same_v<T, ScalarExpr::Cast>) {
          visit(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
          for (const auto& a : n.operands) visit(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
          visit(*n.expr);
          visit(*n.low);
          visit(*n.high);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
          visit(*n.expr);
          for (const auto& a : n.list) visit(a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InSubquery>) {
          visit(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
          if (n.base) visit(**n.base);
          for (const auto& [w, t] : n.when) {
            visit(w);
            visit(t);
          }
          if (n.else_branch) visit(**n.else_branch);
        }
      },
      e.node);
  return found;
}

SQLResult<bool> query_volatile(Engine& engine, const pm::QueryPlan& plan, ViewGuard& guard);

SQLResult<bool> source_volatile(Engine& engine, const pm::SourcePlan& source, ViewGuard& guard) {
  return std::visit(
      [&](const auto& s) -> SQLResult<bool> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          auto key = lower_ascii(s.name);
          if (guard.contains(key)) return false;
          guard.insert(key);
          auto view = engine.view(s.name);
          SQLResult<bool> answer = false;
          if (!view) {
            answer = std::unexpected(std::move(view.error()));
          } else if (*view) {
            if (const auto* plan = query_plan_of(view->value().get())) answer = query_volatile(engine, *plan, guard);
          }
          guard.erase(key);
          return answer;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          if (s.on && expr_contains_volatile_function(engine, *s.on)) return true;
          auto l = source_volatile(engine, *s.left, guard);
          if (!l || *l) return l;
          return source_volatile(engine, *s.right, guard);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Values>) {
          for (const auto& row : s.rows) {
            for (const auto& e : row) {
              if (expr_contains_volatile_function(engine, e)) return true;
            }
          }
          return false;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Function>) {
          if (function_volatility(engine, s.name, s.args.size()) == FunctionVolatility::Volatile) return true;
          for (const auto& a : s.args) {
            if (expr_contains_volatile_function(engine, a)) return true;
          }
          return false;
        } else {
          return query_volatile(engine, *s.body, guard);
        }
      },
      source.node);
}

SQLResult<bool> subqueries_volatile(Engine& engine, const pm::SubqueryList& list, ViewGuard& guard) {
  for (const auto& q : list) {
    auto v = query_volatile(engine, q, guard);
    if (!v || *v) return v;
  }
  return false;
}

SQLResult<bool> query_volatile(Engine& engine, const pm::QueryPlan& plan, ViewGuard& guard) {
  for (const auto& cte : plan.ctes) {
    auto v = query_volatile(engine, *cte.query, guard);
    if (!v || *v) return v;
  }
  auto any = [&](const auto& exprs) {
    for (const auto* e : exprs) {
      if (e && expr_contains_volatile_function(engine, *e)) return true;
    }
    return false;
  };
  return std::visit(
      [&](const auto& root) -> SQLResult<bool> {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          const auto& b = root.block;
          std::vector<const ScalarExpr*> exprs;
          for (const auto& p : b.projections) exprs.push_back(&p.expr);
          if (b.where) exprs.push_back(&*b.where);
          for (const auto& g : b.group_by) exprs.push_back(&g);
          for (const auto& set : b.grouping_sets) {
            for (const auto& g : set) exprs.push_back(&g);
          }
          for (const auto& d : b.distinct_on) exprs.push_back(&d);
          if (b.having) exprs.push_back(&*b.having);
          for (const auto& o : b.order_by) exprs.push_back(&o.expr);
          if (b.limit) exprs.push_back(&*b.limit);
          if (b.offset) exprs.push_back(&*b.offset);
          if (any(exprs)) return true;
          auto v = subqueries_volatile(engine, b.subqueries, guard);
          if (!v || *v || !b.from) return v;
          return source_volatile(engine, *b.from, guard);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::Values>) {
          for (const auto& row : root.rows) {
            for (const auto& e : row) {
              if (expr_contains_volatile_function(engine, e)) return true;
            }
          }
          return subqueries_volatile(engine, root.subqueries, guard);
        } else {
          auto l = query_volatile(engine, *root.left, guard);
          if (!l || *l) return l;
          auto r = query_volatile(engine, *root.right, guard);
          if (!r || *r) return r;
          std::vector<const ScalarExpr*> exprs;
          for (const auto& o : root.order_by) exprs.push_back(&o.expr);
          if (root.limit) exprs.push_back(&*root.limit);
          if (root.offset) exprs.push_back(&*root.offset);
          if (any(exprs)) return true;
          return subqueries_volatile(engine, root.subqueries, guard);
        }
      },
      plan.root.node);
}

SQLResult<bool> query_sources_mutate(Engine& engine, const pm::QueryPlan& plan, ViewGuard& guard);

SQLResult<bool> source_mutates(Engine& engine, const pm::SourcePlan& source, ViewGuard& guard);

// Sources first, then every function call of the plan.
SQLResult<bool> query_mutates(Engine& engine, const pm::QueryPlan& plan, ViewGuard& guard) {
  auto sources = query_sources_mutate(engine, plan, guard);
  if (!sources || *sources) return sources;
  pm::QueryPlan copy = plan;
  bool found = false;
  copy.rewrite_scalar_expressions([&](ScalarExpr& e) {
    if (found) return;
    if (const auto* f = std::get_if<ScalarExpr::Func>(&e.node)) found = function_may_mutate_engine(engine, f->name);
  });
  return found;
}

SQLResult<bool> source_mutates(Engine& engine, const pm::SourcePlan& source, ViewGuard& guard) {
  return std::visit(
      [&](const auto& s) -> SQLResult<bool> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          auto key = lower_ascii(s.name);
          if (guard.contains(key)) return false;
          guard.insert(key);
          auto view = engine.view(s.name);
          SQLResult<bool> answer = false;
          if (!view) {
            answer = std::unexpected(std::move(view.error()));
          } else if (*view) {
            if (const auto* plan = query_plan_of(view->value().get())) answer = query_mutates(engine, *plan, guard);
          }
          guard.erase(key);
          return answer;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          auto l = source_mutates(engine, *s.left, guard);
          if (!l || *l) return l;
          return source_mutates(engine, *s.right, guard);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Values>) {
          return false;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Function>) {
          return function_may_mutate_engine(engine, s.name);
        } else {
          return query_sources_mutate(engine, *s.body, guard);
        }
      },
      source.node);
}

SQLResult<bool> subqueries_mutate(Engine& engine, const pm::SubqueryList& list, ViewGuard& guard) {
  for (const auto& q : list) {
    auto v = query_sources_mutate(engine, q, guard);
    if (!v || *v) return v;
  }
  return false;
}

SQLResult<bool> query_sources_mutate(Engine& engine, const pm::QueryPlan& plan, ViewGuard& guard) {
  for (const auto& cte : plan.ctes) {
    auto v = query_sources_mutate(engine, *cte.query, guard);
    if (!v || *v) return v;
  }
  return std::visit(
      [&](const auto& root) -> SQLResult<bool> {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          if (root.block.from) {
            auto v = source_mutates(engine, *root.block.from, guard);
            if (!v || *v) return v;
          }
          return subqueries_mutate(engine, root.block.subqueries, guard);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::Values>) {
          return subqueries_mutate(engine, root.subqueries, guard);
        } else {
          auto l = query_sources_mutate(engine, *root.left, guard);
          if (!l || *l) return l;
          auto r = query_sources_mutate(engine, *root.right, guard);
          if (!r || *r) return r;
          return subqueries_mutate(engine, root.subqueries, guard);
        }
      },
      plan.root.node);
}

}  // namespace

FunctionVolatility function_volatility(Engine& engine, std::string_view name, std::size_t arity) {
  const auto n = dispatch_name(name);
  if (volatile_builtins().contains(n) || (n == "age" && arity == 1)) return FunctionVolatility::Volatile;
  const auto host = engine.registered_runtime_function_options(n);
  std::optional<FunctionVolatility> highest;
  for (const auto* o : {&host.scalar, &host.aggregate, &host.table}) {
    if (*o && (!highest || static_cast<int>((*o)->volatility) > static_cast<int>(*highest))) highest = (*o)->volatility;
  }
  if (highest) return *highest;
  if (auto user = engine.lookup_sql_functions(n); user && !user->empty()) {
    auto out = FunctionVolatility::Immutable;
    for (const auto& f : *user) {
      if (static_cast<int>(f->definition.volatility) > static_cast<int>(out)) out = f->definition.volatility;
    }
    return out;
  }
  if (zoq_sql::registry::is_registered(n) || stable_builtins().contains(n)) return FunctionVolatility::Stable;
  return FunctionVolatility::Immutable;
}

bool function_may_mutate_engine(Engine& engine, std::string_view name) {
  const auto n = dispatch_name(name);
  if (mutating_builtins().contains(n)) return true;
  const auto host = engine.registered_runtime_function_options(n);
  for (const auto* o : {&host.scalar, &host.aggregate, &host.table}) {
    if (*o && (*o)->may_mutate_engine) return true;
  }
  auto user = engine.lookup_sql_functions(n);
  return user && !user->empty();
}

bool expr_contains_volatile_function(Engine& engine, const ScalarExpr& expr) {
  return any_node(expr, [&](const ScalarExpr& e) {
    if (const auto* f = std::get_if<ScalarExpr::Func>(&e.node)) {
      return function_volatility(engine, f->name, f->args.size()) == FunctionVolatility::Volatile;
    }
    if (const auto* w = std::get_if<ScalarExpr::WindowCall>(&e.node)) {
      return function_volatility(engine, w->name, w->args.size()) == FunctionVolatility::Volatile;
    }
    return std::holds_alternative<ScalarExpr::ScalarSubquery>(e.node) ||
           std::holds_alternative<ScalarExpr::Exists>(e.node) || std::holds_alternative<ScalarExpr::InSubquery>(e.node);
  });
}

SQLResult<bool> query_contains_volatile_function(Engine& engine, const pm::QueryPlan& plan) {
  ViewGuard guard;
  return query_volatile(engine, plan, guard);
}

bool unified_plan_contains_volatile_function(Engine& engine, const pm::UnifiedPlan& plan) {
  pm::UnifiedPlan copy = plan;
  bool found = false;
  copy.rewrite_scalar_expressions([&](ScalarExpr& e) {
    if (found) return;
    if (const auto* f = std::get_if<ScalarExpr::Func>(&e.node)) {
      found = function_volatility(engine, f->name, f->args.size()) == FunctionVolatility::Volatile;
    } else if (const auto* w = std::get_if<ScalarExpr::WindowCall>(&e.node)) {
      found = function_volatility(engine, w->name, w->args.size()) == FunctionVolatility::Volatile;
    }
  });
  return found;
}

SQLResult<bool> query_may_mutate_engine(Engine& engine, const pm::QueryPlan& plan) {
  ViewGuard guard;
  return query_mutates(engine, plan, guard);
}

}  // namespace zoq_engine::sql
