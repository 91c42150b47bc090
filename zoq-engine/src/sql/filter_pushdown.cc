// Placing a block's WHERE conjuncts below the block: onto the FROM item whose rows they test,
// or onto the inner join whose two sides they relate (so that a comma join with an equality
// in WHERE runs as a hash join). The rule throughout: a conjunct moves only where it removes
// exactly the rows it would have removed above the joins, and what cannot be placed stays in
// the residual WHERE that the block evaluates.
#include "expression_shape.h"
#include "query_roads.h"

#include <algorithm>
#include <functional>

#include "zoq-engine/sql/general_road.h"
#include "zoq-execution/relational/filter.h"

namespace zoq_engine::sql::select {

namespace {

using JoinKind = zoq_sql::ast::JoinKind;
using zoq_sql::ast::expressions::BinaryOp;

thread_local bool t_general_road_only = false;

// A right-hand item that the FROM builder runs once per left row.
bool runs_per_left_row(const pm::SourcePlan::Join& j) {
  return j.lateral || (std::holds_alternative<pm::SourcePlan::Function>(j.right->node) &&
                       (j.kind == JoinKind::Inner || j.kind == JoinKind::Cross || j.kind == JoinKind::Left));
}

bool is_inner(const pm::SourcePlan::Join& j) { return j.kind == JoinKind::Inner || j.kind == JoinKind::Cross; }

struct ItemInfo {
  bool filterable = true;  // its rows reach the block unchanged by null extension
  int count = 0;
};

// Walks the FROM tree recording, per qualifier, whether filters may be enforced at the item.
// An item without a qualifier makes every placement unsafe: its bare keys could answer a
// qualified reference at the block that the item named by the qualifier cannot.
struct FromShape {
  std::map<std::string, ItemInfo> items;
  bool has_unqualified_item = false;
  bool single_item = false;

  void walk(const pm::SourcePlan& source, bool filterable) {
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, pm::SourcePlan::Join>) {
            const bool per_row = runs_per_left_row(s);
            const bool left_ok = s.kind != JoinKind::Right && s.kind != JoinKind::Full;
            const bool right_ok = !per_row && s.kind != JoinKind::Left && s.kind != JoinKind::Full;
            walk(*s.left, filterable && left_ok);
            walk(*s.right, filterable && right_ok);
          } else {
            std::optional<std::string> q;
            if constexpr (std::is_same_v<T, pm::SourcePlan::Table>) {
              q = s.alias.value_or(s.name);
            } else {
              q = s.alias;
            }
            if (!q) {
              has_unqualified_item = true;
              return;
            }
            auto& info = items[*q];
            info.count += 1;
            info.filterable = info.filterable && filterable;
          }
        },
        source.node);
  }

  bool filterable(const std::string& q) const {
    auto it = items.find(q);
    return it != items.end() && it->second.count == 1 && it->second.filterable;
  }
};

// The qualifiers a conjunct reads, and whether it also reads an unqualified column.
void collect_qualifiers(const ScalarExpr& e, std::set<std::string>& qualifiers, bool& unqualified) {
  expression_shape::collect_expr_qualifiers(e, qualifiers);
  unqualified = unqualified || expression_shape::expr_has_unqualified_column(e);
}

// The lowest inner join, reached from the root through inner joins only, whose two sides
// both hold some of the qualifiers and which holds them all.
const pm::SourcePlan::Join* join_for(const pm::SourcePlan& source, const std::set<std::string>& qualifiers) {
  const auto* j = std::get_if<pm::SourcePlan::Join>(&source.node);
  if (!j) return nullptr;
  const auto left = expression_shape::from_qualifier_set(*j->left);
  const auto right = expression_shape::from_qualifier_set(*j->right);
  const bool inner = is_inner(*j) && !runs_per_left_row(*j);
  if (std::ranges::all_of(qualifiers, [&](const auto& q) { return left.contains(q); })) {
    return j->kind != JoinKind::Right && j->kind != JoinKind::Full ? join_for(*j->left, qualifiers) : nullptr;
  }
  if (std::ranges::all_of(qualifiers, [&](const auto& q) { return right.contains(q); })) {
    return inner || j->kind == JoinKind::Right ? join_for(*j->right, qualifiers) : nullptr;
  }
  const bool all = std::ranges::all_of(qualifiers, [&](const auto& q) { return left.contains(q) || right.contains(q); });
  return inner && all ? j : nullptr;
}

struct ColumnEquality {
  std::string left_qualifier, left_column, right_qualifier, right_column;
};

void join_column_equalities(const ScalarExpr& e, std::vector<ColumnEquality>& out) {
  if (const auto* a = std::get_if<ScalarExpr::And>(&e.node)) {
    for (const auto& part : a->operands) join_column_equalities(part, out);
    return;
  }
  const auto* b = std::get_if<ScalarExpr::Binary>(&e.node);
  if (!b || b->op != BinaryOp::Equal) return;
  const auto* l = std::get_if<ScalarExpr::QualifiedColumn>(&b->lhs->node);
  const auto* r = std::get_if<ScalarExpr::QualifiedColumn>(&b->rhs->node);
  if (l && r) out.push_back(ColumnEquality{l->qualifier, l->column, r->qualifier, r->column});
}

bool is_constant(const ScalarExpr& e) {
  return std::holds_alternative<ScalarExpr::Literal>(e.node) || std::holds_alternative<ScalarExpr::Param>(e.node);
}

bool propagate_join_filter_pair(const QualifierFilters& input, QualifierFilters& working,
                                const std::set<std::string>& from, const std::set<std::string>& to,
                                const std::string& qs, const std::string& cs, const std::string& qt,
                                const std::string& ct) {
  if (!from.contains(qs) || !to.contains(qt)) return false;
  auto it = input.find(qs);
  if (it == input.end() || it->second.empty()) return false;
  bool added = false;
  auto is_source_column = [&](const ScalarExpr& e) {
    const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node);
    return q && q->qualifier == qs && q->column == cs;
  };
  for (const auto& f : it->second) {
    const auto* b = std::get_if<ScalarExpr::Binary>(&f.node);
    if (!b || b->op != BinaryOp::Equal) continue;
    const ScalarExpr* constant = nullptr;
    if (is_source_column(*b->lhs) && is_constant(*b->rhs)) constant = &*b->rhs;
    if (is_source_column(*b->rhs) && is_constant(*b->lhs)) constant = &*b->lhs;
    if (!constant) continue;
    working[qt].push_back(ScalarExpr(ScalarExpr::Binary{BinaryOp::Equal, zoq_execution::scalar::qualified_column(qt, ct),
                                                        ScalarExpr(*constant)}));
    added = true;
  }
  return added;
}

}  // namespace

// Column name -> the qualifier of the one stored table of the FROM clause that has it (empty
// when several do); none when some item is not a stored table, whose columns are not known
// before it runs.
std::optional<std::map<std::string, std::string>> column_owners(Engine& engine, const pm::SourcePlan& source,
                                                                const CteScope& scope) {
  std::map<std::string, std::string> owners;
  bool known = true;
  std::function<void(const pm::SourcePlan&)> walk = [&](const pm::SourcePlan& s) {
    if (!known) return;
    if (const auto* j = std::get_if<pm::SourcePlan::Join>(&s.node)) {
      walk(*j->left);
      walk(*j->right);
      return;
    }
    const auto* t = std::get_if<pm::SourcePlan::Table>(&s.node);
    if (!t || scope.ctes.contains(t->name)) {
      known = false;
      return;
    }
    auto table = engine.try_table(t->name);
    if (!table || !*table) {
      known = false;
      return;
    }
    auto names = engine.try_table_columns(t->name);
    if (!names) {
      known = false;
      return;
    }
    const std::string q = t->alias.value_or(t->name);
    for (const auto& n : *names) {
      auto [it, fresh] = owners.emplace(n, q);
      if (!fresh && it->second != q) it->second.clear();
    }
  };
  walk(source);
  if (!known) return std::nullopt;
  return owners;
}

// The conjunct with every unqualified column qualified by its owner; none when some column
// has no single owner (it may name an enclosing row, or be ambiguous).
std::optional<ScalarExpr> qualify_by_owner(const ScalarExpr& e, const std::map<std::string, std::string>& owners) {
  if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) {
    auto it = owners.find(c->name);
    if (it == owners.end() || it->second.empty()) return std::nullopt;
    return zoq_execution::scalar::qualified_column(it->second, c->name);
  }
  if (expr_contains_subquery(e)) return std::nullopt;
  ScalarExpr out = e;
  bool ok = true;
  // Rebuild the children in place through the shared walker's order.
  std::vector<ScalarExpr*> children;
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
          for (auto& a : n.args) children.push_back(&a);
          for (auto& o : n.order_by) children.push_back(&o.expr);
          if (n.filter) children.push_back(&**n.filter);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
          for (auto& a : n.elements) children.push_back(&a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
          children.push_back(&*n.lhs);
          children.push_back(&*n.rhs);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                             std::is_same_v<T, ScalarExpr::Cast>) {
          children.push_back(&*n.expr);
        } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
          for (auto& a : n.operands) children.push_back(&a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
          children.push_back(&*n.expr);
          children.push_back(&*n.low);
          children.push_back(&*n.high);
        } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
          children.push_back(&*n.expr);
          for (auto& a : n.list) children.push_back(&a);
        } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
          if (n.base) children.push_back(&**n.base);
          for (auto& [w, t] : n.when) {
            children.push_back(&w);
            children.push_back(&t);
          }
          if (n.else_branch) children.push_back(&**n.else_branch);
        } else if constexpr (std::is_same_v<T, ScalarExpr::WindowCall> || std::is_same_v<T, ScalarExpr::Star>) {
          ok = false;
        }
      },
      out.node);
  for (auto* child : children) {
    if (!ok) break;
    auto q = qualify_by_owner(*child, owners);
    if (!q) {
      ok = false;
    } else {
      *child = std::move(*q);
    }
  }
  if (!ok) return std::nullopt;
  return out;
}

bool general_road_only() { return t_general_road_only; }

WherePlacement place_where(Engine& engine, const pm::QueryBlockPlan& block, const CteScope* scope) {
  WherePlacement out;
  out.residual = block.where;
  if (general_road_only() || !block.from) return out;
  out.hints.prune = column_prune_for_stmt(engine, block, *block.from);
  if (!block.where) return out;

  FromShape shape;
  shape.walk(*block.from, true);
  if (shape.has_unqualified_item) return out;
  const bool single_item = !std::holds_alternative<pm::SourcePlan::Join>(block.from->node);

  std::optional<std::map<std::string, std::string>> owners;
  if (scope && !single_item) owners = column_owners(engine, *block.from, *scope);

  std::vector<ScalarExpr> conjuncts, residual;
  flatten_and_filter_parts(*block.where, conjuncts);
  for (auto& c : conjuncts) {
    if (expr_contains_subquery(c) || expr_contains_volatile_function(engine, c)) {
      residual.push_back(std::move(c));
      continue;
    }
    std::set<std::string> qualifiers;
    bool unqualified = false;
    collect_qualifiers(c, qualifiers, unqualified);
    if (unqualified && owners) {
      if (auto qualified = qualify_by_owner(c, *owners)) {
        c = std::move(*qualified);
        qualifiers.clear();
        unqualified = false;
        collect_qualifiers(c, qualifiers, unqualified);
      }
    }
    // Qualifiers that name no FROM item name an enclosing query's row, which the item's
    // filter reads exactly as the block would.
    std::set<std::string> local;
    for (const auto& q : qualifiers) {
      if (shape.items.contains(q)) local.insert(q);
    }
    if (single_item && !shape.items.empty()) {
      // One item: every column the conjunct names is read from it or from an enclosing row,
      // at the item exactly as above it.
      const auto& q = shape.items.begin()->first;
      if ((unqualified || !local.empty()) && shape.filterable(q)) {
        out.hints.filters[q].push_back(std::move(c));
        continue;
      }
    } else if (!unqualified && local.size() == 1) {
      const auto& q = *local.begin();
      if (shape.filterable(q)) {
        out.hints.filters[q].push_back(std::move(c));
        continue;
      }
    } else if (!unqualified && qualifiers.size() >= 2 && local.size() == qualifiers.size() &&
               std::ranges::all_of(qualifiers, [&](const auto& q) { return shape.filterable(q); })) {
      if (const auto* j = join_for(*block.from, qualifiers)) {
        out.hints.join_conditions[j].push_back(std::move(c));
        continue;
      }
    }
    residual.push_back(std::move(c));
  }
  out.residual = combine_filters(std::move(residual));
  return out;
}

std::optional<QualifierFilters> propagated_join_filters(const QualifierFilters& filters, const pm::SourcePlan& from,
                                                        const pm::SourcePlan& to,
                                                        const std::optional<ScalarExpr>& condition) {
  if (!condition) return std::nullopt;
  QualifierFilters working = filters;
  const auto from_set = expression_shape::from_qualifier_set(from);
  const auto to_set = expression_shape::from_qualifier_set(to);
  std::vector<ColumnEquality> equalities;
  join_column_equalities(*condition, equalities);
  bool added = false;
  for (const auto& e : equalities) {
    added = propagate_join_filter_pair(filters, working, from_set, to_set, e.left_qualifier, e.left_column,
                                       e.right_qualifier, e.right_column) || added;
    added = propagate_join_filter_pair(filters, working, from_set, to_set, e.right_qualifier, e.right_column,
                                       e.left_qualifier, e.left_column) || added;
  }
  if (!added) return std::nullopt;
  return working;
}

OperatorPtr attach_qualifier_filter(OperatorPtr op, const std::string& qualifier, const FromHints* hints,
                                    Engine& engine, Params params, CteScope& scope) {
  if (!hints) return op;
  auto it = hints->filters.find(qualifier);
  if (it == hints->filters.end()) return op;
  auto filter = combine_filters(it->second);
  if (!filter) return op;
  return zoq_execution::relational::filter::Filter::with_evaluator(
      std::move(op), std::move(*filter), EngineExpressionEvaluator::shared(engine, params, scope));
}

}  // namespace zoq_engine::sql::select

namespace zoq_engine::sql {

GeneralRoadOnly::GeneralRoadOnly() : previous_(select::t_general_road_only) { select::t_general_road_only = true; }
GeneralRoadOnly::~GeneralRoadOnly() { select::t_general_road_only = previous_; }

}  // namespace zoq_engine::sql
