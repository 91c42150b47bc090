// Expression evaluation inside statements: the evaluator shared by a block's operators, the
// engine hook that function calls reach the engine through, and the runner of scalar, EXISTS
// and IN subqueries with its statement-wide cache.
//
// A subquery sees the rows of the queries around it: a column its own row lacks is looked up
// in the enclosing rows, innermost first. Whether a run read such a row is recorded; a run that
// read none cannot depend on the outer row, so its rows are kept for the rest of the block's
// scope and later calls reuse them instead of running the subquery again.
#include <fmt/format.h>

#include "query_internal.h"
#include "zoq-engine/sql/statement_runners.h"
#include "zoq-execution/relational/evaluator.h"

namespace zoq_engine::sql::select {

namespace ev = zoq_execution::relational::evaluator;
using zoq_execution::physical::ExecResult;
using zoq_execution::scalar::ScalarEvalContext;
using zoq_execution::scalar::ScalarSubqueryRunner;
using zoq_execution::scalar::SubqueryResult;
using zoq_execution::scalar::SubqueryRows;
using zoq_sql::expr::CallArg;
using zoq_sql::expr::CallOutcome;
using zoq_sql::expr::EngineHook;
using zoq_sql::expr::RowLookup;
using zoq_sql::params::SQLParam;

SQLError exec_to_sql(const ExecError& e) {
  if (const auto* sql = e.sql_error()) return *sql;
  return SQLError::internal(e.message());
}

SQLResult<std::uint64_t> work_mem_bytes(Engine& engine) {
  auto text = engine.show_variable("work_mem");
  if (!text) return std::unexpected(std::move(text.error()));
  return Engine::parse_work_mem_bytes(*text);
}

namespace {
constexpr std::string_view kScoreProvenance{"\0zoq.score_bearing", 18};
}  // namespace

bool is_score_provenance_column(std::string_view name) {
  if (name == kScoreProvenance) return true;
  return name.size() > kScoreProvenance.size() && name.ends_with(kScoreProvenance) &&
         name[name.size() - kScoreProvenance.size() - 1] == '.';
}

bool is_hidden_column(std::string_view name) {
  auto bare = name;
  if (auto dot = name.rfind('.'); dot != std::string_view::npos && !is_score_provenance_column(name)) {
    bare = name.substr(dot + 1);
  }
  return bare == "_score" || bare == "_doc_id" || bare == "_merge_action" || is_score_provenance_column(name);
}

ScalarSubqueryScope::ScalarSubqueryScope(CteScope& scope, const pm::SubqueryList& subqueries)
    : scope_(scope), saved_subqueries_(scope.subqueries), saved_id_(scope.scope_id) {
  scope_.subqueries = &subqueries;
  scope_.scope_id = scope_.next_scope_id++;
}

ScalarSubqueryScope::~ScalarSubqueryScope() {
  scope_.subqueries = saved_subqueries_;
  scope_.scope_id = saved_id_;
}


namespace {

// A column of the enclosing rows, from the innermost out.
template <class F>
const Value* outer_value(CteScope& scope, F&& find) {
  for (std::size_t k = scope.outer_rows.size(); k-- > 0;) {
    if (const auto* v = find(*scope.outer_rows[k])) {
      // Every subquery running at level k or deeper depends on a row outside itself.
      for (std::size_t j = k; j < scope.outer_read.size(); ++j) scope.outer_read[j] = true;
      return v;
    }
  }
  return nullptr;
}

// The current row first, then the enclosing rows from the innermost out.
class ChainedLookup final : public RowLookup {
 public:
  ChainedLookup(const Row* row, CteScope& scope) : row_(row), scope_(scope) {}

  const Value* column(std::string_view name) const override {
    if (row_) {
      if (const auto* v = zoq_sql::expr::row_map_column(*row_, name)) return v;
    }
    return outer([&](const Row& r) { return zoq_sql::expr::row_map_column(r, name); });
  }
  const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                std::string_view key) const override {
    if (row_) {
      if (const auto* v = zoq_sql::expr::row_map_qualified_column(*row_, qualifier, column, key)) return v;
    }
    return outer([&](const Row& r) { return zoq_sql::expr::row_map_qualified_column(r, qualifier, column, key); });
  }
  const Value* positional_column(std::size_t) const override { return nullptr; }
  const zoq_sql::expr::RowMap* result_row() const override { return row_; }

 private:
  template <class F>
  const Value* outer(F&& find) const {
    return outer_value(scope_, std::forward<F>(find));
  }

  const Row* row_;
  CteScope& scope_;
};

// The enclosing rows as grouped execution and windows read them.
class ScopeOuterColumns final : public aggregates::OuterColumns {
 public:
  explicit ScopeOuterColumns(CteScope& scope) : scope_(scope) {}
  const Value* column(std::string_view name) const override {
    return outer_value(scope_, [&](const Row& r) { return zoq_sql::expr::row_map_column(r, name); });
  }
  const Value* qualified_column(std::string_view qualifier, std::string_view column,
                                std::string_view key) const override {
    return outer_value(
        scope_, [&](const Row& r) { return zoq_sql::expr::row_map_qualified_column(r, qualifier, column, key); });
  }

 private:
  CteScope& scope_;
};

class VectorRows final : public SubqueryRows {
 public:
  explicit VectorRows(std::shared_ptr<const CachedSubquery> data) : data_(std::move(data)) {}
  std::optional<SQLResult<zoq_sql::expr::RowMap>> next() override {
    if (index_ >= data_->rows.size()) return std::nullopt;
    return SQLResult<zoq_sql::expr::RowMap>(data_->rows[index_++]);
  }

 private:
  std::shared_ptr<const CachedSubquery> data_;
  std::size_t index_ = 0;
};

// The engine as the function library and the subquery machinery see it during one evaluation.
class ScopedEngineHook final : public EngineHook, public ScalarSubqueryRunner {
 public:
  ScopedEngineHook(Engine& engine, CteScope& scope, const pm::SubqueryList* subqueries, std::uint64_t scope_id)
      : engine_(engine), scope_(scope), subqueries_(subqueries), scope_id_(scope_id) {}

  // ---- EngineHook ----
  std::expected<std::int64_t, std::string> nextval(std::string_view sequence) override {
    return engine_.nextval(sequence);
  }
  std::expected<std::int64_t, std::string> currval(std::string_view sequence) override {
    return engine_.currval(sequence);
  }
  std::expected<std::int64_t, std::string> setval(std::string_view sequence, std::int64_t value) override {
    return engine_.setval(sequence, value);
  }
  CallOutcome call_scalar_function(std::string_view name, std::span<const Value> args) override {
    auto r = engine_.call_registered_scalar_function(name, args);
    if (!r) return zoq_sql::expr::not_handled();
    if (!*r) return std::unexpected(std::move(r->error()));
    return zoq_sql::expr::handled(std::move(**r));
  }
  bool has_scalar_functions() override { return engine_.has_scalar_functions(); }
  std::expected<std::optional<std::string>, std::string> current_schema() override {
    auto r = engine_.current_schema_name();
    if (!r) return std::unexpected(std::string(r.error().display()));
    return *r;
  }
  std::expected<std::optional<std::vector<std::string>>, std::string> current_schemas(bool include_implicit) override {
    auto r = engine_.current_schema_names(include_implicit);
    if (!r) return std::unexpected(std::string(r.error().display()));
    return std::optional<std::vector<std::string>>(std::move(*r));
  }
  std::expected<std::optional<double>, std::string> random_value() override {
    return std::optional<double>(engine_.random_value());
  }
  std::expected<bool, std::string> set_random_seed(double seed) override {
    auto r = engine_.set_random_seed(seed);
    if (!r) return std::unexpected(std::move(r.error()));
    return true;
  }
  CallOutcome call_user_function(std::string_view name, std::span<const CallArg> args) override {
    return runners::call_user_scalar_function(engine_, name, args);
  }

  // ---- ScalarSubqueryRunner ----
  SQLResult<SubqueryResult> execute_subquery(std::uint64_t slot, const zoq_sql::expr::RowMap* row,
                                             std::span<const SQLParam> params) override {
    auto data = run(slot, row, params);
    if (!data) return std::unexpected(std::move(data.error()));
    SubqueryResult result;
    result.columns = (*data)->columns;
    result.rows = std::make_unique<VectorRows>(*data);
    return result;
  }
  SQLResult<Value> scalar_subquery_value(std::uint64_t slot, const zoq_sql::expr::RowMap* row,
                                         std::span<const SQLParam> params) override {
    auto data = run(slot, row, params);
    if (!data) return std::unexpected(std::move(data.error()));
    const auto& d = **data;
    if (d.rows.empty()) return Value::null();
    if (d.rows.size() > 1) return std::unexpected(SQLError::type_mismatch("scalar subquery returned more than one row"));
    if (d.columns.empty()) return std::unexpected(SQLError::type_mismatch("scalar subquery returned no columns"));
    auto it = d.rows.front().find(d.columns.front());
    return it == d.rows.front().end() ? Value::null() : it->second;
  }
  SQLResult<bool> subquery_exists(std::uint64_t slot, const zoq_sql::expr::RowMap* row,
                                  std::span<const SQLParam> params) override {
    auto data = run(slot, row, params);
    if (!data) return std::unexpected(std::move(data.error()));
    return !(*data)->rows.empty();
  }
  SQLResult<bool> subquery_contains(std::uint64_t slot, const Value& probe, const zoq_sql::expr::RowMap* row,
                                    std::span<const SQLParam> params) override {
    auto member = subquery_membership(slot, probe, row, params);
    if (!member) return std::unexpected(std::move(member.error()));
    return !member->is_null() && member->as_bool();
  }
  SQLResult<Value> subquery_membership(std::uint64_t slot, const Value& probe, const zoq_sql::expr::RowMap* row,
                                       std::span<const SQLParam> params) override {
    auto data = run(slot, row, params);
    if (!data) return std::unexpected(std::move(data.error()));
    const auto& d = **data;
    if (d.rows.empty() || d.columns.empty()) return Value::boolean(false);
    bool saw_null = probe.is_null();
    for (const auto& r : d.rows) {
      auto it = r.find(d.columns.front());
      if (it == r.end() || it->second.is_null()) {
        saw_null = true;
      } else if (!probe.is_null() && it->second == probe) {
        return Value::boolean(true);
      }
    }
    return saw_null ? Value::null() : Value::boolean(false);
  }

 private:
  SQLResult<std::shared_ptr<const CachedSubquery>> run(std::uint64_t slot, const zoq_sql::expr::RowMap* outer,
                                                       std::span<const SQLParam> params) {
    if (!subqueries_ || slot >= subqueries_->size()) {
      return std::unexpected(SQLError::internal(fmt::format("subquery slot {} has no plan", slot)));
    }
    const auto key = std::make_pair(scope_id_, slot);
    if (auto it = scope_.subquery_cache.find(key); it != scope_.subquery_cache.end()) return it->second;
    if (!engine_.cancel_token().check()) return std::unexpected(SQLError::cancelled());

    static const Row kNoRow;
    scope_.outer_rows.push_back(outer ? outer : &kNoRow);
    scope_.outer_read.push_back(false);
    auto output = execute_query_plan_output(engine_, (*subqueries_)[slot], params, scope_, false);
    const bool correlated = scope_.outer_read.back();
    scope_.outer_rows.pop_back();
    scope_.outer_read.pop_back();
    if (!output) return std::unexpected(std::move(output.error()));
    auto columns = output->columns;
    auto rows = std::move(*output).into_rows();
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto data = std::make_shared<const CachedSubquery>(CachedSubquery{std::move(columns), std::move(*rows)});
    if (!correlated) scope_.subquery_cache.emplace(key, data);
    return data;
  }

  Engine& engine_;
  CteScope& scope_;
  const pm::SubqueryList* subqueries_;
  std::uint64_t scope_id_;
};

// A host-registered aggregate under the interface grouped execution calls.
class HostAggregateState final : public aggregates::SQLAggregateState {
 public:
  explicit HostAggregateState(std::unique_ptr<zoq_engine::SQLAggregateState> inner) : inner_(std::move(inner)) {}
  SQLResult<void> observe(std::vector<Value> args) override { return inner_->observe(args); }
  SQLResult<Value> finish() override { return inner_->finish(); }

 private:
  std::unique_ptr<zoq_engine::SQLAggregateState> inner_;
};

class HostAggregateFunction final : public aggregates::SQLAggregateFunction {
 public:
  explicit HostAggregateFunction(std::shared_ptr<const zoq_engine::SQLAggregateFunction> inner)
      : inner_(std::move(inner)) {}
  std::unique_ptr<aggregates::SQLAggregateState> create_state() const override {
    return std::make_unique<HostAggregateState>(inner_->create_state());
  }

 private:
  std::shared_ptr<const zoq_engine::SQLAggregateFunction> inner_;
};

// The engine as grouped execution and windows see it: host aggregates from the engine, and
// one hook, alive as long as the executor holding it, that serves both function calls and the
// block's subqueries.
class BlockAggregateEngine final : public aggregates::AggregateEngine {
 public:
  BlockAggregateEngine(Engine& engine, CteScope& scope)
      : engine_(engine), hook_(engine, scope, scope.subqueries, scope.scope_id), outer_(scope) {}

  aggregates::SQLAggregateFunctionPtr registered_aggregate_function(std::string_view name) const override {
    auto function = engine_.registered_aggregate_function(name);
    if (!function) return nullptr;
    return std::make_shared<const HostAggregateFunction>(std::move(function));
  }
  bool has_registered_aggregate_function(std::string_view name) const override {
    return engine_.has_registered_aggregate_function(name);
  }
  EngineHook* evaluation_hook() const override { return &hook_; }
  ScalarSubqueryRunner* subquery_runner() const { return &hook_; }
  const aggregates::OuterColumns* outer_columns() const { return &outer_; }

 private:
  Engine& engine_;
  mutable ScopedEngineHook hook_;
  ScopeOuterColumns outer_;
};

}  // namespace

BlockAggregation block_aggregation(Engine& engine, Params params, CteScope& scope) {
  auto adapter = std::make_shared<const BlockAggregateEngine>(engine, scope);
  BlockAggregation out;
  out.scope.params.assign(params.begin(), params.end());
  out.scope.subquery_runner = adapter->subquery_runner();
  // Only a subquery has enclosing rows; a top-level block reads its own rows alone.
  if (!scope.outer_rows.empty()) out.scope.outer = adapter->outer_columns();
  out.engine = std::move(adapter);
  return out;
}

EngineExpressionEvaluator::EngineExpressionEvaluator(Engine& engine, Params params, CteScope& scope)
    : engine_(engine), params_(params), scope_(scope), subqueries_(scope.subqueries), scope_id_(scope.scope_id) {}

std::shared_ptr<EngineExpressionEvaluator> EngineExpressionEvaluator::shared(Engine& engine, Params params,
                                                                             CteScope& scope) {
  return std::make_shared<EngineExpressionEvaluator>(engine, params, scope);
}

SQLResult<Value> EngineExpressionEvaluator::eval(const ScalarExpr& expr, const Row* row) {
  ScopedEngineHook hook(engine_, scope_, subqueries_, scope_id_);
  ChainedLookup lookup(row, scope_);
  ScalarEvalContext ctx;
  ctx.params = params_;
  ctx.row = row;
  // With neither a row nor an enclosing one a column reference has nothing to read: the
  // evaluator reports it instead of reading NULL.
  if (row || !scope_.outer_rows.empty()) ctx.row_lookup = &lookup;
  ctx.engine_hook = &hook;
  ctx.subquery_runner = &hook;
  return zoq_execution::scalar::eval_scalar(expr, ctx);
}

SQLResult<zoq_sql::expr::CallArgs> EngineExpressionEvaluator::eval_arguments(std::span<const ScalarExpr> args,
                                                                           const Row* row) {
  ScopedEngineHook hook(engine_, scope_, subqueries_, scope_id_);
  ChainedLookup lookup(row, scope_);
  ScalarEvalContext ctx;
  ctx.params = params_;
  ctx.row = row;
  ctx.row_lookup = &lookup;
  ctx.engine_hook = &hook;
  ctx.subquery_runner = &hook;
  return zoq_execution::scalar::eval_call_arguments(args, ctx);
}

ExecResult<Value> EngineExpressionEvaluator::evaluate(const ScalarExpr& expr, const Row& row) {
  auto v = eval(expr, &row);
  if (!v) return std::unexpected(ExecError::sql(std::move(v.error())));
  return std::move(*v);
}

ExecResult<Row> EngineExpressionEvaluator::project_star(const Row& row) {
  Row out;
  for (const auto& [k, v] : row) {
    if (!is_hidden_column(k)) out.emplace(k, v);
  }
  return out;
}

SQLResult<Value> eval_without_row(Engine& engine, const ScalarExpr& expr, Params params, CteScope& scope) {
  EngineExpressionEvaluator evaluator(engine, params, scope);
  return evaluator.eval(expr, nullptr);
}

}  // namespace zoq_engine::sql::select
