// Window planning: every window call of a select list is cut out of its expression, replaced by
// a reference to a hidden column "__window_<item>_<n>", and becomes a slot that says how the
// window executor computes that column.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-planner/unified_plan/model.h"
#include "zoq-sql/ast/expressions/expr.h"

namespace zoq_engine::sql::window {

using zoq_execution::scalar::ScalarExpr;
using zoq_execution::scalar::ScalarOrder;
using zoq_execution::scalar::ScalarWindowFrame;

struct WindowSlot {
  std::string column_name;
  std::string function_name;
  std::vector<ScalarExpr> args;
  std::vector<ScalarExpr> partition_by;
  std::vector<ScalarOrder> order_by;
  std::optional<ScalarWindowFrame> frame;
};

struct PreparedWindowPlan {
  std::vector<WindowSlot> slots;
  std::vector<zoq_planner::unified_plan::model::ProjectionPlan> projections;
};

namespace planning {

bool expr_has_window(const zoq_sql::ast::expressions::Expr& expr);

std::pair<ScalarExpr, bool> rewrite_window_expr(const ScalarExpr& expr, std::uint64_t item, std::uint64_t& counter,
                                                std::vector<WindowSlot>& slots);
std::pair<std::vector<ScalarExpr>, bool> rewrite_window_exprs(const std::vector<ScalarExpr>& exprs, std::uint64_t item,
                                                              std::uint64_t& counter, std::vector<WindowSlot>& slots);
std::pair<std::vector<ScalarOrder>, bool> rewrite_window_order_by(const std::vector<ScalarOrder>& items,
                                                                  std::uint64_t item, std::uint64_t& counter,
                                                                  std::vector<WindowSlot>& slots);

// The whole select list: each item rewritten with its own counter; an unaliased item that
// held a window call takes its output label (`labels`, one per item) as alias.
PreparedWindowPlan prepare_window_plan(const std::vector<zoq_planner::unified_plan::model::ProjectionPlan>& projections,
                                       const std::vector<std::string>& labels);

}  // namespace planning
}  // namespace zoq_engine::sql::window
