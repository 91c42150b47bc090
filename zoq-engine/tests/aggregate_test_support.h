// Builders for bound expressions and block plans, and a runner that drives a block's
// aggregation through the real HashAggregate operator at a given work_mem.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zoq-engine/sql/aggregates/executor.h"
#include "zoq-execution/scan.h"

namespace zoq_engine::sql::aggregates::testing {

using zoq_core::types::value::DecimalValue;
using zoq_execution::batch::Row;
using zoq_execution::scalar::ScalarExpr;
using zoq_execution::scalar::ScalarOrder;
using zoq_planner::unified_plan::model::ProjectionPlan;
using zoq_planner::unified_plan::model::QueryBlockPlan;
using E = ScalarExpr;

inline constexpr std::uint64_t kSmallWorkMem = 64 * 1024;
inline constexpr std::uint64_t kLargeWorkMem = 64 * 1024 * 1024;

inline ScalarExpr col(std::string name) { return E::Column{std::move(name)}; }
inline ScalarExpr lit(Value v) { return E::Literal{std::move(v)}; }
inline ScalarExpr lit_int(std::int64_t v) { return lit(Value::integer(v)); }
inline ScalarExpr lit_str(std::string v) { return lit(Value::str(std::move(v))); }
inline ScalarExpr bin(zoq_sql::ast::expressions::BinaryOp op, ScalarExpr l, ScalarExpr r) {
  return E::Binary{op, std::move(l), std::move(r)};
}
inline ScalarExpr call(std::string name, std::vector<ScalarExpr> args = {}, bool distinct = false,
                       std::vector<ScalarOrder> order_by = {}) {
  E::Func f;
  f.name = std::move(name);
  f.args = std::move(args);
  f.distinct = distinct;
  f.order_by = std::move(order_by);
  return f;
}
inline ScalarExpr with_filter(ScalarExpr f, ScalarExpr condition) {
  std::get<E::Func>(f.node).filter = std::move(condition);
  return f;
}
inline ScalarOrder order(ScalarExpr e, bool desc = false) {
  ScalarOrder o;
  o.expr = std::move(e);
  o.descending = desc;
  return o;
}
inline ProjectionPlan item(ScalarExpr e, std::optional<std::string> alias = std::nullopt) {
  return ProjectionPlan{std::move(e), std::move(alias)};
}
inline DecimalValue dec(std::string_view text) { return *DecimalValue::parse(text); }

inline QueryBlockPlan block(std::vector<ProjectionPlan> items, std::vector<ScalarExpr> group_by = {}) {
  QueryBlockPlan p;
  p.projections = std::move(items);
  p.group_by = std::move(group_by);
  p.compute = zoq_planner::unified_plan::model::ComputePlan::Aggregate;
  return p;
}

inline Row row(std::initializer_list<std::pair<const std::string, Value>> cells) { return Row(cells); }

// Runs the block over the rows through HashAggregate; the output rows in order, or the error.
inline zoq_execution::physical::ExecResult<std::vector<Row>> run_block(
    const QueryBlockPlan& plan, std::vector<std::string> columns, std::vector<Row> rows, std::uint64_t work_mem,
    std::shared_ptr<const AggregateEngine> engine = std::make_shared<NoHostAggregates>()) {
  auto executor = std::make_unique<executor::PhysicalAggregateExecutor>(engine, plan, EvaluationScope{}, columns, work_mem);
  auto schema = executor->output_columns();
  auto scan = zoq_execution::scan::TableScan::from_rows(std::move(columns), std::move(rows));
  auto op = zoq_execution::relational::aggregate::HashAggregate::with_executor(std::move(scan), std::move(schema),
                                                                              std::move(executor));
  auto out = zoq_execution::physical::run_to_rows(*op);
  if (!out) return std::unexpected(out.error());
  return std::move(out->rows);
}

// Runs at 64 kB and at 64 MB; both must succeed with identical rows, which are returned.
inline std::vector<Row> run_both(const QueryBlockPlan& plan, const std::vector<std::string>& columns,
                                 const std::vector<Row>& rows) {
  auto small = run_block(plan, columns, rows, kSmallWorkMem);
  auto large = run_block(plan, columns, rows, kLargeWorkMem);
  EXPECT_TRUE(small.has_value()) << (small ? "" : small.error().to_string());
  EXPECT_TRUE(large.has_value()) << (large ? "" : large.error().to_string());
  if (!small || !large) return {};
  EXPECT_EQ(small->size(), large->size());
  for (std::size_t i = 0; i < std::min(small->size(), large->size()); ++i) {
    // Value equality treats NaN as NaN and 1 as 1.0; the debug text also tells kinds apart.
    EXPECT_EQ(zoq_core::types::value::to_debug_string(Value::map((*small)[i])),
              zoq_core::types::value::to_debug_string(Value::map((*large)[i])))
        << "row " << i;
  }
  return *large;
}

inline std::string debug(const Value& v) { return zoq_core::types::value::to_debug_string(v); }

}  // namespace zoq_engine::sql::aggregates::testing
