// Lowering of statements into the unified plan: a total, structural translation that consumes
// the syntax tree. Subqueries are appended to the owning node's list in the order lowering meets
// them, so the order of the steps below is part of each plan's meaning.
#include <utility>

#include "zoq-planner/optimizer/api.h"
#include "zoq-planner/unified_plan/model.h"
#include "zoq-planner/unified_plan/query.h"
#include "zoq-planner/unified_plan/scalar.h"

namespace zoq_planner::unified_plan {

namespace ast = zoq_sql::ast;
using namespace model;  // NOLINT(google-build-using-namespace)
using ast::expressions::Expr;
using scalar::lower_scalar_expression;

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

std::vector<ScalarExpr> lower_list(std::vector<Expr>&& list, const AggregateClassifier& c, SubqueryList& subs) {
  std::vector<ScalarExpr> out;
  out.reserve(list.size());
  for (auto& e : list) out.push_back(lower_scalar_expression(std::move(e), c, subs));
  return out;
}

std::vector<std::vector<ScalarExpr>> lower_rows(std::vector<std::vector<Expr>>&& rows, const AggregateClassifier& c,
                                                SubqueryList& subs) {
  std::vector<std::vector<ScalarExpr>> out;
  out.reserve(rows.size());
  for (auto& row : rows) out.push_back(lower_list(std::move(row), c, subs));
  return out;
}

std::optional<ScalarExpr> lower_optional(std::optional<Expr>&& e, const AggregateClassifier& c, SubqueryList& subs) {
  if (!e) return std::nullopt;
  return lower_scalar_expression(std::move(*e), c, subs);
}

std::vector<OrderPlan> lower_orders(std::vector<ast::OrderBy>&& list, const AggregateClassifier& c,
                                    SubqueryList& subs) {
  std::vector<OrderPlan> out;
  out.reserve(list.size());
  for (auto& o : list) out.push_back(OrderPlan{lower_scalar_expression(std::move(o.expr), c, subs), o.descending, o.nulls});
  return out;
}

std::vector<ProjectionPlan> lower_projections(std::vector<ast::Projection>&& list, const AggregateClassifier& c,
                                              SubqueryList& subs) {
  std::vector<ProjectionPlan> out;
  out.reserve(list.size());
  for (auto& p : list) out.push_back(ProjectionPlan{lower_scalar_expression(std::move(p.expr), c, subs), std::move(p.alias)});
  return out;
}

ExpressionPlan lower_expression_plan(Expr&& e, const AggregateClassifier& c) {
  ExpressionPlan out;
  out.scalar = lower_scalar_expression(std::move(e), c, out.subqueries);
  return out;
}

std::vector<ExpressionPlan> lower_expression_plans(std::vector<Expr>&& list, const AggregateClassifier& c) {
  std::vector<ExpressionPlan> out;
  out.reserve(list.size());
  for (auto& e : list) out.push_back(lower_expression_plan(std::move(e), c));
  return out;
}

CommandPlan lower_insert(ast::InsertStmt&& s, const AggregateClassifier& c) {
  InsertPlan p;
  p.table = std::move(s.table);
  p.columns = std::move(s.columns);
  p.ctes = query::lower_ctes(s.with, c);
  // The source query keeps its own lists and is lowered before the command's list starts.
  if (s.select_source) p.source = Box<QueryPlan>(QueryPlan::lower_with(std::move(**s.select_source), c));
  p.rows = lower_rows(std::move(s.rows), c, p.subqueries);
  if (s.on_conflict) {
    ConflictPlan conflict;
    conflict.conflict_columns = std::move(s.on_conflict->conflict_columns);
    if (auto* update = std::get_if<ast::OnConflictAction::Update>(&s.on_conflict->action.node)) {
      ConflictActionPlan::Update action;
      action.assignments = query::lower_assignments(std::move(update->assignments), c, p.subqueries);
      action.predicate = lower_optional(std::move(update->where), c, p.subqueries);
      conflict.action = std::move(action);
    }
    p.on_conflict = std::move(conflict);
  }
  p.returning = lower_projections(std::move(s.returning), c, p.subqueries);
  return CommandPlan::Insert{std::move(p)};
}

CommandPlan lower_update(ast::UpdateStmt&& s, const AggregateClassifier& c) {
  UpdatePlan p;
  p.table = std::move(s.table);
  p.ctes = query::lower_ctes(s.with, c);
  if (s.from) p.source = Box<SourcePlan>(SourcePlan::lower_with(std::move(*s.from), c, p.subqueries));
  p.assignments = query::lower_assignments(std::move(s.assignments), c, p.subqueries);
  p.predicate = lower_optional(std::move(s.where), c, p.subqueries);
  p.returning = lower_projections(std::move(s.returning), c, p.subqueries);
  return CommandPlan::Update{std::move(p)};
}

CommandPlan lower_delete(ast::DeleteStmt&& s, const AggregateClassifier& c) {
  DeletePlan p;
  p.table = std::move(s.table);
  p.ctes = query::lower_ctes(s.with, c);
  if (s.using_clause) p.source = Box<SourcePlan>(SourcePlan::lower_with(std::move(*s.using_clause), c, p.subqueries));
  p.predicate = lower_optional(std::move(s.where), c, p.subqueries);
  p.returning = lower_projections(std::move(s.returning), c, p.subqueries);
  return CommandPlan::Delete{std::move(p)};
}

CommandPlan lower_merge(ast::MergeStmt&& s, const AggregateClassifier& c) {
  MergePlan p;
  p.target = std::move(s.target);
  p.target_alias = std::move(s.target_alias);
  p.source = SourcePlan::lower_with(std::move(s.source), c, p.subqueries);
  p.join_condition = lower_scalar_expression(std::move(s.join_condition), c, p.subqueries);
  for (auto& clause : s.when_clauses) p.when_clauses.push_back(query::lower_merge_when(std::move(clause), c, p.subqueries));
  p.returning = lower_projections(std::move(s.returning), c, p.subqueries);
  return CommandPlan::Merge{std::move(p)};
}

}  // namespace

// ---- Queries ----

QueryPlan QueryPlan::lower_with(ast::SelectStmt select, const AggregateClassifier& classifier) {
  QueryPlan out;
  out.ctes = query::lower_ctes(select.with, classifier);
  select.with.clear();
  if (!select.set_op) {
    out.root = RelationalPlan::QueryBlock{QueryBlockPlan::lower_with(std::move(select), classifier)};
    return out;
  }
  ast::SetOp op = std::move(**select.set_op);
  select.set_op.reset();
  RelationalPlan::SetOp plan;
  if (op.left) {
    // An explicit left query replaces the block that carries the operation.
    plan.left = QueryPlan::lower_with(std::move(**op.left), classifier);
  } else {
    QueryPlan left;
    left.root = RelationalPlan::QueryBlock{QueryBlockPlan::lower_with(std::move(select), classifier)};
    plan.left = std::move(left);
  }
  plan.right = QueryPlan::lower_with(std::move(op.right), classifier);
  plan.kind = op.kind;
  plan.all = op.all;
  plan.order_by = lower_orders(std::move(op.combined_order_by), classifier, plan.subqueries);
  plan.limit = lower_optional(std::move(op.combined_limit), classifier, plan.subqueries);
  plan.offset = lower_optional(std::move(op.combined_offset), classifier, plan.subqueries);
  out.root = std::move(plan);
  return out;
}

QueryBlockPlan QueryBlockPlan::lower_with(ast::SelectStmt select, const AggregateClassifier& classifier) {
  QueryBlockPlan b;
  SubqueryList& subs = b.subqueries;
  b.projections = lower_projections(std::move(select.projections), classifier, subs);
  if (select.from) b.from = SourcePlan::lower_with(std::move(*select.from), classifier, subs);
  b.where = lower_optional(std::move(select.where), classifier, subs);
  b.group_by = lower_list(std::move(select.group_by), classifier, subs);
  b.grouping_sets = lower_rows(std::move(select.grouping_sets), classifier, subs);
  b.having = lower_optional(std::move(select.having), classifier, subs);
  b.order_by = lower_orders(std::move(select.order_by), classifier, subs);
  b.limit = lower_optional(std::move(select.limit), classifier, subs);
  b.offset = lower_optional(std::move(select.offset), classifier, subs);
  b.distinct = select.distinct;
  b.distinct_on = lower_list(std::move(select.distinct_on), classifier, subs);
  b.compute = query::decide_compute(b, classifier);
  b.access = AccessPathPlan::Row{};
  return b;
}

SourcePlan SourcePlan::lower_with(ast::FromClause item, const AggregateClassifier& classifier,
                                  SubqueryList& subqueries) {
  using F = ast::FromClause;
  return std::visit(
      Overload{
          [&](F::Table& t) -> SourcePlan { return Table{std::move(t.name), std::move(t.alias)}; },
          [&](F::Join& j) -> SourcePlan {
            Join out;
            out.left = SourcePlan::lower_with(std::move(*j.left), classifier, subqueries);
            out.right = SourcePlan::lower_with(std::move(*j.right), classifier, subqueries);
            out.on = lower_optional(std::move(j.on), classifier, subqueries);
            out.kind = j.kind;
            out.lateral = j.lateral;
            out.strategy = JoinExecutionStrategy::Auto;
            return out;
          },
          [&](F::Values& v) -> SourcePlan {
            return Values{lower_rows(std::move(v.rows), classifier, subqueries), std::move(v.alias),
                          std::move(v.column_aliases)};
          },
          [&](F::Function& fn) -> SourcePlan {
            return Function{std::move(fn.name), lower_list(std::move(fn.args), classifier, subqueries),
                            std::move(fn.alias), std::move(fn.column_aliases), std::move(fn.column_types)};
          },
          [&](F::Subquery& s) -> SourcePlan {
            return Subquery{QueryPlan::lower_with(std::move(*s.body), classifier), std::move(s.alias),
                            std::move(s.column_aliases)};
          },
      },
      item.node);
}

ExpressionPlan ExpressionPlan::lower(Expr expr) {
  return lower_expression_plan(std::move(expr), optimizer::api::NoRegisteredAggregates{});
}

// ---- Statements ----

UnifiedPlan UnifiedPlan::lower_with(ast::Statement statement, const AggregateClassifier& classifier) {
  using S = ast::Statement;
  using C = CommandPlan;
  auto command = [](CommandPlan plan) -> UnifiedPlan { return UnifiedPlan::Command{std::move(plan)}; };
  return std::visit(
      Overload{
          [&](Box<ast::SelectStmt>& s) -> UnifiedPlan {
            return UnifiedPlan::Query{QueryPlan::lower_with(std::move(*s), classifier)};
          },
          [&](S::Values& v) -> UnifiedPlan {
            RelationalPlan::Values values;
            values.rows = lower_rows(std::move(v.rows), classifier, values.subqueries);
            QueryPlan q;
            q.root = std::move(values);
            return UnifiedPlan::Query{std::move(q)};
          },
          [&](ast::InsertStmt& s) { return command(lower_insert(std::move(s), classifier)); },
          [&](ast::UpdateStmt& s) { return command(lower_update(std::move(s), classifier)); },
          [&](ast::DeleteStmt& s) { return command(lower_delete(std::move(s), classifier)); },
          [&](ast::MergeStmt& s) { return command(lower_merge(std::move(s), classifier)); },
          [&](S::Explain& e) {
            return command(C::Explain{e.analyze, e.verbose, std::move(e.format),
                                      UnifiedPlan::lower_with(std::move(*e.body), classifier)});
          },
          [&](S::Prepare& p) {
            return command(C::Prepare{std::move(p.name), UnifiedPlan::lower_with(std::move(*p.body), classifier)});
          },
          [&](S::Execute& e) {
            return command(C::Execute{std::move(e.name), lower_expression_plans(std::move(e.params), classifier)});
          },
          [&](S::Call& c) {
            return command(C::Call{std::move(c.name), lower_expression_plans(std::move(c.args), classifier)});
          },
          [&](S::CreateView& v) {
            return command(C::CreateView{std::move(v.name), QueryPlan::lower_with(std::move(*v.body), classifier),
                                         v.or_replace});
          },
          [&](S::CreateTableAs& t) {
            return command(C::CreateTableAs{std::move(t.name), t.if_not_exists,
                                            QueryPlan::lower_with(std::move(*t.body), classifier)});
          },
          [&](ast::CreateTable& s) { return command(C::CreateTable{{std::move(s)}}); },
          [&](ast::CreateIndex& s) { return command(C::CreateIndex{{std::move(s)}}); },
          [&](ast::DropStmt& s) { return command(C::Drop{{std::move(s)}}); },
          [&](ast::AlterTableStmt& s) { return command(C::AlterTable{{std::move(s)}}); },
          [&](S::CreateSchema& s) { return command(C::CreateSchema{std::move(s.name), s.if_not_exists}); },
          [&](S::SetVariable& s) { return command(C::SetVariable{std::move(s.name), std::move(s.value)}); },
          [&](S::ShowVariable& s) { return command(C::ShowVariable{std::move(s.name)}); },
          [&](S::Discard& s) { return command(C::Discard{s.target}); },
          [&](S::Analyze& s) { return command(C::Analyze{std::move(s.table)}); },
          [&](S::Truncate& s) { return command(C::Truncate{std::move(s.tables), s.cascade}); },
          [&](ast::TransactionStmt& s) { return command(C::Transaction{{std::move(s)}}); },
          [&](ast::CreateSequence& s) { return command(C::CreateSequence{{std::move(s)}}); },
          [&](ast::AlterSequence& s) { return command(C::AlterSequence{{std::move(s)}}); },
          [&](S::Deallocate& s) { return command(C::Deallocate{std::move(s.name)}); },
          [&](ast::CreateForeignServer& s) { return command(C::CreateForeignServer{{std::move(s)}}); },
          [&](ast::CreateForeignTable& s) { return command(C::CreateForeignTable{{std::move(s)}}); },
          [&](Box<ast::CreateFunction>& s) { return command(C::CreateFunction{{std::move(s)}}); },
          [&](ast::DropFunctionStmt& s) { return command(C::DropFunction{{std::move(s)}}); },
          [&](S::DoBlock& s) { return command(C::DoBlock{std::move(s.language), std::move(s.body)}); },
      },
      statement.node);
}

// ---- Helpers ----

namespace query {

std::vector<CtePlan> lower_ctes(const std::vector<ast::CTE>& ctes, const AggregateClassifier& classifier) {
  std::vector<CtePlan> out;
  out.reserve(ctes.size());
  for (const auto& cte : ctes) {
    out.push_back(CtePlan{cte.name, cte.columns, cte.recursive, QueryPlan::lower_with(*cte.query, classifier)});
  }
  return out;
}

std::vector<AssignmentPlan> lower_assignments(std::vector<ast::Assignment> assignments,
                                              const AggregateClassifier& classifier, SubqueryList& subqueries) {
  std::vector<AssignmentPlan> out;
  out.reserve(assignments.size());
  for (auto& [column, value] : assignments) {
    out.push_back(AssignmentPlan{std::move(column), lower_scalar_expression(std::move(value), classifier, subqueries)});
  }
  return out;
}

MergeWhenPlan lower_merge_when(ast::MergeWhen clause, const AggregateClassifier& classifier,
                               SubqueryList& subqueries) {
  using M = ast::MergeWhen;
  using P = MergeWhenPlan;
  return std::visit(
      Overload{
          [&](M::UpdateMatched& u) -> P {
            auto condition = lower_optional(std::move(u.condition), classifier, subqueries);
            return P::UpdateMatched{std::move(condition), lower_assignments(std::move(u.assignments), classifier, subqueries)};
          },
          [&](M::DeleteMatched& d) -> P {
            return P::DeleteMatched{lower_optional(std::move(d.condition), classifier, subqueries)};
          },
          [&](M::InsertNotMatched& i) -> P {
            auto condition = lower_optional(std::move(i.condition), classifier, subqueries);
            return P::InsertNotMatched{std::move(condition), std::move(i.columns),
                                       lower_list(std::move(i.values), classifier, subqueries)};
          },
          [&](M::NothingMatched& n) -> P {
            return P::NothingMatched{lower_optional(std::move(n.condition), classifier, subqueries)};
          },
          [&](M::NothingNotMatched& n) -> P {
            return P::NothingNotMatched{lower_optional(std::move(n.condition), classifier, subqueries)};
          },
      },
      clause.node);
}

ComputePlan decide_compute(const QueryBlockPlan& block, const AggregateClassifier& classifier) {
  if (!block.group_by.empty() || !block.grouping_sets.empty() || block.having) return ComputePlan::Aggregate;
  auto is_aggregate = [&](std::string_view name) {
    return scalar::is_builtin_aggregate(name) || classifier.is_registered_aggregate(name);
  };
  for (const auto& p : block.projections) {
    if (zoq_execution::scalar::contains_aggregate(p.expr, is_aggregate)) return ComputePlan::Aggregate;
  }
  for (const auto& p : block.projections) {
    if (zoq_execution::scalar::contains_window(p.expr)) return ComputePlan::Window;
  }
  return ComputePlan::Project;
}

}  // namespace query

}  // namespace zoq_planner::unified_plan
