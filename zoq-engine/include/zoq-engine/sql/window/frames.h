// Window frames over a partition kept on disk: the partition's rows are read back by number
// from an indexed spill, and each frame bound becomes a row position for the current row.
// ROWS bounds count rows, GROUPS bounds count peer groups, RANGE offset bounds compare the
// first ORDER BY value in the direction of that item.
#pragma once

#include <optional>
#include <vector>

#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-engine/sql/window/planning.h"
#include "zoq-execution/spill/indexed.h"

namespace zoq_engine::sql::window {

using aggregates::AggregateEngine;
using aggregates::EvaluationScope;
using zoq_core::types::value::Value;
using zoq_execution::batch::Row;
using zoq_execution::scalar::ScalarFrameBound;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// One partition in its sort order, read back row by row.
class PartitionRows {
 public:
  PartitionRows(zoq_execution::spill::IndexedSpill& store, const std::vector<ScalarOrder>& order_by,
                const AggregateEngine& engine, const EvaluationScope& scope)
      : store_(&store), order_by_(&order_by), engine_(&engine), scope_(&scope) {}

  std::int64_t size() const { return static_cast<std::int64_t>(store_->rows()); }
  SQLResult<Row> row(std::int64_t i) const;
  SQLResult<std::vector<Value>> key(std::int64_t i) const;
  // The first and last row of row i's peer group (equal ORDER BY values).
  SQLResult<std::int64_t> peer_start(std::int64_t i) const;
  SQLResult<std::int64_t> peer_end(std::int64_t i) const;

  const AggregateEngine& engine() const { return *engine_; }
  const EvaluationScope& scope() const { return *scope_; }
  const std::vector<ScalarOrder>& order_by() const { return *order_by_; }

 private:
  zoq_execution::spill::IndexedSpill* store_;
  const std::vector<ScalarOrder>* order_by_;
  const AggregateEngine* engine_;
  const EvaluationScope* scope_;
};

SQLResult<std::vector<Value>> evaluate_order_key(const std::vector<ScalarOrder>& order_by, const Row& row,
                                                 const AggregateEngine& engine, const EvaluationScope& scope);
bool keys_equal(const std::vector<Value>& a, const std::vector<Value>& b);

std::optional<double> numeric_value(const std::optional<Value>& value);
SQLResult<std::int64_t> eval_frame_offset(const ScalarExpr& offset, const Row& row, const AggregateEngine& engine,
                                          const EvaluationScope& scope);

// The position of one bound for row i; may lie before 0 or past the last row.
SQLResult<__int128> resolve_spilled_frame_bound(const PartitionRows& rows, std::int64_t i,
                                                zoq_sql::ast::expressions::FrameMode mode,
                                                const ScalarFrameBound& bound, bool is_start);

}  // namespace zoq_engine::sql::window
