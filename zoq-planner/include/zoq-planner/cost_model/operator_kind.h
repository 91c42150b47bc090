// OperatorKind: the physical relational operator kinds the cost model and the join enumerator
// name plan nodes with. Its text is the kind's name.
#pragma once

#include <array>
#include <string_view>

#include "zoq-core/debug_text.h"

namespace zoq_planner::cost_model {

enum class OperatorKind {
  TableScan,
  IndexScan,
  Filter,
  Project,
  Sort,
  HashAggregate,
  Window,
  Limit,
  HashJoinInner,
  HashJoinOuter,
  SortMergeJoin,
  NestedLoopJoin,
  IndexJoin,
  SemiJoin,
  AntiJoin,
  CrossJoin,
};

constexpr std::string_view operator_kind_name(OperatorKind kind) {
  constexpr std::array<std::string_view, 16> kNames = {
      "TableScan",     "IndexScan",     "Filter",        "Project",        "Sort",      "HashAggregate",
      "Window",        "Limit",         "HashJoinInner", "HashJoinOuter",  "SortMergeJoin", "NestedLoopJoin",
      "IndexJoin",     "SemiJoin",      "AntiJoin",      "CrossJoin"};
  return kNames[static_cast<std::size_t>(kind)];
}

inline void debug_fmt(zoq_core::debug_text::Formatter& f, OperatorKind kind) { f.unit(operator_kind_name(kind)); }

}  // namespace zoq_planner::cost_model
