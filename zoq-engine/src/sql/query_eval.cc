// Expression evaluation inside statements: the evaluator shared by a block's operators, the
// engine hook that function calls reach the engine through, and the runner of scalar, EXISTS
// and IN subqueries with its statement-wide cache.
//
// A subquery sees the rows of the queries around it: a column its own row lacks is looked up
// in the enclosing rows, innermost first. Whether a subquery depends on the outer row is told
// from its plan before it first runs; one that does not runs once per scope and keeps its
// result for the rest of that scope.
#include <functional>

#include <fmt/format.h>

#include "correlation.h"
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

// A fresh reader over a cached spill; score provenance never leaves a subquery.
class SpillSubqueryRows final : public SubqueryRows {
 public:
  explicit SpillSubqueryRows(zoq_execution::spill::SpillRows rows) : rows_(std::move(rows)) {}
  std::optional<SQLResult<zoq_sql::expr::RowMap>> next() override {
    auto row = rows_.next();
    if (!row) return SQLResult<zoq_sql::expr::RowMap>(std::unexpected(exec_to_sql(row.error())));
    if (!*row) return std::nullopt;
    std::erase_if(**row, [](const auto& entry) { return is_score_provenance_column(entry.first); });
    return SQLResult<zoq_sql::expr::RowMap>(std::move(**row));
  }

 private:
  zoq_execution::spill::SpillRows rows_;
};

}  // namespace

SQLResult<SubqueryResult> CachedScalarSubquery::result() const {
  auto rows = spill.read_rows();
  if (!rows) return std::unexpected(exec_to_sql(rows.error()));
  SubqueryResult out;
  out.columns = columns;
  out.rows = std::make_unique<SpillSubqueryRows>(std::move(*rows));
  return out;
}

OuterRowScope::OuterRowScope(CteScope& scope, const Row* row) : scope_(scope) {
  static const Row kNoRow;
  scope_.outer_rows.push_back(row ? row : &kNoRow);
  scope_.outer_read.push_back(false);
}

OuterRowScope::~OuterRowScope() {
  scope_.outer_rows.pop_back();
  scope_.outer_read.pop_back();
}

SQLResult<QueryOutput> execute_lateral_subquery_output(Engine& engine, const pm::QueryPlan& plan,
                                                       const Row* outer_row, Params params, CteScope& scope,
                                                       bool* read_outside) {
  OuterRowScope outer(scope, outer_row);
  auto output = execute_query_plan_output(engine, plan, params, scope, true);
  if (read_outside) *read_outside = outer.read_outside();
  return output;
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

// (a, b) IN (SELECT x, y ...): a row matches when every column is equal; a NULL on either
// side leaves an otherwise equal row undecided, so the answer is NULL unless a row matches.
SQLResult<Value> row_membership(SubqueryResult result, const Value::List& items) {
  bool undecided = false;
  while (auto row = result.rows->next()) {
    if (!*row) return std::unexpected(std::move(row->error()));
    bool unequal = false;
    bool unknown = false;
    for (std::size_t i = 0; i < items.size() && !unequal; ++i) {
      auto it = (*row)->find(result.columns[i]);
      if (it == (*row)->end() || it->second.is_null() || items[i].is_null()) {
        unknown = true;
      } else if (!(it->second == items[i])) {
        unequal = true;
      }
    }
    if (!unequal && !unknown) return Value::boolean(true);
    if (!unequal) undecided = true;
  }
  return undecided ? Value::null() : Value::boolean(false);
}

// `probe IN (rows)` under SQL's NULL rules: true on a match; else NULL when the probe or some
// first-column value is NULL (and there are rows); else false.
SQLResult<Value> membership(SubqueryResult result, const Value& probe) {
  if (result.columns.empty()) return Value::boolean(false);
  if (result.columns.size() > 1 && probe.kind() == zoq_core::types::value::ValueKind::List &&
      probe.as_list().size() == result.columns.size()) {
    return row_membership(std::move(result), probe.as_list());
  }
  const auto& first = result.columns.front();
  bool saw_null = false, any = false;
  while (auto row = result.rows->next()) {
    if (!*row) return std::unexpected(std::move(row->error()));
    any = true;
    auto it = (*row)->find(first);
    if (it == (*row)->end() || it->second.is_null()) {
      saw_null = true;
    } else if (!probe.is_null() && it->second == probe) {
      return Value::boolean(true);
    }
  }
  return any && (saw_null || probe.is_null()) ? Value::null() : Value::boolean(false);
}

SQLError consumer_changed() {
  return SQLError::internal("scalar subquery slot changed result consumer during execution");
}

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
  //
  // The first evaluation of a (scope id, slot) asks the correlation analysis. A subquery that
  // depends on the outer row runs again for every evaluation; one that does not runs once and
  // keeps what its consumer needs. The run also records whether it read a row outside itself:
  // should the analysis ever call a subquery independent that is not, the slot is marked
  // correlated all the same rather than serving a stale result.
  SQLResult<SubqueryResult> execute_subquery(std::uint64_t slot, const zoq_sql::expr::RowMap* row,
                                             std::span<const SQLParam> params) override {
    return answer<SubqueryResult>(
        slot, row, params, [](SubqueryResult r) -> SQLResult<SubqueryResult> { return r; },
        [](const ScalarSubqueryCacheEntry& e) -> SQLResult<SubqueryResult> {
          if (e.kind != ScalarSubqueryCacheEntry::Kind::Rows) return std::unexpected(consumer_changed());
          return e.rows->result();
        },
        [](const CachedScalarSubquery& data, const SubqueryResult&) { return rows_entry(data); });
  }
  SQLResult<Value> scalar_subquery_value(std::uint64_t slot, const zoq_sql::expr::RowMap* row,
                                         std::span<const SQLParam> params) override {
    return answer<Value>(
        slot, row, params, [](SubqueryResult r) { return std::move(r).into_scalar_value(); },
        [](const ScalarSubqueryCacheEntry& e) -> SQLResult<Value> {
          switch (e.kind) {
            case ScalarSubqueryCacheEntry::Kind::Scalar:
              return e.scalar;
            case ScalarSubqueryCacheEntry::Kind::Rows: {
              auto result = e.rows->result();
              if (!result) return std::unexpected(std::move(result.error()));
              return std::move(*result).into_scalar_value();
            }
            default:
              return std::unexpected(consumer_changed());
          }
        },
        [](const CachedScalarSubquery&, const Value& value) {
          ScalarSubqueryCacheEntry e;
          e.kind = ScalarSubqueryCacheEntry::Kind::Scalar;
          e.scalar = value;
          return e;
        });
  }
  SQLResult<bool> subquery_exists(std::uint64_t slot, const zoq_sql::expr::RowMap* row,
                                  std::span<const SQLParam> params) override {
    return answer<bool>(
        slot, row, params, [](SubqueryResult r) { return std::move(r).into_exists(); },
        [](const ScalarSubqueryCacheEntry& e) -> SQLResult<bool> {
          switch (e.kind) {
            case ScalarSubqueryCacheEntry::Kind::Exists:
              return e.exists;
            case ScalarSubqueryCacheEntry::Kind::Rows:
              return e.rows->spill.row_count() > 0;
            default:
              return std::unexpected(consumer_changed());
          }
        },
        [](const CachedScalarSubquery&, const bool& exists) {
          ScalarSubqueryCacheEntry e;
          e.kind = ScalarSubqueryCacheEntry::Kind::Exists;
          e.exists = exists;
          return e;
        },
        // EXISTS over a run kept whole is answered from the spill's row count.
        [](const CachedScalarSubquery& data) -> std::optional<bool> { return data.spill.row_count() > 0; });
  }
  SQLResult<bool> subquery_contains(std::uint64_t slot, const Value& probe, const zoq_sql::expr::RowMap* row,
                                    std::span<const SQLParam> params) override {
    auto member = subquery_membership(slot, probe, row, params);
    if (!member) return std::unexpected(std::move(member.error()));
    return !member->is_null() && member->as_bool();
  }
  SQLResult<Value> subquery_membership(std::uint64_t slot, const Value& probe, const zoq_sql::expr::RowMap* row,
                                       std::span<const SQLParam> params) override {
    return answer<Value>(
        slot, row, params, [&](SubqueryResult r) { return membership(std::move(r), probe); },
        [&](const ScalarSubqueryCacheEntry& e) -> SQLResult<Value> {
          if (e.kind != ScalarSubqueryCacheEntry::Kind::Rows) return std::unexpected(consumer_changed());
          auto result = e.rows->result();
          if (!result) return std::unexpected(std::move(result.error()));
          return membership(std::move(*result), probe);
        },
        [](const CachedScalarSubquery& data, const Value&) { return rows_entry(data); });
  }

 private:
  static ScalarSubqueryCacheEntry rows_entry(const CachedScalarSubquery& data) {
    ScalarSubqueryCacheEntry e;
    e.kind = ScalarSubqueryCacheEntry::Kind::Rows;
    e.rows = data;
    return e;
  }

  void store(const std::pair<std::uint64_t, std::uint64_t>& key, ScalarSubqueryCacheEntry entry) {
    std::lock_guard lock(scope_.scalar_cache->mu);
    scope_.scalar_cache->entries.insert_or_assign(key, std::move(entry));
  }

  // One run of the plan with the outer row in view, collected into a spill.
  SQLResult<std::pair<CachedScalarSubquery, bool>> run(const pm::QueryPlan& plan, const zoq_sql::expr::RowMap* outer,
                                                       std::span<const SQLParam> params) {
    if (!engine_.cancel_token().check()) return std::unexpected(SQLError::cancelled());
    bool read_outside = false;
    auto output = execute_lateral_subquery_output(engine_, plan, outer, params, scope_, &read_outside);
    if (!output) return std::unexpected(std::move(output.error()));
    auto* spill = std::get_if<SharedSpill>(&output->rows);
    if (!spill) return std::unexpected(SQLError::internal("scalar subquery spill collector returned in-memory rows"));
    return std::make_pair(CachedScalarSubquery{std::move(output->columns), std::move(*spill)}, read_outside);
  }

  // The protocol every consumer shares: `reduce` turns one run's rows into the answer,
  // `from_entry` answers from a kept entry, `entry_for` makes the entry an independent run
  // leaves behind, and `from_spill` may answer straight from the spill without reading it.
  template <class T, class Reduce, class FromEntry, class EntryFor>
  SQLResult<T> answer(std::uint64_t slot, const zoq_sql::expr::RowMap* outer, std::span<const SQLParam> params,
                      Reduce&& reduce, FromEntry&& from_entry, EntryFor&& entry_for,
                      std::function<std::optional<T>(const CachedScalarSubquery&)> from_spill = {}) {
    if (!subqueries_ || slot >= subqueries_->size()) {
      return std::unexpected(SQLError::internal(fmt::format("subquery slot {} has no plan", slot)));
    }
    const auto& plan = (*subqueries_)[slot];
    const auto key = std::make_pair(scope_id_, slot);
    std::optional<ScalarSubqueryCacheEntry> entry;
    {
      std::lock_guard lock(scope_.scalar_cache->mu);
      if (auto it = scope_.scalar_cache->entries.find(key); it != scope_.scalar_cache->entries.end()) {
        if (it->second.kind != ScalarSubqueryCacheEntry::Kind::Correlated) return from_entry(it->second);
        entry = it->second;
      }
    }
    auto run_correlated = [&]() -> SQLResult<T> {
      auto ran = run(plan, outer, params);
      if (!ran) return std::unexpected(std::move(ran.error()));
      auto result = ran->first.result();
      if (!result) return std::unexpected(std::move(result.error()));
      return reduce(std::move(*result));
    };
    if (entry) return run_correlated();

    correlation::CteColumns visible;
    for (const auto& [name, cte] : scope_.ctes) {
      visible.emplace_back(name, correlation::RelationColumns{{cte->columns.begin(), cte->columns.end()}, true});
    }
    auto depends = correlation::query_depends_on_outer_row(engine_, plan, visible);
    if (!depends) return std::unexpected(std::move(depends.error()));
    if (*depends) {
      store(key, ScalarSubqueryCacheEntry{});
      return run_correlated();
    }

    auto ran = run(plan, outer, params);
    if (!ran) return std::unexpected(std::move(ran.error()));
    auto& [data, read_outside] = *ran;
    if (read_outside) store(key, ScalarSubqueryCacheEntry{});
    if (from_spill && !read_outside) {
      if (auto answered = from_spill(data)) {
        store(key, entry_for(data, *answered));
        return std::move(*answered);
      }
    }
    auto result = data.result();
    if (!result) return std::unexpected(std::move(result.error()));
    auto answered = reduce(std::move(*result));
    // A failed reduction stores nothing, so the next evaluation runs the subquery again.
    if (answered && !read_outside) store(key, entry_for(data, *answered));
    return answered;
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
