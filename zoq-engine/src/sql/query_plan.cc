// Running one query plan: its CTEs (recursive ones included), then its root (a query block, a
// set operation or VALUES), collected into a QueryOutput held in memory or in a spill bounded
// by work_mem.
#include <algorithm>

#include <fmt/format.h>

#include "query_internal.h"
#include "query_roads.h"
#include "zoq-execution/distinct.h"
#include "zoq-execution/map_rows.h"
#include "zoq-execution/scan.h"
#include "zoq-execution/set_operation.h"
#include "zoq-execution/spill_scan.h"

namespace zoq_engine::sql::select {

using zoq_execution::batch::RowSchema;
using zoq_execution::map_rows::MapRows;
using zoq_execution::scan::TableScan;
using zoq_execution::spill::SpillBuffer;
using zoq_execution::spill_scan::SharedSpillScan;

namespace {

void strip_score_provenance(Row& row) {
  for (auto it = row.begin(); it != row.end();) {
    it = is_score_provenance_column(it->first) ? row.erase(it) : std::next(it);
  }
}

// Closes a failed tree and reports the failure, keeping both errors when the close fails too.
SQLError close_after_physical_failure(zoq_execution::physical::PhysicalOperator& op, const ExecError& error,
                                      std::string_view stage) {
  auto closed = op.close();
  if (closed) return exec_to_sql(error);
  return SQLError::internal(fmt::format("{}; operator close after {} failure also failed: {}", exec_to_sql(error).to_string(),
                                        stage, exec_to_sql(closed.error()).to_string()));
}

// A spill's rows under new names, position by position.
SQLResult<SharedSpill> rename_spill(Engine& engine, const SharedSpill& spill, const std::vector<std::string>& names) {
  const auto& from = spill.schema().columns;
  auto mapper = std::make_shared<const zoq_execution::map_rows::RowMapper>(
      [from, names](Row row) -> zoq_execution::physical::ExecResult<Row> {
        Row out;
        for (std::size_t i = 0; i < names.size(); ++i) {
          auto it = i < from.size() ? row.find(from[i]) : row.end();
          out.insert_or_assign(names[i], it == row.end() ? Value::null() : std::move(it->second));
        }
        return out;
      });
  auto op = std::make_unique<MapRows>(names, std::make_unique<SharedSpillScan>(spill), std::move(mapper));
  auto out = collect_query_operator(engine, names, std::move(op), true);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::get<SharedSpill>(std::move(out->rows));
}

// A CTE's column names: its column list renames the query's columns from the first on, and
// the columns past the list keep their own names. A query whose columns cannot be told (`*`
// over a source without rows or known columns) takes the list as it stands.
SQLResult<std::vector<std::string>> cte_column_names(const pm::CtePlan& cte, std::vector<std::string> produced) {
  if (produced.empty()) return cte.columns;
  if (cte.columns.size() > produced.size()) {
    return std::unexpected(SQLError::type_mismatch(fmt::format(
        "WITH query `{}` has {} columns available but {} columns specified", cte.name, produced.size(),
        cte.columns.size())));
  }
  std::copy(cte.columns.begin(), cte.columns.end(), produced.begin());
  return produced;
}

SQLResult<std::shared_ptr<const MaterializedCte>> materialize(Engine& engine, const pm::CtePlan& cte,
                                                              QueryOutput output) {
  auto named = cte_column_names(cte, output.columns);
  if (!named) return std::unexpected(std::move(named.error()));
  auto columns = std::move(*named);
  auto op = std::move(output).into_operator();
  auto collected = collect_query_operator(engine, output.columns, std::move(op), true);
  if (!collected) return std::unexpected(std::move(collected.error()));
  auto spill = std::get<SharedSpill>(std::move(collected->rows));
  if (spill.schema().columns != columns) {
    auto renamed = rename_spill(engine, spill, columns);
    if (!renamed) return std::unexpected(std::move(renamed.error()));
    spill = std::move(*renamed);
  }
  return std::make_shared<const MaterializedCte>(MaterializedCte{std::move(columns), std::move(spill)});
}

// WITH RECURSIVE: the anchor's rows, then the recursive term run over the rows the previous
// round added, until a round adds none. UNION (without ALL) drops rows already produced.
SQLResult<std::shared_ptr<const MaterializedCte>> materialize_recursive(Engine& engine, const pm::CtePlan& cte,
                                                                        Params params, CteScope& scope) {
  const auto* setop = std::get_if<pm::RelationalPlan::SetOp>(&cte.query->root.node);
  // A CTE of a WITH RECURSIVE list whose second branch does not read it is an ordinary query:
  // iterating it would repeat that branch's rows round after round.
  if (!setop || setop->kind != zoq_sql::ast::SetOpKind::Union || !cte.query->ctes.empty() ||
      !plan_reads_relation(*setop->right, cte.name)) {
    auto out = execute_query_plan_output(engine, *cte.query, params, scope, true);
    if (!out) return std::unexpected(std::move(out.error()));
    return materialize(engine, cte, std::move(*out));
  }
  auto anchor = execute_query_plan_output(engine, *setop->left, params, scope, true);
  if (!anchor) return std::unexpected(std::move(anchor.error()));
  auto named = cte_column_names(cte, anchor->columns);
  if (!named) return std::unexpected(std::move(named.error()));
  const auto columns = std::move(*named);
  auto anchor_rows = std::move(*anchor).into_rows();
  if (!anchor_rows) return std::unexpected(std::move(anchor_rows.error()));

  auto budget = work_mem_bytes(engine);
  if (!budget) return std::unexpected(std::move(budget.error()));
  zoq_execution::distinct::ExactRowSet seen(std::max<std::uint64_t>(*budget / 2, 1));
  std::vector<Row> all, working;
  auto admit = [&](std::vector<Row> rows, const std::vector<std::string>& names) -> SQLResult<void> {
    for (auto& r : rows) {
      Row renamed;
      std::size_t i = 0;
      for (const auto& n : columns) {
        auto it = i < names.size() ? r.find(names[i]) : r.end();
        renamed.emplace(n, it == r.end() ? Value::null() : it->second);
        ++i;
      }
      if (!setop->all) {
        auto fresh = seen.insert_row(renamed, columns);
        if (!fresh) return std::unexpected(exec_to_sql(fresh.error()));
        if (!*fresh) continue;
      }
      working.push_back(renamed);
      all.push_back(std::move(renamed));
    }
    return {};
  };
  const auto anchor_names = anchor->schema;
  if (auto a = admit(std::move(*anchor_rows), anchor_names); !a) return std::unexpected(std::move(a.error()));

  auto saved = scope.ctes.find(cte.name) == scope.ctes.end() ? nullptr : scope.ctes[cte.name];
  // A recursion without a reachable end (a term that keeps adding rows) must fail rather than
  // run until memory is gone.
  constexpr std::size_t kMaxRecursiveRounds = 1024;
  std::size_t rounds = 0;
  while (!working.empty()) {
    if (!engine.cancel_token().check()) return std::unexpected(SQLError::cancelled());
    if (rounds == kMaxRecursiveRounds) {
      if (saved) {
        scope.ctes[cte.name] = saved;
      } else {
        scope.ctes.erase(cte.name);
      }
      return std::unexpected(SQLError::unsupported(
          fmt::format("recursive CTE `{}` exceeded {} iterations", cte.name, kMaxRecursiveRounds)));
    }
    ++rounds;
    SpillBuffer buffer(std::max<std::uint64_t>(*budget, 1));
    if (auto p = buffer.push(zoq_execution::batch::Batch{RowSchema{columns}, std::move(working)}); !p) {
      return std::unexpected(exec_to_sql(p.error()));
    }
    working.clear();
    auto spill = std::move(buffer).into_shared(RowSchema{columns});
    if (!spill) return std::unexpected(exec_to_sql(spill.error()));
    scope.ctes[cte.name] = std::make_shared<const MaterializedCte>(MaterializedCte{columns, std::move(*spill)});
    auto round = execute_query_plan_output(engine, *setop->right, params, scope, false);
    if (!round) return std::unexpected(std::move(round.error()));
    auto names = round->schema;
    auto rows = std::move(*round).into_rows();
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (auto a = admit(std::move(*rows), names); !a) return std::unexpected(std::move(a.error()));
  }
  if (saved) {
    scope.ctes[cte.name] = saved;
  } else {
    scope.ctes.erase(cte.name);
  }
  auto out = collect_query_operator(engine, columns, TableScan::from_rows(columns, std::move(all)), true);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::make_shared<const MaterializedCte>(
      MaterializedCte{columns, std::get<SharedSpill>(std::move(out->rows))});
}

SQLResult<QueryOutput> execute_values(Engine& engine, const pm::RelationalPlan::Values& values, Params params,
                                      CteScope& scope, bool spill) {
  if (values.rows.empty()) return collect_query_operator(engine, {}, TableScan::from_rows({}, {}), spill);
  ScalarSubqueryScope entered(scope, values.subqueries);
  const auto width = values.rows.front().size();
  std::vector<std::string> names;
  for (std::size_t i = 1; i <= width; ++i) names.push_back(fmt::format("column{}", i));
  std::vector<Row> rows;
  for (const auto& exprs : values.rows) {
    if (exprs.size() != width) {
      return std::unexpected(SQLError::type_mismatch(
          fmt::format("VALUES row width {} does not match first row width {}", exprs.size(), width)));
    }
    Row row;
    for (std::size_t i = 0; i < width; ++i) {
      auto v = eval_without_row(engine, exprs[i], params, scope);
      if (!v) return std::unexpected(std::move(v.error()));
      row.emplace(names[i], std::move(*v));
    }
    rows.push_back(std::move(row));
  }
  return collect_query_operator(engine, names, TableScan::from_rows(names, std::move(rows)), spill);
}

SQLResult<QueryOutput> execute_set_operation(Engine& engine, const pm::RelationalPlan::SetOp& setop, Params params,
                                             CteScope& scope, bool spill) {
  auto left = execute_query_plan_output(engine, *setop.left, params, scope, true);
  if (!left) return std::unexpected(std::move(left.error()));
  auto columns = left->columns;
  auto left_op = std::move(*left).into_operator();
  auto right = execute_query_plan_output(engine, *setop.right, params, scope, true);
  if (!right) return std::unexpected(std::move(right.error()));
  auto right_op = std::move(*right).into_operator();
  auto budget = work_mem_bytes(engine);
  if (!budget) return std::unexpected(std::move(budget.error()));
  auto op = zoq_execution::set_operation::ExternalSetOperation::create(std::move(left_op), std::move(right_op),
                                                                        setop.kind, setop.all, *budget);
  if (!op) return std::unexpected(exec_to_sql(op.error()));
  OperatorPtr top = std::move(*op);
  if (setop.order_by.empty() && !setop.limit && !setop.offset) {
    return collect_query_operator(engine, std::move(columns), std::move(top), spill);
  }
  ScalarSubqueryScope entered(scope, setop.subqueries);
  auto evaluator = EngineExpressionEvaluator::shared(engine, params, scope);
  OutputMapping mapping;
  for (const auto& c : top->schema()) mapping.emplace_back(c, c);
  auto ordered = attach_order_limit(std::move(top), setop.order_by, setop.limit, setop.offset, mapping, engine, params,
                                    scope, evaluator);
  if (!ordered) return std::unexpected(std::move(ordered.error()));
  return collect_query_operator(engine, std::move(columns), std::move(*ordered), spill);
}

}  // namespace

OperatorPtr QueryOutput::into_operator() && {
  if (auto* spill = std::get_if<SharedSpill>(&rows)) return std::make_unique<SharedSpillScan>(std::move(*spill));
  return TableScan::from_rows(std::move(schema), std::get<std::vector<Row>>(std::move(rows)));
}

SQLResult<std::vector<Row>> QueryOutput::into_rows() && {
  std::vector<Row> out;
  if (auto* in_memory = std::get_if<std::vector<Row>>(&rows)) {
    out = std::move(*in_memory);
  } else {
    auto reader = std::get<SharedSpill>(rows).read_rows();
    if (!reader) return std::unexpected(exec_to_sql(reader.error()));
    for (;;) {
      auto r = reader->next();
      if (!r) return std::unexpected(exec_to_sql(r.error()));
      if (!*r) break;
      out.push_back(std::move(**r));
    }
  }
  for (auto& r : out) strip_score_provenance(r);
  return out;
}

SQLResult<QueryOutput> collect_query_operator(Engine& engine, std::vector<std::string> columns, OperatorPtr op,
                                              bool spill) {
  QueryOutput out;
  out.columns = std::move(columns);
  out.schema = zoq_execution::physical::copy_columns(op->schema());
  if (!spill) {
    auto rows = zoq_execution::physical::run_to_rows(*op);
    if (!rows) return std::unexpected(exec_to_sql(rows.error()));
    out.rows = std::move(rows->rows);
    return out;
  }
  auto budget = work_mem_bytes(engine);
  if (!budget) return std::unexpected(std::move(budget.error()));
  SpillBuffer buffer(std::max<std::uint64_t>(*budget, 1));
  if (auto o = op->open(); !o) return std::unexpected(close_after_physical_failure(*op, o.error(), "open"));
  for (;;) {
    auto batch = op->next();
    if (!batch) return std::unexpected(close_after_physical_failure(*op, batch.error(), "execution"));
    if (!*batch) break;
    if (auto p = buffer.push(std::move(**batch)); !p) {
      return std::unexpected(close_after_physical_failure(*op, p.error(), "spill buffering"));
    }
  }
  if (auto c = op->close(); !c) return std::unexpected(exec_to_sql(c.error()));
  auto shared = std::move(buffer).into_shared(RowSchema{out.schema});
  if (!shared) return std::unexpected(exec_to_sql(shared.error()));
  out.rows = std::move(*shared);
  return out;
}

SQLResult<QueryOutput> execute_query_plan_output(Engine& engine, const pm::QueryPlan& plan, Params params,
                                                 CteScope& scope, bool spill) {
  if (!engine.cancel_token().check()) return std::unexpected(SQLError::cancelled());
  // A WITH list shadows outer CTEs of the same names for this plan only.
  std::vector<std::pair<std::string, std::shared_ptr<const MaterializedCte>>> shadowed;
  struct Restore {
    CteScope& scope;
    std::vector<std::pair<std::string, std::shared_ptr<const MaterializedCte>>>& saved;
    ~Restore() {
      for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second) {
          scope.ctes[it->first] = it->second;
        } else {
          scope.ctes.erase(it->first);
        }
      }
    }
  } restore{scope, shadowed};
  // Filters the root block applies to a CTE that only it reads go into the CTE's query.
  const auto cte_filters = cte_output_filters(engine, plan);
  for (const auto& cte : plan.ctes) {
    auto found = scope.ctes.find(cte.name);
    shadowed.emplace_back(cte.name, found == scope.ctes.end() ? nullptr : found->second);
    SQLResult<std::shared_ptr<const MaterializedCte>> materialized = nullptr;
    if (cte.recursive) {
      materialized = materialize_recursive(engine, cte, params, scope);
    } else {
      std::optional<pm::QueryPlan> specialized;
      if (auto f = cte_filters.find(cte.name); f != cte_filters.end()) {
        specialized = specialize_query_output_filter(engine, *cte.query, f->second.first, f->second.second,
                                                     cte.columns.empty() ? std::nullopt : std::optional(cte.columns));
      }
      auto out = execute_query_plan_output(engine, specialized ? *specialized : *cte.query, params, scope, true);
      if (!out) return std::unexpected(std::move(out.error()));
      materialized = materialize(engine, cte, std::move(*out));
    }
    if (!materialized) return std::unexpected(std::move(materialized.error()));
    scope.ctes[cte.name] = std::move(*materialized);
  }
  return std::visit(
      [&](const auto& root) -> SQLResult<QueryOutput> {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          ScalarSubqueryScope entered(scope, root.block.subqueries);
          return run_query_block(engine, root.block, params, scope, spill);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
          return execute_set_operation(engine, root, params, scope, spill);
        } else {
          return execute_values(engine, root, params, scope, spill);
        }
      },
      plan.root.node);
}

SQLResult<void> materialize_plan_ctes(Engine& engine, const std::vector<pm::CtePlan>& ctes, Params params,
                                     CteScope& scope) {
  for (const auto& cte : ctes) {
    SQLResult<std::shared_ptr<const MaterializedCte>> materialized = nullptr;
    if (cte.recursive) {
      materialized = materialize_recursive(engine, cte, params, scope);
    } else {
      auto out = execute_query_plan_output(engine, *cte.query, params, scope, true);
      if (!out) return std::unexpected(std::move(out.error()));
      materialized = materialize(engine, cte, std::move(*out));
    }
    if (!materialized) return std::unexpected(std::move(materialized.error()));
    scope.ctes[cte.name] = std::move(*materialized);
  }
  return {};
}

SQLResult<StatementResult> execute_query_plan_with_ctes(Engine& engine, const pm::QueryPlan& plan, Params params,
                                                        CteScope& scope) {
  auto out = execute_query_plan_output(engine, plan, params, scope, false);
  if (!out) return std::unexpected(std::move(out.error()));
  StatementResult result;
  result.columns = out->columns;
  auto rows = std::move(*out).into_rows();
  if (!rows) return std::unexpected(std::move(rows.error()));
  result.rows = std::move(*rows);
  return result;
}

std::vector<std::string> projection_labels(const std::vector<pm::ProjectionPlan>& items) {
  std::vector<std::string> labels;
  for (const auto& item : items) {
    std::string label;
    if (item.alias) {
      label = *item.alias;
    } else if (std::holds_alternative<ScalarExpr::Star>(item.expr.node)) {
      label = "*";
    } else if (const auto* c = std::get_if<ScalarExpr::Column>(&item.expr.node)) {
      label = c->name;
    } else if (const auto* q = std::get_if<ScalarExpr::QualifiedColumn>(&item.expr.node)) {
      label = q->column;
    } else if (const auto* f = std::get_if<ScalarExpr::Func>(&item.expr.node)) {
      label = f->name;
    } else {
      label = "?column?";
    }
    if (std::find(labels.begin(), labels.end(), label) != labels.end()) {
      for (std::size_t n = 1;; ++n) {
        auto candidate = fmt::format("{}_{}", label, n);
        if (std::find(labels.begin(), labels.end(), candidate) == labels.end()) {
          label = std::move(candidate);
          break;
        }
      }
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

std::optional<std::vector<std::string>> static_plan_columns(Engine& engine, const pm::QueryPlan& plan) {
  return std::visit(
      [&](const auto& root) -> std::optional<std::vector<std::string>> {
        using T = std::decay_t<decltype(root)>;
        if constexpr (std::is_same_v<T, pm::RelationalPlan::QueryBlock>) {
          for (const auto& p : root.block.projections) {
            if (std::holds_alternative<ScalarExpr::Star>(p.expr.node)) return std::nullopt;
          }
          return projection_labels(root.block.projections);
        } else if constexpr (std::is_same_v<T, pm::RelationalPlan::SetOp>) {
          return static_plan_columns(engine, *root.left);
        } else {
          std::vector<std::string> names;
          if (!root.rows.empty()) {
            for (std::size_t i = 1; i <= root.rows.front().size(); ++i) names.push_back(fmt::format("column{}", i));
          }
          return names;
        }
      },
      plan.root.node);
}

}  // namespace zoq_engine::sql::select
