// The correlation analysis walks a subquery plan level by level, keeping a stack of what each
// level's FROM clause makes visible, and tests every column reference against that stack. It
// never runs anything; only table names are looked up in the catalog.
#include "correlation.h"

#include <fmt/format.h>

#include "query_internal.h"
#include "zoq-engine/sql/plan_handles.h"

namespace zoq_engine::sql::correlation {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

template <class Set>
bool contains_name(const Set& names, std::string_view name) {
  for (const auto& n : names) {
    if (same_name(n, name)) return true;
  }
  return false;
}

const RelationColumns* find_cte(const CteColumns& ctes, std::string_view name) {
  for (const auto& [n, columns] : ctes) {
    if (same_name(n, name)) return &columns;
  }
  return nullptr;
}

// Pushes a scope for the life of one level, popped on every way out.
class ScopeLevel {
 public:
  ScopeLevel(Scopes& scopes, QueryScope scope) : scopes_(scopes) { scopes_.push_back(std::move(scope)); }
  ~ScopeLevel() { scopes_.pop_back(); }
  ScopeLevel(const ScopeLevel&) = delete;
  ScopeLevel& operator=(const ScopeLevel&) = delete;

 private:
  Scopes& scopes_;
};

RelationColumns numbered_columns(std::size_t width) {
  RelationColumns out;
  for (std::size_t i = 1; i <= width; ++i) out.names.insert(fmt::format("column{}", i));
  return out;
}

RelationColumns table_columns(Engine& engine, const std::string& name, const CteColumns& plan_ctes,
                              const CteColumns& visible_ctes, SQLResult<void>& error) {
  if (const auto* cte = find_cte(plan_ctes, name)) return *cte;
  if (const auto* cte = find_cte(visible_ctes, name)) return *cte;
  if (auto columns = engine.try_table_columns(name)) {
    return RelationColumns{std::set<std::string>(columns->begin(), columns->end()), true};
  }
  auto view = engine.view(name);
  if (!view) {
    error = std::unexpected(std::move(view.error()));
    return {};
  }
  if (*view) {
    if (const auto* plan = query_plan_of(view->value().get())) return query_output_columns(*plan);
    return RelationColumns{{}, false};
  }
  if (auto columns = engine.foreign_table_columns(name)) {
    return RelationColumns{std::set<std::string>(columns->begin(), columns->end()), true};
  }
  return RelationColumns{{}, false};
}

// Tests each expression, then each subquery plan, stopping at the first hit.
SQLResult<bool> any_reference(Engine& engine, const std::vector<const ScalarExpr*>& exprs,
                              const pm::SubqueryList& subqueries, Scopes& scopes, const CteColumns& visible_ctes) {
  for (const auto* e : exprs) {
    if (expression_has_external_reference(*e, scopes)) return true;
  }
  for (const auto& plan : subqueries) {
    auto hit = query_has_external_reference(engine, plan, scopes, visible_ctes);
    if (!hit || *hit) return hit;
  }
  return false;
}

bool any_of(const std::vector<ScalarExpr>& exprs, const Scopes& scopes) {
  for (const auto& e : exprs) {
    if (expression_has_external_reference(e, scopes)) return true;
  }
  return false;
}

bool column_is_external(std::string_view name, const Scopes& scopes) {
  for (std::size_t k = scopes.size(); k-- > 0;) {
    const auto& columns = scopes[k].columns;
    if (contains_name(columns.names, name)) return false;
    // The name may be one of the columns nobody could list; assume the outer query.
    if (!columns.complete) return true;
  }
  return true;
}

bool qualifier_is_external(std::string_view qualifier, const Scopes& scopes) {
  for (std::size_t k = scopes.size(); k-- > 0;) {
    if (contains_name(scopes[k].qualifiers, qualifier)) return false;
  }
  return true;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

RelationColumns query_output_columns(const pm::QueryPlan& plan) {
  const pm::QueryPlan* current = &plan;
  while (const auto* setop = std::get_if<pm::RelationalPlan::SetOp>(&current->root.node)) current = &*setop->left;
  if (const auto* values = std::get_if<pm::RelationalPlan::Values>(&current->root.node)) {
    return numbered_columns(values->rows.empty() ? 0 : values->rows.front().size());
  }
  const auto& block = std::get<pm::RelationalPlan::QueryBlock>(current->root.node).block;
  RelationColumns out;
  for (auto& label : select::projection_labels(block.projections)) out.names.insert(std::move(label));
  for (const auto& p : block.projections) {
    if (std::holds_alternative<ScalarExpr::Star>(p.expr.node)) out.complete = false;
  }
  return out;
}

SQLResult<QueryScope> source_scope(Engine& engine, const pm::SourcePlan& source, const CteColumns& plan_ctes,
                                   const CteColumns& visible_ctes) {
  return std::visit(
      [&](const auto& s) -> SQLResult<QueryScope> {
        using T = std::decay_t<decltype(s)>;
        QueryScope scope;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          if (s.alias) {
            scope.qualifiers.insert(*s.alias);
          } else {
            scope.qualifiers.insert(s.name);
            const auto dot = s.name.rfind('.');
            scope.qualifiers.insert(dot == std::string::npos ? s.name : s.name.substr(dot + 1));
          }
          SQLResult<void> error;
          scope.columns = table_columns(engine, s.name, plan_ctes, visible_ctes, error);
          if (!error) return std::unexpected(std::move(error.error()));
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          auto left = source_scope(engine, *s.left, plan_ctes, visible_ctes);
          if (!left) return left;
          auto right = source_scope(engine, *s.right, plan_ctes, visible_ctes);
          if (!right) return right;
          scope = std::move(*left);
          scope.qualifiers.merge(right->qualifiers);
          scope.columns.names.merge(right->columns.names);
          scope.columns.complete = scope.columns.complete && right->columns.complete;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Values>) {
          if (s.alias) scope.qualifiers.insert(*s.alias);
          if (!s.column_aliases.empty()) {
            scope.columns.names.insert(s.column_aliases.begin(), s.column_aliases.end());
          } else {
            scope.columns = numbered_columns(s.rows.empty() ? 0 : s.rows.front().size());
          }
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Function>) {
          if (s.alias) scope.qualifiers.insert(*s.alias);
          if (!s.column_aliases.empty()) {
            scope.columns.names.insert(s.column_aliases.begin(), s.column_aliases.end());
          } else {
            std::string lowered;
            for (char c : s.name) lowered.push_back(fold(c));
            // Only these four have a known single column; every other function's columns are
            // learned when it runs.
            if (lowered == "unnest" || lowered == "generate_series" || lowered == "string_to_table" ||
                lowered == "regexp_split_to_table") {
              scope.columns.names.insert(s.name);
            } else {
              scope.columns.complete = false;
            }
          }
        } else {
          if (s.alias) scope.qualifiers.insert(*s.alias);
          if (!s.column_aliases.empty()) {
            scope.columns.names.insert(s.column_aliases.begin(), s.column_aliases.end());
          } else {
            scope.columns = query_output_columns(*s.body);
          }
        }
        return scope;
      },
      source.node);
}

SQLResult<bool> source_has_external_reference(Engine& engine, const pm::SourcePlan& source, Scopes& scopes,
                                              const CteColumns& visible_ctes) {
  return std::visit(
      [&](const auto& s) -> SQLResult<bool> {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
          return false;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
          auto left = source_has_external_reference(engine, *s.left, scopes, visible_ctes);
          if (!left || *left) return left;
          auto right = source_has_external_reference(engine, *s.right, scopes, visible_ctes);
          if (!right || *right) return right;
          return s.on && expression_has_external_reference(*s.on, scopes);
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Values>) {
          for (const auto& row : s.rows) {
            if (any_of(row, scopes)) return true;
          }
          return false;
        } else if constexpr (std::is_same_v<T, pm::SourcePlan::Function>) {
          return any_of(s.args, scopes);
        } else {
          // A derived table sees its sibling FROM items as part of its own query.
          return query_has_external_reference(engine, *s.body, scopes, visible_ctes);
        }
      },
      source.node);
}

SQLResult<bool> query_has_external_reference(Engine& engine, const pm::QueryPlan& plan, Scopes& scopes,
                                             const CteColumns& visible_ctes) {
  CteColumns ctes;
  for (const auto& cte : plan.ctes) {
    RelationColumns columns;
    if (!cte.columns.empty()) {
      columns.names.insert(cte.columns.begin(), cte.columns.end());
    } else {
      columns = query_output_columns(*cte.query);
    }
    auto hit = query_has_external_reference(engine, *cte.query, scopes, visible_ctes);
    if (!hit || *hit) return hit;
    std::erase_if(ctes, [&](const auto& entry) { return entry.first == cte.name; });
    ctes.emplace_back(cte.name, std::move(columns));
  }
  return std::visit(
      [&](const auto& root) -> SQLResult<bool> {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          const auto& block = root.block;
          QueryScope scope;
          if (block.from) {
            auto from = source_scope(engine, *block.from, ctes, visible_ctes);
            if (!from) return std::unexpected(std::move(from.error()));
            scope = std::move(*from);
          }
          ScopeLevel level(scopes, std::move(scope));
          for (const auto* e : block.expressions()) {
            if (expression_has_external_reference(*e, scopes)) return true;
          }
          if (block.from) {
            auto hit = source_has_external_reference(engine, *block.from, scopes, visible_ctes);
            if (!hit || *hit) return hit;
          }
          return any_reference(engine, {}, block.subqueries, scopes, visible_ctes);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
          auto left = query_has_external_reference(engine, *root.left, scopes, visible_ctes);
          if (!left || *left) return left;
          auto right = query_has_external_reference(engine, *root.right, scopes, visible_ctes);
          if (!right || *right) return right;
          ScopeLevel level(scopes, QueryScope{{}, query_output_columns(*root.left)});
          std::vector<const ScalarExpr*> exprs;
          for (const auto& o : root.order_by) exprs.push_back(&o.expr);
          if (root.limit) exprs.push_back(&*root.limit);
          if (root.offset) exprs.push_back(&*root.offset);
          return any_reference(engine, exprs, root.subqueries, scopes, visible_ctes);
        } else {
          ScopeLevel level(scopes, QueryScope{});
          std::vector<const ScalarExpr*> exprs;
          for (const auto& row : root.rows) {
            for (const auto& e : row) exprs.push_back(&e);
          }
          return any_reference(engine, exprs, root.subqueries, scopes, visible_ctes);
        }
      },
      plan.root.node);
}

bool expression_has_external_reference(const ScalarExpr& expr, const Scopes& scopes) {
  auto sub = [&](const ScalarExpr& e) { return expression_has_external_reference(e, scopes); };
  return std::visit(
      [&](const auto& n) -> bool {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::Column>) {
          return column_is_external(n.name, scopes);
        } else if constexpr (std::is_same_v<T, ScalarExpr::QualifiedColumn>) {
          return qualifier_is_external(n.qualifier, scopes);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InSubquery>) {
          return sub(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
          if (any_of(n.args, scopes)) return true;
          for (const auto& o : n.order_by) {
            if (sub(o.expr)) return true;
          }
          return n.filter && sub(**n.filter);
        } else if constexpr (std::is_same_v<T, ScalarExpr::WindowCall>) {
          if (any_of(n.args, scopes) || any_of(n.spec.partition_by, scopes)) return true;
          for (const auto& o : n.spec.order_by) {
            if (sub(o.expr)) return true;
          }
          if (n.spec.frame) {
            for (const auto* bound : {&n.spec.frame->start, &n.spec.frame->end}) {
              if (const auto* p = std::get_if<zoq_execution::scalar::ScalarFrameBound::Preceding>(&bound->node)) {
                if (sub(*p->offset)) return true;
              } else if (const auto* f =
                             std::get_if<zoq_execution::scalar::ScalarFrameBound::Following>(&bound->node)) {
                if (sub(*f->offset)) return true;
              }
            }
          }
          return false;
        } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
          if (n.base && sub(**n.base)) return true;
          for (const auto& [when, then] : n.when) {
            if (sub(when) || sub(then)) return true;
          }
          return n.else_branch && sub(**n.else_branch);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
          return sub(*n.expr) || sub(*n.low) || sub(*n.high);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
          return sub(*n.expr) || any_of(n.list, scopes);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          return sub(*n.lhs) || sub(*n.rhs);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                             std::is_same_v<T, ScalarExpr::Cast>) {
          return sub(*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
          return any_of(n.elements, scopes);
        } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
          return any_of(n.operands, scopes);
        } else {
          // Star, literals, parameters; scalar and EXISTS subqueries are reached through the
          // subquery lists.
          return false;
        }
      },
      expr.node);
}

SQLResult<bool> query_depends_on_outer_row(Engine& engine, const pm::QueryPlan& plan,
                                           const CteColumns& visible_ctes) {
  Scopes scopes;
  return query_has_external_reference(engine, plan, scopes, visible_ctes);
}

}  // namespace zoq_engine::sql::correlation
