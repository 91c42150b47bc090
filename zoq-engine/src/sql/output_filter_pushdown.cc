// Filters written over the output of a query (a CTE, a view or a subquery in FROM, as the
// enclosing block sees it) moved into that query's own WHERE, so that it produces only the rows
// that pass and its own table scans can use their indexes. The enclosing block still applies
// the filter to what it reads; a plan that does not fit every condition is used unchanged.
#include "query_roads.h"

#include <algorithm>

namespace zoq_engine::sql::select {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

struct OutputRewrite {
  const std::string& qualifier;
  const std::vector<std::string>& names;
  const std::vector<pm::ProjectionPlan>& items;
  std::set<std::size_t> read;
  bool ok = true;

  ScalarExpr column(std::string_view name, const ScalarExpr& original) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (same_name(names[i], name)) {
        read.insert(i);
        return items[i].expr;
      }
    }
    ok = false;
    return original;
  }

  ScalarExpr rewrite(const ScalarExpr& e) {
    if (!ok) return e;
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) return column(c->name, e);
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) {
      if (!same_name(q->qualifier, qualifier)) {
        ok = false;
        return e;
      }
      return column(q->column, e);
    }
    if (std::holds_alternative<ScalarExpr::Star>(e.node) || std::holds_alternative<ScalarExpr::WindowCall>(e.node) ||
        std::holds_alternative<ScalarExpr::ScalarSubquery>(e.node) ||
        std::holds_alternative<ScalarExpr::Exists>(e.node) || std::holds_alternative<ScalarExpr::InSubquery>(e.node)) {
      ok = false;
      return e;
    }
    ScalarExpr out = e;
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          auto each = [&](ScalarExpr& child) { child = rewrite(child); };
          if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
            for (auto& a : n.args) each(a);
            for (auto& o : n.order_by) each(o.expr);
            if (n.filter) each(**n.filter);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
            for (auto& a : n.elements) each(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
            each(*n.lhs);
            each(*n.rhs);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                               std::is_same_v<T, ScalarExpr::Cast>) {
            each(*n.expr);
          } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
            for (auto& a : n.operands) each(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
            each(*n.expr);
            each(*n.low);
            each(*n.high);
          } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
            each(*n.expr);
            for (auto& a : n.list) each(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
            if (n.base) each(**n.base);
            for (auto& [w, t] : n.when) {
              each(w);
              each(t);
            }
            if (n.else_branch) each(**n.else_branch);
          }
        },
        out.node);
    return out;
  }
};

bool names_table(const pm::SourcePlan& source, const std::string& name);

}  // namespace

// Whether the plan reads a relation of that name anywhere: FROM items, subqueries, CTEs.
bool plan_reads_relation(const pm::QueryPlan& plan, const std::string& name) {
  for (const auto& cte : plan.ctes) {
    if (plan_reads_relation(*cte.query, name)) return true;
  }
  auto any_of = [&](const pm::SubqueryList& list) {
    return std::ranges::any_of(list, [&](const pm::QueryPlan& p) { return plan_reads_relation(p, name); });
  };
  return std::visit(
      [&](const auto& root) -> bool {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          return (root.block.from && names_table(*root.block.from, name)) || any_of(root.block.subqueries);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
          return plan_reads_relation(*root.left, name) || plan_reads_relation(*root.right, name) ||
                 any_of(root.subqueries);
        } else {
          return any_of(root.subqueries);
        }
      },
      plan.root.node);
}

namespace {

bool names_table(const pm::SourcePlan& source, const std::string& name) {
  return std::visit(
      [&](const auto& s) -> bool {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          return s.name == name;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          return names_table(*s.left, name) || names_table(*s.right, name);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Subquery>) {
          return plan_reads_relation(*s.body, name);
        } else {
          return false;
        }
      },
      source.node);
}

// Whether a subquery among the FROM items reads the relation.
bool subquery_source_reads(const pm::SourcePlan& source, const std::string& name) {
  if (const auto* j = std::get_if<pm::SourcePlan::Join>(&source.node)) {
    return subquery_source_reads(*j->left, name) || subquery_source_reads(*j->right, name);
  }
  if (const auto* s = std::get_if<pm::SourcePlan::Subquery>(&source.node)) return plan_reads_relation(*s->body, name);
  return false;
}

}  // namespace

std::optional<pm::QueryPlan> specialize_query_output_filter(Engine& engine, const pm::QueryPlan& plan,
                                                            const std::string& qualifier, const ScalarExpr& filter,
                                                            const std::optional<std::vector<std::string>>& columns) {
  const auto* root = std::get_if<pm::RelationalPlan::QueryBlock>(&plan.root.node);
  if (!root || expr_contains_subquery(filter) || expr_contains_volatile_function(engine, filter)) return std::nullopt;
  // A query with volatile calls runs whole: fewer rows would mean fewer calls.
  if (auto volatile_calls = query_contains_volatile_function(engine, plan); !volatile_calls || *volatile_calls) {
    return std::nullopt;
  }
  const auto& block = root->block;
  if (block.limit || block.offset || !block.grouping_sets.empty() || !block.distinct_on.empty() ||
      block.compute == pm::ComputePlan::Window) {
    return std::nullopt;
  }
  for (const auto& p : block.projections) {
    if (std::holds_alternative<ScalarExpr::Star>(p.expr.node)) return std::nullopt;
  }
  auto names = projection_labels(block.projections);
  if (columns) {
    for (std::size_t i = 0; i < columns->size() && i < names.size(); ++i) names[i] = (*columns)[i];
  }
  if (names.size() != block.projections.size()) return std::nullopt;
  OutputRewrite rewrite{qualifier, names, block.projections, {}};
  auto rewritten = rewrite.rewrite(filter);
  if (!rewrite.ok) return std::nullopt;
  for (auto i : rewrite.read) {
    const auto& item = block.projections[i].expr;
    if (zoq_execution::scalar::contains_window(item) || expr_contains_subquery(item) ||
        expr_contains_volatile_function(engine, item)) {
      return std::nullopt;
    }
    if (block.compute == pm::ComputePlan::Aggregate &&
        std::ranges::none_of(block.group_by, [&](const ScalarExpr& g) { return g == item; })) {
      return std::nullopt;
    }
  }
  pm::QueryPlan out = plan;
  auto& target = std::get<pm::RelationalPlan::QueryBlock>(out.root.node).block;
  std::vector<ScalarExpr> parts;
  if (target.where) parts.push_back(std::move(*target.where));
  parts.push_back(std::move(rewritten));
  target.where = combine_filters(std::move(parts));
  return out;
}

std::map<std::string, std::pair<std::string, ScalarExpr>> cte_output_filters(Engine& engine,
                                                                            const pm::QueryPlan& plan) {
  std::map<std::string, std::pair<std::string, ScalarExpr>> out;
  const auto* root = std::get_if<pm::RelationalPlan::QueryBlock>(&plan.root.node);
  if (plan.ctes.empty() || !root || !root->block.from || !root->block.where || general_road_only()) return out;
  const auto placement = place_where(engine, root->block);
  for (const auto& cte : plan.ctes) {
    if (cte.recursive) continue;
    // Every reader but the one FROM item must see the CTE whole.
    std::vector<pm::TableRef> tables;
    root->block.from->collect_tables(tables);
    std::optional<std::string> qualifier;
    int references = 0;
    for (const auto& [name, alias] : tables) {
      if (name == cte.name) {
        ++references;
        qualifier = alias.value_or(name);
      }
    }
    if (references != 1) continue;
    if (std::ranges::any_of(plan.ctes, [&](const pm::CtePlan& other) { return plan_reads_relation(*other.query, cte.name); })) {
      continue;
    }
    if (std::ranges::any_of(root->block.subqueries, [&](const pm::QueryPlan& p) { return plan_reads_relation(p, cte.name); })) {
      continue;
    }
    if (subquery_source_reads(*root->block.from, cte.name)) continue;
    auto it = placement.hints.filters.find(*qualifier);
    if (it == placement.hints.filters.end()) continue;
    if (auto f = combine_filters(it->second)) out.emplace(cte.name, std::make_pair(*qualifier, std::move(*f)));
  }
  return out;
}

const pm::QueryPlan& plan_with_item_filters(Engine& engine, const pm::QueryPlan& plan,
                                           const std::optional<std::string>& qualifier, const FromHints* hints,
                                           const std::vector<std::string>& columns,
                                           std::optional<pm::QueryPlan>& holder) {
  if (!qualifier || !hints) return plan;
  auto it = hints->filters.find(*qualifier);
  if (it == hints->filters.end()) return plan;
  auto filter = combine_filters(it->second);
  if (!filter) return plan;
  holder = specialize_query_output_filter(engine, plan, *qualifier, *filter,
                                          columns.empty() ? std::nullopt : std::optional(columns));
  return holder ? *holder : plan;
}

}  // namespace zoq_engine::sql::select
