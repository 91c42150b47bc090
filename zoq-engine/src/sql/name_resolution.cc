// The check walks the plan as the correlation analysis does, but keeps each FROM item apart
// (two items with one column name make that name ambiguous) and limits what a join condition
// and a non-LATERAL derived table see, as the SQL scoping rules do.
#include "name_resolution.h"

#include <fmt/format.h>

#include "query_internal.h"
#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine::sql::name_resolution {

namespace {

namespace pm = correlation::pm;
using correlation::CteColumns;
using correlation::RelationColumns;
using correlation::same_name;
using zoq_execution::scalar::ScalarExpr;
using zoq_sql::error::SQLError;

template <class Set>
bool contains_name(const Set& names, std::string_view name) {
  for (const auto& n : names) {
    if (same_name(n, name)) return true;
  }
  return false;
}

struct Item {
  std::set<std::string> qualifiers;
  RelationColumns columns;
  // Reachable only through its qualifier, as the proposed row of an upsert is: a bare name
  // there reads the stored row.
  bool qualified_only = false;
};

// What one query level shows. `out_of_view` are qualifiers of the level's FROM items that the
// expression at hand may not use (a join condition before the item is joined, a derived table
// without LATERAL); `opaque` marks a level whose names are unknown (the output of a set
// operation seen by its ORDER BY).
struct Level {
  std::vector<Item> items;
  std::set<std::string> out_of_view;
  bool opaque = false;
};

using Stack = std::vector<Level>;

class LevelGuard {
 public:
  LevelGuard(Stack& stack, Level level) : stack_(stack) { stack_.push_back(std::move(level)); }
  ~LevelGuard() { stack_.pop_back(); }
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;

 private:
  Stack& stack_;
};

SQLError error(std::string_view sqlstate, std::string message) {
  return SQLError::routine(std::string(sqlstate), std::move(message));
}

// The output names of a derived table or CTE are only trusted where they do not hang on how an
// expression is labelled: every projection a plain column or given an alias.
RelationColumns derived_columns(const pm::QueryPlan& plan) {
  auto columns = correlation::query_output_columns(plan);
  const pm::QueryPlan* current = &plan;
  while (const auto* setop = std::get_if<pm::RelationalPlan::SetOp>(&current->root.node)) current = &*setop->left;
  if (const auto* root = std::get_if<pm::RelationalPlan::QueryBlock>(&current->root.node)) {
    for (const auto& p : root->block.projections) {
      if (p.alias) continue;
      if (!std::holds_alternative<ScalarExpr::Column>(p.expr.node) &&
          !std::holds_alternative<ScalarExpr::QualifiedColumn>(p.expr.node)) {
        columns.complete = false;
      }
    }
  }
  return columns;
}

class Checker {
 public:
  explicit Checker(Engine& engine) : engine_(engine) {}

  SQLResult<void> statement(const pm::UnifiedPlan& statement, Stack& stack) {
    if (const auto* q = std::get_if<pm::UnifiedPlan::Query>(&statement.node)) return plan(*q->plan, stack, {});
    using C = pm::CommandPlan;
    return std::visit(
        [&](const auto& c) -> SQLResult<void> {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, C::Insert>) {
            return insert(*c.plan, stack);
          } else if constexpr (std::is_same_v<T, C::Update>) {
            const auto& p = *c.plan;
            std::vector<const ScalarExpr*> exprs;
            for (const auto& a : p.assignments) exprs.push_back(&a.value);
            if (p.predicate) exprs.push_back(&*p.predicate);
            return data_change(p.table, std::nullopt, p.ctes, p.source ? &**p.source : nullptr, exprs, p.returning,
                               p.subqueries, stack);
          } else if constexpr (std::is_same_v<T, C::Delete>) {
            const auto& p = *c.plan;
            std::vector<const ScalarExpr*> exprs;
            if (p.predicate) exprs.push_back(&*p.predicate);
            return data_change(p.table, std::nullopt, p.ctes, p.source ? &**p.source : nullptr, exprs, p.returning,
                               p.subqueries, stack);
          } else if constexpr (std::is_same_v<T, C::Merge>) {
            const auto& p = *c.plan;
            std::vector<const ScalarExpr*> exprs{&p.join_condition};
            for (const auto& when : p.when_clauses) {
              std::visit(
                  [&](const auto& w) {
                    if (w.condition) exprs.push_back(&*w.condition);
                    using W = std::decay_t<decltype(w)>;
                    if constexpr (std::is_same_v<W, pm::MergeWhenPlan::UpdateMatched>) {
                      for (const auto& a : w.assignments) exprs.push_back(&a.value);
                    } else if constexpr (std::is_same_v<W, pm::MergeWhenPlan::InsertNotMatched>) {
                      for (const auto& v : w.values) exprs.push_back(&v);
                    }
                  },
                  when.node);
            }
            return data_change(p.target, p.target_alias, {}, &*p.source, exprs, p.returning, p.subqueries, stack);
          } else if constexpr (std::is_same_v<T, C::CreateView> || std::is_same_v<T, C::CreateTableAs>) {
            return plan(*c.query, stack, {});
          } else if constexpr (std::is_same_v<T, C::Explain> || std::is_same_v<T, C::Prepare>) {
            return this->statement(*c.body, stack);
          } else {
            return {};
          }
        },
        std::get<pm::UnifiedPlan::Command>(statement.node).plan->node);
  }

  // Checks each CTE of a WITH list against those before it and adds it to `ctes`.
  SQLResult<void> declare(const std::vector<pm::CtePlan>& list, Stack& stack, CteColumns& ctes) {
    for (const auto& cte : list) {
      // A column list shorter than the query's output renames only the first columns.
      RelationColumns columns = derived_columns(*cte.query);
      columns.names.insert(cte.columns.begin(), cte.columns.end());
      std::erase_if(ctes, [&](const auto& entry) { return same_name(entry.first, cte.name); });
      if (cte.recursive) ctes.emplace_back(cte.name, columns);
      if (auto r = this->plan(*cte.query, stack, ctes); !r) return r;
      if (!cte.recursive) ctes.emplace_back(cte.name, std::move(columns));
    }
    return {};
  }

  SQLResult<void> plan(const pm::QueryPlan& plan, Stack& stack, const CteColumns& visible) {
    CteColumns ctes = visible;
    if (auto r = declare(plan.ctes, stack, ctes); !r) return r;
    return std::visit(
        [&](const auto& root) -> SQLResult<void> {
          using T = std::decay_t<decltype(root)>;
          if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
            return block(root.block, stack, ctes);
          } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
            if (auto r = this->plan(*root.left, stack, ctes); !r) return r;
            if (auto r = this->plan(*root.right, stack, ctes); !r) return r;
            Level output;
            output.opaque = true;
            LevelGuard guard(stack, std::move(output));
            return subqueries(root.subqueries, stack, ctes);
          } else {
            return subqueries(root.subqueries, stack, ctes);
          }
        },
        plan.root.node);
  }

 private:
  Item target_item(const std::string& table, const std::optional<std::string>& alias) {
    // The target of a data change is always a stored table, never a CTE of the statement.
    return leaf_item(pm::SourcePlan{pm::SourcePlan::Table{table, alias}}, {});
  }

  SQLResult<void> insert(const pm::InsertPlan& p, Stack& stack) {
    CteColumns ctes;
    if (auto r = declare(p.ctes, stack, ctes); !r) return r;
    if (p.source) {
      if (auto r = plan(**p.source, stack, ctes); !r) return r;
    }
    // The rows of VALUES are left to the evaluator, which has no row to read a column from.
    Level level;
    level.items.push_back(target_item(p.table, std::nullopt));
    if (p.on_conflict) {
      if (const auto* update = std::get_if<pm::ConflictActionPlan::Update>(&p.on_conflict->action.node)) {
        Level conflict = level;
        Item excluded = conflict.items.front();
        excluded.qualifiers = {"excluded"};
        excluded.qualified_only = true;
        conflict.items.push_back(std::move(excluded));
        LevelGuard guard(stack, std::move(conflict));
        for (const auto& a : update->assignments) {
          if (auto r = expression(a.value, stack); !r) return r;
        }
        if (update->predicate) {
          if (auto r = expression(*update->predicate, stack); !r) return r;
        }
      }
    }
    LevelGuard guard(stack, std::move(level));
    for (const auto& item : p.returning) {
      if (auto r = expression(item.expr, stack); !r) return r;
    }
    return subqueries(p.subqueries, stack, ctes);
  }

  // UPDATE, DELETE and MERGE: their expressions see the target and the items of the
  // FROM / USING source, a bare name the target's column before any source item's.
  SQLResult<void> data_change(const std::string& table, const std::optional<std::string>& alias,
                              const std::vector<pm::CtePlan>& cte_list, const pm::SourcePlan* from,
                              const std::vector<const ScalarExpr*>& exprs, const std::vector<pm::ProjectionPlan>& returning,
                              const pm::SubqueryList& list, Stack& stack) {
    CteColumns ctes;
    if (auto r = declare(cte_list, stack, ctes); !r) return r;
    Level target;
    target.items.push_back(target_item(table, alias));
    // The source's join conditions and derived tables do not see the target.
    Level sources = target;
    if (from) {
      if (auto r = source(*from, stack, sources, ctes, false); !r) return r;
    }
    sources.items.erase(sources.items.begin());
    LevelGuard outer(stack, std::move(sources));
    LevelGuard guard(stack, std::move(target));
    for (const auto* e : exprs) {
      if (auto r = expression(*e, stack); !r) return r;
    }
    for (const auto& item : returning) {
      if (auto r = expression(item.expr, stack); !r) return r;
    }
    return subqueries(list, stack, ctes);
  }

  SQLResult<void> subqueries(const pm::SubqueryList& list, Stack& stack, const CteColumns& ctes) {
    for (const auto& p : list) {
      if (auto r = plan(p, stack, ctes); !r) return r;
    }
    return {};
  }

  SQLResult<void> block(const pm::QueryBlockPlan& block, Stack& stack, const CteColumns& ctes) {
    Level level;
    if (block.from) {
      if (auto r = source(*block.from, stack, level, ctes, false); !r) return r;
    }
    LevelGuard guard(stack, std::move(level));
    for (const auto& p : block.projections) {
      if (auto r = expression(p.expr, stack); !r) return r;
    }
    if (block.where) {
      if (auto r = expression(*block.where, stack); !r) return r;
    }
    // A bare name in ORDER BY or DISTINCT ON is first an output column; in GROUP BY it is
    // first a FROM column, then an output column. Anything else sees the FROM items alone.
    const auto outputs = output_names(block);
    auto output_first = [&](const ScalarExpr& e) -> SQLResult<void> {
      if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node); c && contains_name(outputs, c->name)) return {};
      return expression(e, stack);
    };
    auto input_first = [&](const ScalarExpr& e) -> SQLResult<void> {
      auto r = expression(e, stack);
      if (r) return r;
      if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node);
          c && contains_name(outputs, c->name) && !names_local_column(c->name, stack.back())) {
        return {};
      }
      return r;
    };
    for (const auto& g : block.group_by) {
      if (auto r = input_first(g); !r) return r;
    }
    for (const auto& set : block.grouping_sets) {
      for (const auto& g : set) {
        if (auto r = input_first(g); !r) return r;
      }
    }
    if (block.having) {
      // HAVING here also reads output labels, which win over FROM columns of the same name.
      Level labels;
      labels.items.push_back(Item{{}, RelationColumns{outputs, true}});
      LevelGuard guard(stack, std::move(labels));
      if (auto r = expression(*block.having, stack); !r) return r;
    }
    for (const auto& o : block.order_by) {
      if (auto r = output_first(o.expr); !r) return r;
    }
    for (const auto& d : block.distinct_on) {
      if (auto r = output_first(d); !r) return r;
    }
    return subqueries(block.subqueries, stack, ctes);
  }

  // The names a block's output columns go by: aliases, and the names a plain column or a
  // function call gives its column.
  static std::set<std::string> output_names(const pm::QueryBlockPlan& block) {
    std::set<std::string> out;
    for (const auto& p : block.projections) {
      if (p.alias) {
        out.insert(*p.alias);
      } else if (const auto* c = std::get_if<ScalarExpr::Column>(&p.expr.node)) {
        out.insert(c->name);
      } else if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&p.expr.node)) {
        out.insert(q->column);
      } else if (const auto* f = std::get_if<ScalarExpr::Func>(&p.expr.node)) {
        out.insert(f->name);
      }
    }
    return out;
  }

  static bool names_local_column(const std::string& name, const Level& level) {
    for (const auto& item : level.items) {
      if (contains_name(item.columns.names, name)) return true;
    }
    return false;
  }

  Item leaf_item(const pm::SourcePlan& src, const CteColumns& ctes) {
    Item item;
    auto scope = correlation::source_scope(engine_, src, ctes);
    if (!scope) {
      // Running the source reports the real failure.
      item.columns.complete = false;
      return item;
    }
    item.qualifiers = std::move(scope->qualifiers);
    item.columns = std::move(scope->columns);
    if (const auto* f = std::get_if<pm::SourcePlan::Function>(&src.node)) {
      if (!f->alias) {
        item.qualifiers.insert(f->name);
      } else if (f->column_aliases.empty() && item.columns.complete) {
        // A function of one column given only an alias names its column after the alias.
        item.columns.names.insert(*f->alias);
      }
    }
    if (const auto* s = std::get_if<pm::SourcePlan::Subquery>(&src.node)) {
      auto columns = derived_columns(*s->body);
      columns.names.insert(s->column_aliases.begin(), s->column_aliases.end());
      item.columns = std::move(columns);
    }
    // A column list may rename only the first columns of a function or VALUES list; the rest
    // keep names that a host function tells only when it runs.
    if (const auto* f = std::get_if<pm::SourcePlan::Function>(&src.node); f && !f->column_aliases.empty()) {
      item.columns.complete = false;
    }
    if (const auto* v = std::get_if<pm::SourcePlan::Values>(&src.node); v && !v->column_aliases.empty()) {
      item.columns.complete = false;
    }
    // A system catalog relation's columns are those of its first row, known only once built.
    if (const auto* t = std::get_if<pm::SourcePlan::Table>(&src.node); t && catalog::is_catalog_relation(t->name)) {
      item.columns.complete = false;
    }
    return item;
  }

  // Walks one FROM tree, adding its items to `level` left to right. `lateral` tells whether a
  // derived table here may see the items before it.
  SQLResult<void> source(const pm::SourcePlan& src, Stack& stack, Level& level, const CteColumns& ctes,
                         bool lateral) {
    if (const auto* join = std::get_if<pm::SourcePlan::Join>(&src.node)) {
      const auto first = level.items.size();
      if (auto r = source(*join->left, stack, level, ctes, false); !r) return r;
      if (auto r = source(*join->right, stack, level, ctes, join->lateral); !r) return r;
      if (join->on) {
        Level on;
        on.items.assign(level.items.begin() + static_cast<std::ptrdiff_t>(first), level.items.end());
        for (std::size_t i = 0; i < first; ++i) on.out_of_view.insert(level.items[i].qualifiers.begin(),
                                                                      level.items[i].qualifiers.end());
        LevelGuard guard(stack, std::move(on));
        if (auto r = expression(*join->on, stack); !r) return r;
      }
      return {};
    }
    if (const auto* sub = std::get_if<pm::SourcePlan::Subquery>(&src.node)) {
      Level before;
      if (lateral) {
        before.items = level.items;
      } else {
        for (const auto& item : level.items) before.out_of_view.insert(item.qualifiers.begin(), item.qualifiers.end());
      }
      LevelGuard guard(stack, std::move(before));
      if (auto r = plan(*sub->body, stack, ctes); !r) return r;
    } else {
      // VALUES rows and function arguments may use the items before them.
      Level before;
      before.items = level.items;
      LevelGuard guard(stack, std::move(before));
      if (const auto* values = std::get_if<pm::SourcePlan::Values>(&src.node)) {
        for (const auto& row : values->rows) {
          for (const auto& e : row) {
            if (auto r = expression(e, stack); !r) return r;
          }
        }
      } else if (const auto* f = std::get_if<pm::SourcePlan::Function>(&src.node)) {
        for (const auto& e : f->args) {
          if (auto r = expression(e, stack); !r) return r;
        }
      }
    }
    level.items.push_back(leaf_item(src, ctes));
    return {};
  }

  static SQLResult<void> column(const std::string& name, const Stack& stack) {
    if (name.find('.') != std::string::npos || name.starts_with("__") || select::is_hidden_column(name)) return {};
    for (std::size_t k = stack.size(); k-- > 0;) {
      const auto& level = stack[k];
      if (level.opaque) return {};
      std::size_t found = 0;
      bool unknown = false;
      for (const auto& item : level.items) {
        if (item.qualified_only) continue;
        // A FROM item's own name stands for its whole row.
        if (contains_name(item.qualifiers, name)) return {};
        if (contains_name(item.columns.names, name)) ++found;
        if (!item.columns.complete) unknown = true;
      }
      if (found > 1) return std::unexpected(error("42702", fmt::format("column reference \"{}\" is ambiguous", name)));
      if (found == 1 || unknown) return {};
    }
    return std::unexpected(error("42703", fmt::format("column \"{}\" does not exist", name)));
  }

  static SQLResult<void> qualified(const std::string& name, const std::string& column, const Stack& stack) {
    if (name.find('.') != std::string::npos) return {};
    bool out_of_view = false;
    for (std::size_t k = stack.size(); k-- > 0;) {
      const auto& level = stack[k];
      if (level.opaque) return {};
      for (const auto& item : level.items) {
        if (!contains_name(item.qualifiers, name)) continue;
        if (item.columns.complete && !contains_name(item.columns.names, column) && !column.starts_with("__") &&
            !select::is_hidden_column(column)) {
          return std::unexpected(error("42703", fmt::format("column {}.{} does not exist", name, column)));
        }
        return {};
      }
      if (contains_name(level.out_of_view, name)) out_of_view = true;
    }
    if (out_of_view) {
      return std::unexpected(error("42P01", fmt::format("invalid reference to FROM-clause entry for table \"{}\"", name)));
    }
    return std::unexpected(error("42P01", fmt::format("missing FROM-clause entry for table \"{}\"", name)));
  }

  SQLResult<void> all(const std::vector<ScalarExpr>& exprs, const Stack& stack) {
    for (const auto& e : exprs) {
      if (auto r = expression(e, stack); !r) return r;
    }
    return {};
  }

  SQLResult<void> expression(const ScalarExpr& expr, const Stack& stack) {
    auto sub = [&](const ScalarExpr& e) { return expression(e, stack); };
    return std::visit(
        [&](const auto& n) -> SQLResult<void> {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ScalarExpr::Column>) {
            return column(n.name, stack);
          } else if constexpr (std::is_same_v<T, ScalarExpr::QualifiedColumn>) {
            return qualified(n.qualifier, n.column, stack);
          } else if constexpr (std::is_same_v<T, ScalarExpr::InSubquery>) {
            return sub(*n.expr);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
            if (auto r = all(n.args, stack); !r) return r;
            for (const auto& o : n.order_by) {
              if (auto r = sub(o.expr); !r) return r;
            }
            if (n.filter) return sub(**n.filter);
            return {};
          } else if constexpr (std::is_same_v<T, ScalarExpr::WindowCall>) {
            if (auto r = all(n.args, stack); !r) return r;
            if (auto r = all(n.spec.partition_by, stack); !r) return r;
            for (const auto& o : n.spec.order_by) {
              if (auto r = sub(o.expr); !r) return r;
            }
            return {};
          } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
            if (n.base) {
              if (auto r = sub(**n.base); !r) return r;
            }
            for (const auto& [when, then] : n.when) {
              if (auto r = sub(when); !r) return r;
              if (auto r = sub(then); !r) return r;
            }
            if (n.else_branch) return sub(**n.else_branch);
            return {};
          } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
            if (auto r = sub(*n.expr); !r) return r;
            if (auto r = sub(*n.low); !r) return r;
            return sub(*n.high);
          } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
            if (auto r = sub(*n.expr); !r) return r;
            return all(n.list, stack);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
            if (auto r = sub(*n.lhs); !r) return r;
            return sub(*n.rhs);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                               std::is_same_v<T, ScalarExpr::Cast>) {
            return sub(*n.expr);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
            return all(n.elements, stack);
          } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
            return all(n.operands, stack);
          } else {
            return {};
          }
        },
        expr.node);
  }

  Engine& engine_;
};

}  // namespace

SQLResult<void> check_query_names(Engine& engine, const pm::QueryPlan& plan, const CteColumns& visible_ctes) {
  Stack stack;
  return Checker(engine).plan(plan, stack, visible_ctes);
}

SQLResult<void> check_statement_names(Engine& engine, const pm::UnifiedPlan& plan) {
  Stack stack;
  return Checker(engine).statement(plan, stack);
}

}  // namespace zoq_engine::sql::name_resolution
