#include "compiler/tree/group_by.h"

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <fmt/format.h>

#include "compiler/tree/build_helpers.h"
#include "compiler/tree/string_node.h"
#include "compiler/tree/expression_core.h"

namespace zoq_sql::compiler::tree::select {

namespace {

using ast::expressions::Expr;
using error::SQLResult;
using Sets = std::vector<std::vector<Expr>>;

bool is_empty_node(const PgQuery__Node* node) {
  return node == nullptr || node->node_case == PG_QUERY__NODE__NODE__NOT_SET;
}

const PgQuery__GroupingSet* as_grouping_set(const PgQuery__Node* node) {
  if (node->node_case != PG_QUERY__NODE__NODE_GROUPING_SET) return nullptr;
  return node->grouping_set;
}

std::string nested_kind_name(int kind) {
  switch (kind) {
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_ROLLUP:
      return "GroupingSetRollup";
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_CUBE:
      return "GroupingSetCube";
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_SETS:
      return "GroupingSetSets";
    default:
      return "Undefined";
  }
}

// Reserves room for `count` sets; a reservation the allocator refuses is reported rather than
// ending the process.
bool try_reserve(Sets& sets, std::uint64_t count, std::string& why) {
  if (count > sets.max_size()) {
    why = "capacity overflow";
    return false;
  }
  try {
    sets.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    why = "memory allocation failed";
    return false;
  } catch (const std::length_error&) {
    why = "capacity overflow";
    return false;
  }
  return true;
}

SQLResult<std::vector<std::vector<Expr>>> simple_items(const PgQuery__GroupingSet& set) {
  std::vector<std::vector<Expr>> items;
  items.reserve(set.n_content);
  for (const PgQuery__Node* node : node_list(set.content, set.n_content)) {
    ZOQ_SQL_TRY(item, group_clause::simple_item(node));
    items.push_back(std::move(item));
  }
  return items;
}

void append_all(std::vector<Expr>& to, const std::vector<Expr>& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

namespace group_clause {

SQLResult<std::vector<Expr>> simple_item(const PgQuery__Node* node) {
  if (is_empty_node(node)) return internal("GROUP BY contains an empty parse node");
  if (const PgQuery__GroupingSet* set = as_grouping_set(node)) {
    if (set->kind == PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_EMPTY) return std::vector<Expr>{};
    if (set->kind == PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_SIMPLE) {
      return compile_expr_list(node_list(set->content, set->n_content));
    }
    return unsupported(
        fmt::format("nested grouping item {} is not a simple grouping key", nested_kind_name(set->kind)));
  }
  ZOQ_SQL_TRY(e, compile_expr(node));
  std::vector<Expr> out;
  out.push_back(std::move(e));
  return out;
}

SQLResult<Sets> expand(const PgQuery__GroupingSet& set) {
  switch (set.kind) {
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_EMPTY:
      return Sets(1);
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_SIMPLE: {
      ZOQ_SQL_TRY(items, simple_items(set));
      Sets out(1);
      for (const auto& item : items) append_all(out[0], item);
      return out;
    }
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_ROLLUP: {
      ZOQ_SQL_TRY(items, simple_items(set));
      std::size_t n = items.size();
      Sets out;
      std::string why;
      if (!try_reserve(out, static_cast<std::uint64_t>(n) + 1, why)) {
        return unsupported(fmt::format("ROLLUP expansion of {} grouping sets is too large: {}", n + 1, why));
      }
      for (std::size_t len = n + 1; len-- > 0;) {
        std::vector<Expr> s;
        for (std::size_t i = 0; i < len; ++i) append_all(s, items[i]);
        out.push_back(std::move(s));
      }
      return out;
    }
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_CUBE: {
      ZOQ_SQL_TRY(items, simple_items(set));
      std::size_t n = items.size();
      if (n > 63) return unsupported(fmt::format("CUBE has too many grouping items: {}", n));
      std::uint64_t count = std::uint64_t{1} << n;
      Sets out;
      std::string why;
      if (!try_reserve(out, count, why)) {
        return unsupported(fmt::format("CUBE expansion of {} grouping sets is too large: {}", count, why));
      }
      for (std::uint64_t mask = 0; mask < count; ++mask) {
        std::vector<Expr> s;
        for (std::size_t i = 0; i < n; ++i) {
          if (mask & (std::uint64_t{1} << i)) append_all(s, items[i]);
        }
        out.push_back(std::move(s));
      }
      return out;
    }
    case PG_QUERY__GROUPING_SET_KIND__GROUPING_SET_SETS: {
      Sets out;
      for (const PgQuery__Node* node : node_list(set.content, set.n_content)) {
        if (is_empty_node(node)) return internal("GROUPING SETS contains an empty parse node");
        if (const PgQuery__GroupingSet* inner = as_grouping_set(node)) {
          ZOQ_SQL_TRY(sets, expand(*inner));
          for (auto& s : sets) out.push_back(std::move(s));
        } else {
          ZOQ_SQL_TRY(e, compile_expr(node));
          std::vector<Expr> s;
          s.push_back(std::move(e));
          out.push_back(std::move(s));
        }
      }
      return out;
    }
    default:
      return unsupported("GROUP BY grouping-set kind Undefined");
  }
}

}  // namespace group_clause

SQLResult<GroupClause> compile_group_clause(std::span<PgQuery__Node* const> items) {
  Sets running(1);
  std::vector<Expr> plain;
  bool saw_set = false;
  for (const PgQuery__Node* node : items) {
    if (is_empty_node(node)) return internal("GROUP BY contains an empty parse node");
    Sets item_sets;
    if (const PgQuery__GroupingSet* set = as_grouping_set(node)) {
      ZOQ_SQL_TRY(sets, group_clause::expand(*set));
      item_sets = std::move(sets);
      saw_set = true;
    } else {
      ZOQ_SQL_TRY(e, compile_expr(node));
      plain.push_back(e);
      item_sets.emplace_back();
      item_sets.back().push_back(std::move(e));
    }
    std::uint64_t a = running.size();
    std::uint64_t b = item_sets.size();
    if (b != 0 && a > std::numeric_limits<std::uint64_t>::max() / b) {
      return unsupported("GROUP BY expansion count overflowed usize");
    }
    Sets next;
    std::string why;
    if (!try_reserve(next, a * b, why)) return unsupported(fmt::format("GROUP BY expansion is too large: {}", why));
    for (const auto& s : running) {
      for (const auto& t : item_sets) {
        std::vector<Expr> joined = s;
        append_all(joined, t);
        next.push_back(std::move(joined));
      }
    }
    running = std::move(next);
  }
  if (!saw_set) return GroupClause{std::move(plain), {}};
  return GroupClause{{}, std::move(running)};
}

Expr resolve_group_by_aliases(Expr expr, std::span<const ast::expressions::Projection> projections) {
  using zoq_core::types::value::ValueKind;
  if (const auto* lit = std::get_if<Expr::Literal>(&expr.node)) {
    if (lit->value.kind() == ValueKind::Int) {
      std::int64_t v = lit->value.as_int();
      if (v >= 1 && static_cast<std::uint64_t>(v) <= projections.size()) {
        return projections[static_cast<std::size_t>(v - 1)].expr;
      }
    }
    return expr;
  }
  if (const auto* column = std::get_if<Expr::Column>(&expr.node)) {
    for (const auto& p : projections) {
      if (p.alias && *p.alias == column->name) {
        if (const auto* same = std::get_if<Expr::Column>(&p.expr.node); same && same->name == column->name) {
          return expr;
        }
        return p.expr;
      }
    }
  }
  return expr;
}

}  // namespace zoq_sql::compiler::tree::select
