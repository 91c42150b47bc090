// eval_scalar: the value of one bound scalar expression for one row, with SQL three-valued
// logic. The single evaluator behind filters, projections, joins, aggregation and window
// arguments, data changes, LIMIT and OFFSET and the retrieval bridge. The caller supplies the
// row, the statement parameters and, optionally, the engine hook (function calls into the
// engine) and a subquery runner (scalar, EXISTS and IN subqueries). Evaluation keeps no state,
// takes no locks and may be re-entered through the hook or the runner on the same thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-sql/expr/eval_context.h"

namespace zoq_execution::scalar {

using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;
using zoq_sql::expr::CallArg;
using zoq_sql::expr::CallArgs;
using zoq_sql::expr::EngineHook;
using zoq_sql::expr::EvalContext;
using zoq_sql::expr::RowLookup;
using zoq_sql::expr::RowMap;
using zoq_sql::params::SQLParam;

// The rows of one subquery run, pulled one at a time.
class SubqueryRows {
 public:
  virtual ~SubqueryRows() = default;
  // The next row, an error, or none once the rows are exhausted.
  virtual std::optional<SQLResult<RowMap>> next() = 0;
};

// The output of one subquery run, consumed by one of the three reductions.
struct SubqueryResult {
  std::vector<std::string> columns;
  std::unique_ptr<SubqueryRows> rows;

  // Whether a first row exists.
  SQLResult<bool> into_exists() &&;
  // Null for no rows; the first column of the only row; a second row or a row without
  // columns is an error.
  SQLResult<Value> into_scalar_value() &&;
  // Whether some row's first column equals the probe by value equality (Null matches Null).
  SQLResult<bool> contains(const Value& probe) &&;
};

// Runs the subqueries of an expression, identified by the slot index the expression holds.
// `row` is the outer row of a correlated subquery.
class ScalarSubqueryRunner {
 public:
  virtual ~ScalarSubqueryRunner() = default;
  virtual SQLResult<SubqueryResult> execute_subquery(std::uint64_t slot, const RowMap* row,
                                                     std::span<const SQLParam> params) = 0;
  virtual SQLResult<Value> scalar_subquery_value(std::uint64_t slot, const RowMap* row,
                                                 std::span<const SQLParam> params) = 0;
  virtual SQLResult<bool> subquery_exists(std::uint64_t slot, const RowMap* row, std::span<const SQLParam> params) = 0;
  virtual SQLResult<bool> subquery_contains(std::uint64_t slot, const Value& probe, const RowMap* row,
                                            std::span<const SQLParam> params) = 0;
  // `probe IN (subquery)` under SQL's NULL rules: true on a match; otherwise NULL when the
  // probe is NULL or some row's first column is NULL (and the subquery has rows), else false.
  // Runners that only know plain membership answer it as a boolean.
  virtual SQLResult<Value> subquery_membership(std::uint64_t slot, const Value& probe, const RowMap* row,
                                               std::span<const SQLParam> params) {
    auto contained = subquery_contains(slot, probe, row, params);
    if (!contained) return std::unexpected(std::move(contained.error()));
    return Value::boolean(*contained);
  }
};

// The context of eval_scalar: borrowed references only, cheap to copy.
struct ScalarEvalContext {
  std::span<const SQLParam> params;
  const RowMap* row = nullptr;
  // When present, used for column lookups in place of `row`.
  const RowLookup* row_lookup = nullptr;
  EngineHook* engine_hook = nullptr;
  ScalarSubqueryRunner* subquery_runner = nullptr;

  // Columns through `lookup` (with its row map, if it has one); no hook, no runner.
  static ScalarEvalContext from_row_lookup(const RowLookup& lookup, std::span<const SQLParam> params);

  // The function library's view of this context.
  EvalContext sql_context() const;
};

SQLResult<Value> eval_scalar(const ScalarExpr& expr, const ScalarEvalContext& ctx);

// The call's arguments left to right; a `__named_arg(name, value)` call is the named argument
// name => value (name lower-cased).
SQLResult<CallArgs> eval_call_arguments(std::span<const ScalarExpr> args, const ScalarEvalContext& ctx);

// `probe IN (subquery in slot)` through the context's runner.
SQLResult<bool> execute_in_subquery(std::uint64_t slot, const Value& probe, const ScalarEvalContext& ctx);

}  // namespace zoq_execution::scalar
