// What grouped execution needs of the engine that runs it: host-registered aggregate functions
// (looked up by name, ASCII case-insensitively) and the hook that scalar evaluation calls back
// through. The Engine handle implements AggregateEngine; tests use small stand-ins.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "zoq-core/types/value.h"
#include "zoq-execution/physical.h"
#include "zoq-execution/scalar/eval_scalar.h"
#include "zoq-sql/error.h"

namespace zoq_engine::sql::aggregates {

using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// The running state of one host aggregate in one group.
class SQLAggregateState {
 public:
  virtual ~SQLAggregateState() = default;
  // Adds one input row (its argument values, in argument order).
  virtual SQLResult<void> observe(std::vector<Value> args) = 0;
  virtual SQLResult<Value> finish() = 0;
};

// An aggregate function the host registered with the engine.
class SQLAggregateFunction {
 public:
  virtual ~SQLAggregateFunction() = default;
  virtual std::unique_ptr<SQLAggregateState> create_state() const = 0;
};

using SQLAggregateFunctionPtr = std::shared_ptr<const SQLAggregateFunction>;

// The engine as aggregation sees it. Lookups take the registry's shared read lock.
class AggregateEngine {
 public:
  virtual ~AggregateEngine() = default;
  virtual SQLAggregateFunctionPtr registered_aggregate_function(std::string_view name) const = 0;
  virtual bool has_registered_aggregate_function(std::string_view name) const = 0;
  // The hook handed to every evaluation context (may be null).
  virtual zoq_sql::expr::EngineHook* evaluation_hook() const = 0;
};

// An engine without host aggregates and without a hook.
class NoHostAggregates final : public AggregateEngine {
 public:
  SQLAggregateFunctionPtr registered_aggregate_function(std::string_view) const override { return nullptr; }
  bool has_registered_aggregate_function(std::string_view) const override { return false; }
  zoq_sql::expr::EngineHook* evaluation_hook() const override { return nullptr; }
};

// The rows of the enclosing queries, as a subquery's aggregate and window arguments read them:
// a column the block's own row lacks is looked up there, innermost query first.
class OuterColumns {
 public:
  virtual ~OuterColumns() = default;
  virtual const Value* column(std::string_view name) const = 0;
  virtual const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                        std::string_view key) const = 0;
};

// The statement's evaluation scope: its parameters, the runner of the block's subqueries and,
// in a subquery, the enclosing rows. Every evaluation context built by aggregation and windows
// sees these.
struct EvaluationScope {
  std::vector<zoq_sql::params::SQLParam> params;
  zoq_execution::scalar::ScalarSubqueryRunner* subquery_runner = nullptr;
  const OuterColumns* outer = nullptr;
};

// A row's own columns first, then the enclosing rows.
class RowWithOuterLookup final : public zoq_sql::expr::RowLookup {
 public:
  RowWithOuterLookup(const zoq_sql::expr::RowMap& row, const OuterColumns& outer) : row_(&row), outer_(&outer) {}
  const Value* column(std::string_view name) const override {
    if (const auto* v = zoq_sql::expr::row_map_column(*row_, name)) return v;
    return outer_->column(name);
  }
  const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                std::string_view key) const override {
    if (const auto* v = zoq_sql::expr::row_map_qualified_column(*row_, qualifier, column, key)) return v;
    return outer_->qualified_column(qualifier, column, key);
  }
  const Value* positional_column(std::size_t) const override { return nullptr; }
  const zoq_sql::expr::RowMap* result_row() const override { return row_; }

 private:
  const zoq_sql::expr::RowMap* row_;
  const OuterColumns* outer_;
};

// An evaluation context over one row with the scope's parameters, runner, enclosing rows and the
// engine's hook. It points into itself, so it is neither copied nor moved: bind it with `auto`
// (or pass it straight on) and use it as the ScalarEvalContext it is.
class AggregateEvalContext final : public zoq_execution::scalar::ScalarEvalContext {
 public:
  AggregateEvalContext(const AggregateEngine& engine, const EvaluationScope& scope, const zoq_sql::expr::RowMap& row)
      : lookup_(row, scope.outer ? *scope.outer : kNoOuter) {
    params = scope.params;
    this->row = &row;
    engine_hook = engine.evaluation_hook();
    subquery_runner = scope.subquery_runner;
    if (scope.outer) row_lookup = &lookup_;
  }
  AggregateEvalContext(const AggregateEvalContext&) = delete;
  AggregateEvalContext& operator=(const AggregateEvalContext&) = delete;

 private:
  struct NoOuter final : OuterColumns {
    const Value* column(std::string_view) const override { return nullptr; }
    const Value* qualified_column(std::string_view, std::string_view, std::string_view) const override {
      return nullptr;
    }
  };
  static inline const NoOuter kNoOuter{};
  RowWithOuterLookup lookup_;
};

inline AggregateEvalContext eval_context(const AggregateEngine& engine, const EvaluationScope& scope,
                                         const zoq_sql::expr::RowMap& row) {
  return AggregateEvalContext(engine, scope, row);
}

// The same over a row read through a RowLookup (a projected row, by slot).
inline zoq_execution::scalar::ScalarEvalContext eval_context(const AggregateEngine& engine,
                                                            const EvaluationScope& scope,
                                                            const zoq_sql::expr::RowLookup& row) {
  zoq_execution::scalar::ScalarEvalContext ctx;
  ctx.params = scope.params;
  ctx.row = row.result_row();
  ctx.row_lookup = &row;
  ctx.engine_hook = engine.evaluation_hook();
  ctx.subquery_runner = scope.subquery_runner;
  return ctx;
}

// An operator error as an SQL error: SQL errors unchanged, execution messages as internal.
inline SQLError to_sql_error(const zoq_execution::physical::ExecError& e) {
  if (const auto* s = e.sql_error()) return *s;
  return SQLError::internal(e.message());
}

// ASCII lower-casing (no other case folding).
std::string ascii_lower(std::string_view s);

}  // namespace zoq_engine::sql::aggregates
