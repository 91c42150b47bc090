// The statement-side query machinery shared by the driver's source files: the result of one
// query plan (QueryOutput), the statement-wide evaluation scope (CteScope), the evaluator and
// engine hook that every operator of a block shares, and the builders of query blocks and FROM
// sources. Everything runs on the statement's thread under the engine-wide lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zoq-engine/engine.h"
#include "zoq-engine/sql/driver.h"
#include "zoq-engine/sql/aggregates/host_aggregate.h"
#include "zoq-engine/sql/window/planning.h"
#include "zoq-execution/physical.h"
#include "zoq-execution/relational/evaluator.h"
#include "zoq-execution/scalar/eval_scalar.h"
#include "zoq-execution/scalar/scalar_expr.h"
#include "zoq-execution/spill.h"
#include "zoq-planner/unified_plan/model.h"

namespace zoq_engine::sql::select {

namespace pm = zoq_planner::unified_plan::model;
using zoq_core::types::value::Value;
using zoq_execution::batch::Row;
using zoq_execution::physical::ExecError;
using zoq_execution::physical::OperatorPtr;
using zoq_execution::relational::evaluator::EvaluatorPtr;
using zoq_execution::scalar::ScalarExpr;
using zoq_execution::spill::SharedSpill;

// ---- errors and budgets ----

// An operator-layer error as the statement reports it: the SQL error it carries, or an
// internal error with the execution message.
SQLError exec_to_sql(const ExecError& e);
// The session's work_mem in bytes, read afresh.
SQLResult<std::uint64_t> work_mem_bytes(Engine& engine);

// The internal column that carries a retrieval score through operators; bare or qualified.
bool is_score_provenance_column(std::string_view name);
// Columns a `*` never shows.
bool is_hidden_column(std::string_view name);

// ---- the statement scope ----

struct MaterializedCte {
  std::vector<std::string> columns;
  SharedSpill rows;
};

// The rows of an uncorrelated subquery, kept for the rest of its scope as a spill that any
// number of readers re-read.
struct CachedScalarSubquery {
  std::vector<std::string> columns;
  SharedSpill spill;

  // A fresh reader over the rows, score provenance removed.
  SQLResult<zoq_execution::scalar::SubqueryResult> result() const;
};

// What the statement keeps for one (scope id, slot): that the subquery depends on the outer
// row and runs every time, or what its first consumer needed of its one run.
struct ScalarSubqueryCacheEntry {
  enum class Kind { Correlated, Rows, Scalar, Exists };
  Kind kind = Kind::Correlated;
  std::optional<CachedScalarSubquery> rows;
  Value scalar;
  bool exists = false;
};

// Shared by every copy of a statement's scope; the mutex is held for one look-up or store,
// never while a subquery runs.
struct ScalarSubqueryCache {
  std::mutex mu;
  std::map<std::pair<std::uint64_t, std::uint64_t>, ScalarSubqueryCacheEntry> entries;
};

struct CteScope {
  // Materialised CTEs by name; a nested WITH shadows an outer name while its query runs.
  std::map<std::string, std::shared_ptr<const MaterializedCte>> ctes;
  // The subquery plans of the block or set operation now running, under its scope id.
  const pm::SubqueryList* subqueries = nullptr;
  std::uint64_t scope_id = 0;
  std::uint64_t next_scope_id = 1;
  std::shared_ptr<ScalarSubqueryCache> scalar_cache = std::make_shared<ScalarSubqueryCache>();
  // The rows of the enclosing queries, innermost last, for correlated references, and per
  // level whether the subquery run at that level read a row outside itself.
  std::vector<const Row*> outer_rows;
  std::vector<bool> outer_read;
};

// Makes `row` (or, without one, an empty row) the innermost enclosing row while it lives, and
// tells afterwards whether anything run meanwhile read a row outside itself.
class OuterRowScope {
 public:
  OuterRowScope(CteScope& scope, const Row* row);
  ~OuterRowScope();
  OuterRowScope(const OuterRowScope&) = delete;
  OuterRowScope& operator=(const OuterRowScope&) = delete;
  bool read_outside() const { return scope_.outer_read.back(); }

 private:
  CteScope& scope_;
};

// Runs a query plan with `outer_row` in view of its expressions (the right side of a LATERAL
// join, a correlated subquery), collected into a spill. `read_outside`, when given, tells
// whether the run read the outer row or one further out.
SQLResult<struct QueryOutput> execute_lateral_subquery_output(Engine& engine, const pm::QueryPlan& plan,
                                                              const Row* outer_row, Params params, CteScope& scope,
                                                              bool* read_outside = nullptr);

// Enters a block's subquery plans under a fresh scope id; restores the previous ones when
// destroyed.
class ScalarSubqueryScope {
 public:
  ScalarSubqueryScope(CteScope& scope, const pm::SubqueryList& subqueries);
  ~ScalarSubqueryScope();
  ScalarSubqueryScope(const ScalarSubqueryScope&) = delete;
  ScalarSubqueryScope& operator=(const ScalarSubqueryScope&) = delete;

 private:
  CteScope& scope_;
  const pm::SubqueryList* saved_subqueries_;
  std::uint64_t saved_id_;
};

// ---- evaluation ----


// The evaluator every operator of one block shares: scalar evaluation with the statement's
// parameters, the engine as hook, the block's subqueries and the enclosing rows.
class EngineExpressionEvaluator final : public zoq_execution::relational::evaluator::ExpressionEvaluator {
 public:
  EngineExpressionEvaluator(Engine& engine, Params params, CteScope& scope);
  static std::shared_ptr<EngineExpressionEvaluator> shared(Engine& engine, Params params, CteScope& scope);

  zoq_execution::physical::ExecResult<Value> evaluate(const ScalarExpr& expr,
                                                      const Row& row) override;
  zoq_execution::physical::ExecResult<Row> project_star(const Row& row) override;
  // One expression over a row, or over no row.
  SQLResult<Value> eval(const ScalarExpr& expr, const Row* row);
  // A call's arguments left to right, named ones with their (lower-cased) names.
  SQLResult<zoq_sql::expr::CallArgs> eval_arguments(std::span<const ScalarExpr> args, const Row* row);

 private:
  Engine& engine_;
  Params params_;
  CteScope& scope_;
  const pm::SubqueryList* subqueries_;
  std::uint64_t scope_id_;
};

// What the aggregate and window executors of a block evaluate with: the engine with the block's
// hook (subqueries of the block's scope) and the statement parameters.
struct BlockAggregation {
  std::shared_ptr<const aggregates::AggregateEngine> engine;
  aggregates::EvaluationScope scope;
};
BlockAggregation block_aggregation(Engine& engine, Params params, CteScope& scope);

// A grouped block with window calls as two stages: the aggregation's select list (every item
// aliased), and the window slots and final items, which read the aggregation's columns.
struct GroupedWindowSplit {
  std::vector<pm::ProjectionPlan> grouped;
  window::PreparedWindowPlan windows;
};
// Whether a window call's arguments, partition or order read an aggregate call (rank() OVER
// (ORDER BY count(*))): the block then aggregates its rows into one group first.
bool windows_read_aggregates(const aggregates::AggregateEngine& engine, const std::vector<pm::ProjectionPlan>& items);
SQLResult<GroupedWindowSplit> split_grouped_windows(const aggregates::AggregateEngine& engine,
                                                    const std::vector<pm::ProjectionPlan>& items,
                                                    const std::vector<std::string>& labels);

// In a grouped subquery, replaces every column reference outside aggregate calls that only an
// enclosing row has by that row's value, so that it needs no grouping.
void bind_outer_columns(const aggregates::AggregateEngine& engine, std::vector<pm::ProjectionPlan>& items,
                        const std::vector<std::string>& input, CteScope& scope);

// Refuses, in a subquery, an aggregate call whose arguments read only enclosing queries'
// columns: such a call aggregates an enclosing query, which the engine does not evaluate.
SQLResult<void> refuse_outer_level_aggregates(const aggregates::AggregateEngine& engine,
                                              const std::vector<pm::ProjectionPlan>& items,
                                              const std::vector<std::string>& input, const CteScope& scope);

// Evaluates an expression over no row (VALUES, LIMIT, function arguments) in the scope.
SQLResult<Value> eval_without_row(Engine& engine, const ScalarExpr& expr, Params params, CteScope& scope);

// ---- query plans ----

struct QueryOutput {
  std::vector<std::string> columns;
  std::vector<std::string> schema;
  std::variant<std::vector<Row>, SharedSpill> rows;

  OperatorPtr into_operator() &&;
  // Every row in memory, score provenance removed.
  SQLResult<std::vector<Row>> into_rows() &&;
};

SQLResult<QueryOutput> execute_query_plan_output(Engine& engine, const pm::QueryPlan& plan, Params params,
                                                 CteScope& scope, bool spill);
// Materialises a data change's WITH queries into the statement scope, where they stay for the
// rest of the statement.
SQLResult<void> materialize_plan_ctes(Engine& engine, const std::vector<pm::CtePlan>& ctes, Params params,
                                     CteScope& scope);
SQLResult<StatementResult> execute_query_plan_with_ctes(Engine& engine, const pm::QueryPlan& plan, Params params,
                                                        CteScope& scope);
SQLResult<QueryOutput> collect_query_operator(Engine& engine, std::vector<std::string> columns, OperatorPtr op,
                                              bool spill);

// The output labels of a select list: alias, "*", column or function name, else "?column?";
// a repeated label gets "_1", "_2", ... appended.
std::vector<std::string> projection_labels(const std::vector<pm::ProjectionPlan>& items);
// The column names a query plan will produce, when they can be told without running it.
std::optional<std::vector<std::string>> static_plan_columns(Engine& engine, const pm::QueryPlan& plan);

// One query block (its subqueries already entered).
SQLResult<QueryOutput> run_query_block(Engine& engine, const pm::QueryBlockPlan& block, Params params,
                                       CteScope& scope, bool spill);

// A block without FROM whose select list is one set-returning call, expanded into one row per
// value; none for every other block.
std::optional<SQLResult<QueryOutput>> run_set_returning_projection(Engine& engine, const pm::QueryBlockPlan& block,
                                                                   Params params, CteScope& scope, bool spill);

// Column name -> the qualifier of the one stored table of the FROM clause that has it (empty
// when several do); none when some item is not a stored table.
std::optional<std::map<std::string, std::string>> column_owners(Engine& engine, const pm::SourcePlan& source,
                                                                const CteScope& scope);
// The expression with every unqualified column qualified by its owner; none when some column
// has no single owner.
std::optional<ScalarExpr> qualify_by_owner(const ScalarExpr& e, const std::map<std::string, std::string>& owners);

// A block with FROM whose select list holds one set-returning call (and no `*`), rewritten as
// a LATERAL cross join with that call as a table function; none for every other block.
std::optional<pm::QueryBlockPlan> set_returning_projection_as_lateral_join(Engine& engine,
                                                                           const pm::QueryBlockPlan& block,
                                                                           const CteScope& scope);

// (output name, source column) pairs.
using OutputMapping = std::vector<std::pair<std::string, std::string>>;
// Adds ORDER BY (resolved against the mapping) and LIMIT/OFFSET above the operator.
SQLResult<OperatorPtr> attach_order_limit(OperatorPtr op, const std::vector<pm::OrderPlan>& order_by,
                                          const std::optional<ScalarExpr>& limit,
                                          const std::optional<ScalarExpr>& offset, const OutputMapping& mapping,
                                          Engine& engine, Params params, CteScope& scope, const EvaluatorPtr& evaluator);

// ---- FROM ----

// One column a FROM source contributes: its row key, the qualifier (empty for unqualified
// keys) and the bare column name.
struct FromColumn {
  std::string key;
  std::string qualifier;
  std::string name;
};

struct FromOutput {
  OperatorPtr op;
  std::vector<FromColumn> columns;
};

// What the block asks of its FROM sources (query_roads.h); none reads every source whole.
struct FromHints;
SQLResult<FromOutput> build_from(Engine& engine, const pm::SourcePlan& source, Params params, CteScope& scope,
                                 const FromHints* hints = nullptr);

}  // namespace zoq_engine::sql::select

namespace zoq_engine::sql {

// ---- mutability and volatility of plans ----
zoq_sql::ast::FunctionVolatility function_volatility(Engine& engine, std::string_view name, std::size_t arity);
bool function_may_mutate_engine(Engine& engine, std::string_view name);
bool expr_contains_volatile_function(Engine& engine, const zoq_execution::scalar::ScalarExpr& expr);
SQLResult<bool> query_contains_volatile_function(Engine& engine, const zoq_planner::unified_plan::model::QueryPlan& plan);
bool unified_plan_contains_volatile_function(Engine& engine, const zoq_planner::unified_plan::model::UnifiedPlan& plan);
SQLResult<bool> query_may_mutate_engine(Engine& engine, const zoq_planner::unified_plan::model::QueryPlan& plan);

}  // namespace zoq_engine::sql
