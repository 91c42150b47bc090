// Which query an aggregate call of a subquery belongs to, and the enclosing query's columns in a
// grouped subquery's select list. PostgreSQL gives an aggregate to the nearest query whose
// columns its arguments read: sum(t.x + o.k) inside a subquery over t is the subquery's own
// aggregate, while sum(o.k) there aggregates the enclosing query over o. The engine evaluates
// aggregates only at the level where they are written, so a call of the second kind is refused
// rather than silently computed over the subquery's rows.
//
// Outside aggregate calls an enclosing query's column is one value for the whole subquery run,
// so a grouped subquery may select it without grouping by it (SELECT o.k FROM t GROUP BY t.g).
#include <functional>
#include <type_traits>

#include <fmt/format.h>

#include "query_internal.h"
#include "zoq-engine/sql/aggregates/analysis.h"

namespace zoq_engine::sql::select {

namespace {

// What the arguments of one aggregate call read.
struct ColumnReads {
  bool own = false;       // a column of the block's own input
  bool outer = false;     // a column only an enclosing row has
  bool opaque = false;    // a subquery or a star, whose reads are not followed here
  std::string outer_name; // the first outer column, for the message
};

void note_column(ColumnReads& reads, const Row& own_columns, const CteScope& scope, std::string_view shown,
                 const std::function<const Value*(const Row&)>& find) {
  if (find(own_columns)) {
    reads.own = true;
    return;
  }
  for (const Row* row : scope.outer_rows) {
    if (row && find(*row)) {
      if (!reads.outer) reads.outer_name = std::string(shown);
      reads.outer = true;
      return;
    }
  }
}

void scan(const ScalarExpr& e, ColumnReads& reads, const Row& own, const CteScope& scope) {
  auto all = [&](const std::vector<ScalarExpr>& list) {
    for (const auto& c : list) scan(c, reads, own, scope);
  };
  std::visit(
      [&](const auto& n) {
        using N = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<N, ScalarExpr::Column>) {
          note_column(reads, own, scope, n.name,
                      [&](const Row& r) { return zoq_sql::expr::row_map_column(r, n.name); });
        } else if constexpr (std::is_same_v<N, ScalarExpr::QualifiedColumn>) {
          note_column(reads, own, scope, fmt::format("{}.{}", n.qualifier, n.column), [&](const Row& r) {
            return zoq_sql::expr::row_map_qualified_column(r, n.qualifier, n.column, n.key);
          });
        } else if constexpr (std::is_same_v<N, ScalarExpr::ScalarSubquery> || std::is_same_v<N, ScalarExpr::Exists> ||
                             std::is_same_v<N, ScalarExpr::WindowCall>) {
          reads.opaque = true;
        } else if constexpr (std::is_same_v<N, ScalarExpr::InSubquery>) {
          reads.opaque = true;
          scan(*n.expr, reads, own, scope);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Func>) {
          all(n.args);
          for (const auto& o : n.order_by) scan(o.expr, reads, own, scope);
          if (n.filter) scan(**n.filter, reads, own, scope);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Array>) {
          all(n.elements);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Binary>) {
          scan(*n.lhs, reads, own, scope);
          scan(*n.rhs, reads, own, scope);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Not> || std::is_same_v<N, ScalarExpr::IsNull> ||
                             std::is_same_v<N, ScalarExpr::Cast>) {
          scan(*n.expr, reads, own, scope);
        } else if constexpr (std::is_same_v<N, ScalarExpr::And> || std::is_same_v<N, ScalarExpr::Or>) {
          all(n.operands);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Between>) {
          scan(*n.expr, reads, own, scope);
          scan(*n.low, reads, own, scope);
          scan(*n.high, reads, own, scope);
        } else if constexpr (std::is_same_v<N, ScalarExpr::InList>) {
          scan(*n.expr, reads, own, scope);
          all(n.list);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Case>) {
          if (n.base) scan(**n.base, reads, own, scope);
          for (const auto& [when, then] : n.when) {
            scan(when, reads, own, scope);
            scan(then, reads, own, scope);
          }
          if (n.else_branch) scan(**n.else_branch, reads, own, scope);
        }
      },
      e.node);
}

// The value of an enclosing query's column that the block's own input lacks; the subquery
// running at that level and deeper is then correlated.
const Value* outer_only_value(const Row& own, CteScope& scope, const std::function<const Value*(const Row&)>& find) {
  if (find(own)) return nullptr;
  for (std::size_t k = scope.outer_rows.size(); k-- > 0;) {
    if (!scope.outer_rows[k]) continue;
    if (const auto* v = find(*scope.outer_rows[k])) {
      for (std::size_t j = k; j < scope.outer_read.size(); ++j) scope.outer_read[j] = true;
      return v;
    }
  }
  return nullptr;
}

void bind_outer(ScalarExpr& e, const aggregates::AggregateEngine& engine, const Row& own, CteScope& scope) {
  if (aggregates::analysis::is_aggregate(engine, e)) return;
  auto sub = [&](ScalarExpr& c) { bind_outer(c, engine, own, scope); };
  std::visit(
      [&](auto& n) {
        using N = std::decay_t<decltype(n)>;
        const Value* v = nullptr;
        if constexpr (std::is_same_v<N, ScalarExpr::Column>) {
          v = outer_only_value(own, scope, [&](const Row& r) { return zoq_sql::expr::row_map_column(r, n.name); });
        } else if constexpr (std::is_same_v<N, ScalarExpr::QualifiedColumn>) {
          v = outer_only_value(own, scope, [&](const Row& r) {
            return zoq_sql::expr::row_map_qualified_column(r, n.qualifier, n.column, n.key);
          });
        } else if constexpr (std::is_same_v<N, ScalarExpr::Func>) {
          for (auto& a : n.args) sub(a);
          if (n.filter) sub(**n.filter);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Array>) {
          for (auto& a : n.elements) sub(a);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Binary>) {
          sub(*n.lhs);
          sub(*n.rhs);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Not> || std::is_same_v<N, ScalarExpr::IsNull> ||
                             std::is_same_v<N, ScalarExpr::Cast>) {
          sub(*n.expr);
        } else if constexpr (std::is_same_v<N, ScalarExpr::And> || std::is_same_v<N, ScalarExpr::Or>) {
          for (auto& a : n.operands) sub(a);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Between>) {
          sub(*n.expr);
          sub(*n.low);
          sub(*n.high);
        } else if constexpr (std::is_same_v<N, ScalarExpr::InList>) {
          sub(*n.expr);
          for (auto& a : n.list) sub(a);
        } else if constexpr (std::is_same_v<N, ScalarExpr::Case>) {
          if (n.base) sub(**n.base);
          for (auto& [when, then] : n.when) {
            sub(when);
            sub(then);
          }
          if (n.else_branch) sub(**n.else_branch);
        }
        if (v) e = ScalarExpr(ScalarExpr::Literal{*v});
      },
      e.node);
}

}  // namespace

void bind_outer_columns(const aggregates::AggregateEngine& engine, std::vector<pm::ProjectionPlan>& items,
                        const std::vector<std::string>& input, CteScope& scope) {
  if (scope.outer_rows.empty()) return;
  Row own;
  for (const auto& c : input) own.emplace(c, Value::null());
  for (auto& item : items) bind_outer(item.expr, engine, own, scope);
}

SQLResult<void> refuse_outer_level_aggregates(const aggregates::AggregateEngine& engine,
                                              const std::vector<pm::ProjectionPlan>& items,
                                              const std::vector<std::string>& input, const CteScope& scope) {
  if (scope.outer_rows.empty()) return {};
  // The block's input columns under the row-map lookup rules every evaluation follows.
  Row own;
  for (const auto& c : input) own.emplace(c, Value::null());
  std::vector<const ScalarExpr*> calls;
  for (const auto& item : items) aggregates::analysis::collect_aggregate_exprs(engine, item.expr, calls);
  for (const ScalarExpr* call : calls) {
    ColumnReads reads;
    const auto& f = std::get<ScalarExpr::Func>(call->node);
    for (const auto& a : f.args) scan(a, reads, own, scope);
    for (const auto& o : f.order_by) scan(o.expr, reads, own, scope);
    if (f.filter) scan(**f.filter, reads, own, scope);
    if (reads.outer && !reads.own && !reads.opaque) {
      return std::unexpected(SQLError::unsupported(fmt::format(
          "aggregate {}() over column {} of an enclosing query only", f.name, reads.outer_name)));
    }
  }
  return {};
}

}  // namespace zoq_engine::sql::select
