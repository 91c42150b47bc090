// One query block: its FROM operator (or the single row of a SELECT without FROM), then in a
// fixed order the residual WHERE filter, aggregation, the projection, the sort, LIMIT/OFFSET,
// DISTINCT and the LIMIT above it, collected into a QueryOutput.
//
// Aggregation runs on the operators' built-in aggregates (count, sum, avg, min, max, each
// optionally DISTINCT): aggregate calls and grouping expressions of the select list, HAVING
// and ORDER BY are replaced by references to the aggregate's output columns. Other aggregate
// functions, grouping sets and window functions are refused as unsupported.
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "query_internal.h"
#include "query_roads.h"
#include "zoq-execution/column_selection.h"
#include "zoq-execution/distinct.h"
#include "zoq-execution/external_sort.h"
#include "zoq-execution/relational/aggregate/hash_aggregate.h"
#include "zoq-execution/relational/filter.h"
#include "zoq-execution/relational/limit.h"
#include "zoq-execution/relational/project.h"
#include "zoq-execution/scan.h"

namespace zoq_engine::sql::select {

namespace agg = zoq_execution::relational::aggregate;
using zoq_execution::relational::filter::Filter;
using zoq_execution::relational::limit::Limit;
using zoq_execution::relational::project::Project;
using zoq_execution::relational::sort::SortKey;

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// LIMIT and OFFSET: a non-negative integer, or none for an absent or NULL count.
SQLResult<std::optional<std::uint64_t>> resolve_count(Engine& engine, const std::optional<ScalarExpr>& expr,
                                                      std::string_view label, Params params, CteScope& scope) {
  if (!expr) return std::optional<std::uint64_t>{};
  auto v = eval_without_row(engine, *expr, params, scope);
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->is_null()) return std::optional<std::uint64_t>{};
  std::optional<long double> n;
  if (const auto* i = v->get_if<zoq_core::types::value::ValueKind::Int>()) n = static_cast<long double>(*i);
  if (const auto* f = v->get_if<zoq_core::types::value::ValueKind::Float>()) {
    if (std::isfinite(*f) && std::floor(*f) == *f) n = static_cast<long double>(*f);
  }
  if (!n) return std::unexpected(SQLError::type_mismatch(fmt::format("{} must be an integer", label)));
  if (*n < 0) return std::unexpected(SQLError::type_mismatch(fmt::format("{} must not be negative", label)));
  if (*n > static_cast<long double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::unexpected(SQLError::type_mismatch(fmt::format("{} is out of range", label)));
  }
  return std::optional<std::uint64_t>(static_cast<std::uint64_t>(*n));
}

SQLResult<ScalarExpr> resolve_order_expression(const ScalarExpr& expr, const OutputMapping& mapping) {
  if (const auto* c = std::get_if<ScalarExpr::Column>(&expr.node)) {
    for (const auto& [out, source] : mapping) {
      if (out == c->name) return ScalarExpr(ScalarExpr::Column{source});
    }
    return expr;
  }
  if (const auto* lit = std::get_if<ScalarExpr::Literal>(&expr.node)) {
    if (const auto* n = lit->value.get_if<zoq_core::types::value::ValueKind::Int>()) {
      if (*n < 1 || static_cast<std::uint64_t>(*n) > mapping.size()) {
        return std::unexpected(
            SQLError::type_mismatch(fmt::format("ORDER BY position {} is not in the select list", *n)));
      }
      return ScalarExpr(ScalarExpr::Column{mapping[static_cast<std::size_t>(*n - 1)].second});
    }
  }
  return expr;
}

// ---- aggregation over the built-in aggregates ----

struct AggregateRewrite {
  std::vector<agg::GroupByColumn> group_by;
  std::vector<ScalarExpr> group_exprs;
  std::vector<agg::AggregateSpec> aggregates;
  std::vector<ScalarExpr> aggregate_calls;
  std::optional<SQLError> error;

  static std::optional<agg::AggregateKind> builtin_kind(std::string_view name, std::size_t arity, bool star) {
    const auto n = lower_ascii(name);
    if (n == "count") return star || arity == 0 ? agg::AggregateKind::CountStar : agg::AggregateKind::Count;
    if (n == "sum") return agg::AggregateKind::Sum;
    if (n == "avg") return agg::AggregateKind::Avg;
    if (n == "min") return agg::AggregateKind::Min;
    if (n == "max") return agg::AggregateKind::Max;
    return std::nullopt;
  }

  static const std::string* column_part(const ScalarExpr& e) {
    if (const auto* c = std::get_if<ScalarExpr::Column>(&e.node)) return &c->name;
    if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&e.node)) return &q->column;
    return nullptr;
  }

  // The expression with aggregate calls and grouping expressions replaced by the aggregate's
  // output columns.
  ScalarExpr rewrite(const ScalarExpr& e, const std::function<bool(std::string_view)>& is_aggregate) {
    for (std::size_t i = 0; i < group_exprs.size(); ++i) {
      const auto* a = column_part(e);
      const auto* b = column_part(group_exprs[i]);
      const bool same_column = a && b && *a == *b &&
                               (std::holds_alternative<ScalarExpr::Column>(e.node) ||
                                std::holds_alternative<ScalarExpr::Column>(group_exprs[i].node));
      if (e == group_exprs[i] || same_column) return ScalarExpr(ScalarExpr::Column{group_by[i].output_name});
    }
    if (const auto* f = std::get_if<ScalarExpr::Func>(&e.node); f && is_aggregate(f->name)) {
      const bool star = f->args.size() == 1 && std::holds_alternative<ScalarExpr::Star>(f->args.front().node);
      auto kind = builtin_kind(f->name, f->args.size(), star);
      if (!kind || f->args.size() > 1 || f->filter || !f->order_by.empty()) {
        if (!error) error = SQLError::unsupported(fmt::format("aggregate function {} in a query", f->name));
        return e;
      }
      for (std::size_t j = 0; j < aggregate_calls.size(); ++j) {
        if (aggregate_calls[j] == e) return ScalarExpr(ScalarExpr::Column{aggregates[j].output_name});
      }
      agg::AggregateSpec spec;
      spec.kind = *kind;
      spec.distinct = f->distinct;
      spec.output_name = fmt::format("__zoq_aggregate_{}", aggregates.size());
      if (*kind != agg::AggregateKind::CountStar) spec.argument = ScalarExpr(f->args.front());
      aggregates.push_back(spec);
      aggregate_calls.push_back(e);
      return ScalarExpr(ScalarExpr::Column{spec.output_name});
    }
    ScalarExpr out = e;
    auto recurse = [&](ScalarExpr& child) { child = rewrite(child, is_aggregate); };
    std::visit(
        [&](auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ScalarExpr::Func>) {
            for (auto& a : n.args) recurse(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Array>) {
            for (auto& a : n.elements) recurse(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Binary>) {
            recurse(*n.lhs);
            recurse(*n.rhs);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Not> || std::is_same_v<T, ScalarExpr::IsNull> ||
                               std::is_same_v<T, ScalarExpr::Cast>) {
            recurse(*n.expr);
          } else if constexpr (std::is_same_v<T, ScalarExpr::And> || std::is_same_v<T, ScalarExpr::Or>) {
            for (auto& a : n.operands) recurse(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Between>) {
            recurse(*n.expr);
            recurse(*n.low);
            recurse(*n.high);
          } else if constexpr (std::is_same_v<T, ScalarExpr::InList>) {
            recurse(*n.expr);
            for (auto& a : n.list) recurse(a);
          } else if constexpr (std::is_same_v<T, ScalarExpr::InSubquery>) {
            recurse(*n.expr);
          } else if constexpr (std::is_same_v<T, ScalarExpr::Case>) {
            if (n.base) recurse(**n.base);
            for (auto& [w, t] : n.when) {
              recurse(w);
              recurse(t);
            }
            if (n.else_branch) recurse(**n.else_branch);
          }
        },
        out.node);
    return out;
  }
};

bool is_builtin_aggregate_name(Engine& engine, std::string_view name) {
  const auto n = lower_ascii(name);
  static const std::set<std::string, std::less<>> kKnown = {
      "count", "sum", "avg", "min", "max", "string_agg", "array_agg", "bool_and", "bool_or", "every",
      "json_agg", "jsonb_agg", "json_object_agg", "jsonb_object_agg", "stddev", "stddev_pop", "stddev_samp",
      "variance", "var_pop", "var_samp", "bit_and", "bit_or", "percentile_cont", "percentile_disc", "mode"};
  return kKnown.contains(n) || engine.has_registered_aggregate_function(n);
}

}  // namespace

SQLResult<OperatorPtr> attach_order_limit(OperatorPtr op, const std::vector<pm::OrderPlan>& order_by,
                                          const std::optional<ScalarExpr>& limit,
                                          const std::optional<ScalarExpr>& offset, const OutputMapping& mapping,
                                          Engine& engine, Params params, CteScope& scope, const EvaluatorPtr& evaluator) {
  auto off = resolve_count(engine, offset, "OFFSET", params, scope);
  if (!off) return std::unexpected(std::move(off.error()));
  auto lim = resolve_count(engine, limit, "LIMIT", params, scope);
  if (!lim) return std::unexpected(std::move(lim.error()));
  if (!order_by.empty()) {
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    std::vector<SortKey> keys;
    for (const auto& item : order_by) {
      auto resolved = resolve_order_expression(item.expr, mapping);
      if (!resolved) return std::unexpected(std::move(resolved.error()));
      SortKey key;
      key.expr = ScalarExpr(std::move(*resolved));
      key.descending = item.descending;
      if (item.nulls) key.nulls_first = *item.nulls == zoq_sql::ast::expressions::NullsOrder::First;
      keys.push_back(std::move(key));
    }
    std::optional<std::uint64_t> top_k;
    if (*lim) {
      const std::uint64_t o = off->value_or(0);
      if (**lim > std::numeric_limits<std::uint64_t>::max() - o) {
        return std::unexpected(SQLError::type_mismatch("OFFSET + LIMIT overflow"));
      }
      top_k = **lim + o;
    }
    op = std::make_unique<zoq_execution::external_sort::ExternalSort>(std::move(op), std::move(keys), evaluator, top_k,
                                                                      *budget);
  }
  if (*lim || *off) op = std::make_unique<Limit>(std::move(op), off->value_or(0), *lim);
  return op;
}

SQLResult<QueryOutput> run_query_block(Engine& engine, const pm::QueryBlockPlan& block, Params params,
                                       CteScope& scope, bool spill) {
  auto evaluator = EngineExpressionEvaluator::shared(engine, params, scope);

  // FROM, or the one empty row of a SELECT without FROM.
  OperatorPtr op;
  std::vector<FromColumn> from_columns;
  // The WHERE conjuncts the FROM sources enforce themselves, and the columns they must supply.
  auto placement = place_where(engine, block, &scope);
  if (block.from) {
    auto from = build_from(engine, *block.from, params, scope, &placement.hints);
    if (!from) return std::unexpected(std::move(from.error()));
    op = std::move(from->op);
    from_columns = std::move(from->columns);
  } else {
    // With no FROM and no enclosing row, a bare column name can name nothing: refuse it
    // rather than read it as NULL from the empty input row.
    if (scope.outer_rows.empty()) {
      std::set<std::string, std::less<>> columns;
      for (const auto& item : block.projections) zoq_execution::scalar::collect_columns(item.expr, columns);
      if (block.where) zoq_execution::scalar::collect_columns(*block.where, columns);
      if (!columns.empty()) return std::unexpected(SQLError::unknown_column(*columns.begin()));
    }
    if (auto expanded = run_set_returning_projection(engine, block, params, scope, spill)) return std::move(*expanded);
    op = zoq_execution::scan::TableScan::from_rows({}, std::vector<Row>{Row{}});
  }
  if (placement.residual) op = Filter::with_evaluator(std::move(op), std::move(*placement.residual), evaluator);

  // The select list with `*` written out as the FROM columns.
  std::vector<pm::ProjectionPlan> items;
  for (const auto& p : block.projections) {
    if (!std::holds_alternative<ScalarExpr::Star>(p.expr.node)) {
      items.push_back(p);
      continue;
    }
    for (const auto& c : from_columns) {
      if (is_hidden_column(c.key)) continue;
      ScalarExpr ref = c.qualifier.empty() ? ScalarExpr(ScalarExpr::Column{c.name})
                                           : zoq_execution::scalar::qualified_column(c.qualifier, c.name);
      items.push_back(pm::ProjectionPlan{std::move(ref), c.name});
    }
  }
  std::vector<pm::OrderPlan> order_by = block.order_by;

  if (block.compute == pm::ComputePlan::Window) {
    return std::unexpected(SQLError::unsupported("window functions in a query"));
  }
  if (block.compute == pm::ComputePlan::Aggregate) {
    if (!block.grouping_sets.empty()) return std::unexpected(SQLError::unsupported("GROUPING SETS"));
    AggregateRewrite rewrite;
    for (std::size_t i = 0; i < block.group_by.size(); ++i) {
      rewrite.group_by.push_back(agg::GroupByColumn{fmt::format("__zoq_group_{}", i), ScalarExpr(block.group_by[i])});
      rewrite.group_exprs.push_back(block.group_by[i]);
    }
    auto is_aggregate = [&](std::string_view name) { return is_builtin_aggregate_name(engine, name); };
    for (auto& item : items) {
      const auto labels = projection_labels({item});
      if (!item.alias) item.alias = labels.front();
      item.expr = rewrite.rewrite(item.expr, is_aggregate);
    }
    std::optional<ScalarExpr> having;
    if (block.having) having = rewrite.rewrite(*block.having, is_aggregate);
    for (auto& o : order_by) o.expr = rewrite.rewrite(o.expr, is_aggregate);
    if (rewrite.error) return std::unexpected(std::move(*rewrite.error));
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    op = agg::HashAggregate::new_with_work_mem(std::move(op), std::move(rewrite.group_by),
                                               std::move(rewrite.aggregates),
                                               std::vector<zoq_sql::params::SQLParam>(params.begin(), params.end()), *budget);
    if (having) op = Filter::with_evaluator(std::move(op), ScalarExpr(*having), evaluator);
  }

  const auto labels = projection_labels(items);
  const bool distinct = block.distinct || !block.distinct_on.empty();
  const std::optional<ScalarExpr> no_count;
  const auto& inner_limit = distinct ? no_count : block.limit;
  const auto& inner_offset = distinct ? no_count : block.offset;

  if (!order_by.empty()) {
    // Items that are plain input columns are selected as they are; the rest are computed
    // under generated names next to the input columns, so that ORDER BY may also read
    // columns that are not selected.
    const auto input = zoq_execution::physical::copy_columns(op->schema());
    std::set<std::string> taken(input.begin(), input.end());
    std::set<std::string> used_sources;
    std::vector<zoq_execution::relational::project::Projection> computed;
    OutputMapping mapping;
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::optional<std::string> source;
      if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&items[i].expr.node)) {
        if (taken.contains(q->key) && std::find(input.begin(), input.end(), q->key) != input.end()) source = q->key;
      } else if (const auto* c = std::get_if<ScalarExpr::Column>(&items[i].expr.node)) {
        if (std::find(input.begin(), input.end(), c->name) != input.end()) source = c->name;
      }
      if (!source || used_sources.contains(*source)) {
        std::string name = fmt::format("__zoq_projection_{}", i);
        for (std::size_t n = 1; taken.contains(name); ++n) name = fmt::format("__zoq_projection_{}_{}", i, n);
        taken.insert(name);
        computed.emplace_back(name, ScalarExpr(items[i].expr));
        source = name;
      }
      used_sources.insert(*source);
      mapping.emplace_back(labels[i], *source);
    }
    if (!computed.empty()) op = Project::appending_with_evaluator(std::move(op), std::move(computed), evaluator);
    auto ordered = attach_order_limit(std::move(op), order_by, inner_limit, inner_offset, mapping, engine, params,
                                      scope, evaluator);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
    op = zoq_execution::column_selection::ColumnSelection::with_mapping(std::move(*ordered), mapping);
  } else {
    auto limited =
        attach_order_limit(std::move(op), {}, inner_limit, inner_offset, {}, engine, params, scope, evaluator);
    if (!limited) return std::unexpected(std::move(limited.error()));
    std::vector<zoq_execution::relational::project::Projection> projections;
    for (std::size_t i = 0; i < items.size(); ++i) projections.emplace_back(labels[i], ScalarExpr(items[i].expr));
    op = Project::with_evaluator(std::move(*limited), std::move(projections), evaluator);
  }

  if (distinct) {
    auto budget = work_mem_bytes(engine);
    if (!budget) return std::unexpected(std::move(budget.error()));
    if (!block.distinct_on.empty()) {
      std::vector<ScalarExpr> on;
      for (const auto& e : block.distinct_on) on.push_back(ScalarExpr(e));
      op = zoq_execution::distinct::Distinct::on_with_work_mem(std::move(op), std::move(on), evaluator, *budget);
    } else {
      op = zoq_execution::distinct::Distinct::all_with_work_mem(std::move(op), *budget);
    }
    auto limited = attach_order_limit(std::move(op), {}, block.limit, block.offset, {}, engine, params, scope, evaluator);
    if (!limited) return std::unexpected(std::move(limited.error()));
    op = std::move(*limited);
  }
  return collect_query_operator(engine, labels, std::move(op), spill);
}

}  // namespace zoq_engine::sql::select
