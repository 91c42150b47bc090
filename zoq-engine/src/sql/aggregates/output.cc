#include "zoq-engine/sql/aggregates/output.h"

#include <set>

#include <fmt/format.h>

#include "zoq-engine/sql/aggregates/analysis.h"
#include "zoq-engine/sql/aggregates/finalize.h"
#include "zoq-engine/sql/aggregates/rewrite.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_engine::sql::aggregates::output {

using zoq_execution::scalar::eval_scalar;
using E = zoq_execution::scalar::ScalarExpr;

namespace {

// `expr` with every part that is one of the grouping expressions replaced by the group's key
// value, so that an expression over grouped columns (upper(a), a + 1) is computed per group.
E with_key_values(const E& expr, const QueryBlockPlan& plan, std::span<const Value> key) {
  const std::size_t n = std::min(plan.group_by.size(), key.size());
  for (std::size_t j = 0; j < n; ++j)
    if (analysis::exprs_match(expr, plan.group_by[j])) return E(E::Literal{key[j]});
  E out = expr;
  auto sub = [&](E& child) { child = with_key_values(child, plan, key); };
  std::visit(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, E::Func>) {
          for (auto& a : x.args) sub(a);
        } else if constexpr (std::is_same_v<T, E::Array>) {
          for (auto& a : x.elements) sub(a);
        } else if constexpr (std::is_same_v<T, E::Binary>) {
          sub(*x.lhs);
          sub(*x.rhs);
        } else if constexpr (std::is_same_v<T, E::Not> || std::is_same_v<T, E::IsNull> ||
                             std::is_same_v<T, E::Cast>) {
          sub(*x.expr);
        } else if constexpr (std::is_same_v<T, E::And> || std::is_same_v<T, E::Or>) {
          for (auto& a : x.operands) sub(a);
        } else if constexpr (std::is_same_v<T, E::Between>) {
          sub(*x.expr);
          sub(*x.low);
          sub(*x.high);
        } else if constexpr (std::is_same_v<T, E::InList>) {
          sub(*x.expr);
          for (auto& a : x.list) sub(a);
        } else if constexpr (std::is_same_v<T, E::Case>) {
          if (x.base) sub(**x.base);
          for (auto& [w, t] : x.when) {
            sub(w);
            sub(t);
          }
          if (x.else_branch) sub(**x.else_branch);
        }
      },
      out.node);
  return out;
}

}  // namespace

std::vector<std::string> projection_columns(const QueryBlockPlan& plan) {
  std::vector<std::string> labels;
  std::set<std::string, std::less<>> used;
  for (const auto& p : plan.projections) {
    std::string label = finalize::projection_label_at(p);
    if (used.contains(label)) {
      for (std::size_t n = 1;; ++n) {
        std::string candidate = fmt::format("{}_{}", label, n);
        if (!used.contains(candidate)) {
          label = std::move(candidate);
          break;
        }
      }
    }
    used.insert(label);
    labels.push_back(std::move(label));
  }
  return labels;
}

SQLResult<std::optional<Row>> finish_group(const AggregateEngine& engine, const QueryBlockPlan& plan,
                                           std::vector<accumulator::AggregateAccumulator> accumulators,
                                           std::span<const Value> key, const EvaluationScope& scope,
                                           bool grouping_set_member) {
  const auto labels = projection_columns(plan);
  const Row context = analysis::group_context_row(plan, key);
  const auto ctx = eval_context(engine, scope, context);
  Row out;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < plan.projections.size(); ++i) {
    const auto& expr = plan.projections[i].expr;
    std::vector<const zoq_execution::scalar::ScalarExpr*> calls;
    analysis::collect_aggregate_exprs(engine, expr, calls);
    if (!calls.empty()) {
      auto rewritten = rewrite::replace_aggregates_with_values(engine, expr, accumulators, accumulators.size(), cursor);
      if (!rewritten) return std::unexpected(rewritten.error());
      auto v = eval_scalar(*rewritten, ctx);
      if (!v) return std::unexpected(v.error());
      out.insert_or_assign(labels[i], std::move(*v));
    } else if (analysis::expr_references_columns(expr)) {
      std::optional<Value> found;
      std::size_t n = std::min(plan.group_by.size(), key.size());
      for (std::size_t j = 0; j < n && !found; ++j)
        if (analysis::exprs_match(expr, plan.group_by[j])) found = key[j];
      if (!found) {
        // Built from grouped values alone, it is one value per group.
        auto grouped = with_key_values(expr, plan, key);
        if (!analysis::expr_references_columns(grouped)) {
          auto v = eval_scalar(grouped, ctx);
          if (!v) return std::unexpected(v.error());
          found = std::move(*v);
        }
      }
      if (!found) {
        if (!grouping_set_member)
          return std::unexpected(SQLError::unsupported(
              fmt::format("non-aggregated projection `{}` must appear in GROUP BY", labels[i])));
        found = Value::null();
      }
      out.insert_or_assign(labels[i], std::move(*found));
    } else {
      auto v = eval_scalar(expr, ctx);
      if (!v) return std::unexpected(v.error());
      out.insert_or_assign(labels[i], std::move(*v));
    }
  }
  if (!plan.having) return std::optional<Row>{std::move(out)};
  auto resolved = analysis::resolve_having::walk(engine, *plan.having, plan, accumulators, accumulators.size());
  if (!resolved) return std::unexpected(resolved.error());
  Row having_row = context;
  for (const auto& [k, v] : out) having_row.insert_or_assign(k, v);
  auto keep = eval_scalar(*resolved, eval_context(engine, scope, having_row));
  if (!keep) return std::unexpected(keep.error());
  if (!zoq_sql::expr::binary::truthy(*keep)) return std::optional<Row>{};
  return std::optional<Row>{std::move(out)};
}

namespace {
SQLResult<void> push_batch(zoq_execution::spill::SpillBuffer& out, std::span<const std::string> labels,
                           std::vector<Row>& pending) {
  zoq_execution::batch::Batch batch;
  batch.schema.columns.assign(labels.begin(), labels.end());
  batch.rows = std::move(pending);
  pending = {};
  pending.reserve(kOutputBatchRows);
  auto pushed = out.push(std::move(batch));
  if (!pushed) return std::unexpected(to_sql_error(pushed.error()));
  return {};
}
}  // namespace

SQLResult<void> push_output_row(zoq_execution::spill::SpillBuffer& out, std::span<const std::string> labels,
                                std::vector<Row>& pending, Row row) {
  if (pending.capacity() < kOutputBatchRows) pending.reserve(kOutputBatchRows);
  pending.push_back(std::move(row));
  if (pending.size() >= kOutputBatchRows) return push_batch(out, labels, pending);
  return {};
}

SQLResult<void> flush_output_rows(zoq_execution::spill::SpillBuffer& out, std::span<const std::string> labels,
                                  std::vector<Row>& pending) {
  if (pending.empty()) return {};
  return push_batch(out, labels, pending);
}

}  // namespace zoq_engine::sql::aggregates::output
