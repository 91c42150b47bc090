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

  SQLResult<void> plan(const pm::QueryPlan& plan, Stack& stack, const CteColumns& visible) {
    CteColumns ctes = visible;
    for (const auto& cte : plan.ctes) {
      // A column list shorter than the query's output renames only the first columns.
      RelationColumns columns = derived_columns(*cte.query);
      columns.names.insert(cte.columns.begin(), cte.columns.end());
      std::erase_if(ctes, [&](const auto& entry) { return same_name(entry.first, cte.name); });
      if (cte.recursive) ctes.emplace_back(cte.name, columns);
      if (auto r = this->plan(*cte.query, stack, ctes); !r) return r;
      if (!cte.recursive) ctes.emplace_back(cte.name, std::move(columns));
    }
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
    // ORDER BY, GROUP BY and HAVING may name output columns; only the clauses that see the
    // FROM items alone are held to them.
    for (const auto& p : block.projections) {
      if (auto r = expression(p.expr, stack); !r) return r;
    }
    if (block.where) {
      if (auto r = expression(*block.where, stack); !r) return r;
    }
    return subqueries(block.subqueries, stack, ctes);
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
    if (const auto* f = std::get_if<pm::SourcePlan::Function>(&src.node); f && !f->alias) {
      item.qualifiers.insert(f->name);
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

  static SQLResult<void> qualifier(const std::string& name, const Stack& stack) {
    if (name.find('.') != std::string::npos) return {};
    bool out_of_view = false;
    for (std::size_t k = stack.size(); k-- > 0;) {
      const auto& level = stack[k];
      if (level.opaque) return {};
      for (const auto& item : level.items) {
        if (contains_name(item.qualifiers, name)) return {};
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
            return qualifier(n.qualifier, stack);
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

}  // namespace zoq_engine::sql::name_resolution
