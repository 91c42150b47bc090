#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "plan_support.h"
#include "zoq-execution/scalar/eval_scalar.h"
#include "zoq-planner/optimizer/api.h"

namespace zoq_planner::testing {
namespace {

using namespace unified_plan::model;  // NOLINT(google-build-using-namespace)
using optimizer::api::OptimizerOptions;
using zoq_core::debug_text::to_debug_string;
using zoq_execution::scalar::eval_scalar;
using zoq_execution::scalar::ScalarEvalContext;
using S = ScalarExpr;
using RowMap = zoq_core::types::value::ValueMap;
using Op = ast::expressions::BinaryOp;

const optimizer::api::NoRegisteredAggregates kNone;

// Counts every call the evaluator makes into the engine; nextval hands out 1, 2, 3, ...
class CountingHook final : public zoq_sql::expr::EngineHook {
 public:
  int nextval_calls = 0;
  int host_calls = 0;
  std::expected<std::int64_t, std::string> nextval(std::string_view) override { return ++nextval_calls; }
  std::expected<std::int64_t, std::string> currval(std::string_view) override { return nextval_calls; }
  std::expected<std::int64_t, std::string> setval(std::string_view, std::int64_t v) override { return v; }
  zoq_sql::expr::CallOutcome call_scalar_function(std::string_view name, std::span<const Value>) override {
    if (name != "host_flag") return zoq_sql::expr::not_handled();
    ++host_calls;
    return zoq_sql::expr::handled(Value::boolean(true));
  }
  bool has_scalar_functions() override { return true; }
  std::expected<std::optional<std::string>, std::string> current_schema() override { return std::nullopt; }
  std::expected<std::optional<std::vector<std::string>>, std::string> current_schemas(bool) override {
    return std::nullopt;
  }
  std::expected<std::optional<double>, std::string> random_value() override { return std::nullopt; }
  std::expected<bool, std::string> set_random_seed(double) override { return false; }
  zoq_sql::expr::CallOutcome call_user_function(std::string_view, std::span<const zoq_sql::expr::CallArg>) override {
    return zoq_sql::expr::not_handled();
  }
};

// Small tables: name -> (columns, rows).
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<std::int64_t>> rows;
};
const std::map<std::string, Table> kTables = {
    {"a", {{"id", "x"}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}}}},
    {"b", {{"aid", "id"}, {{1, 100}, {1, 101}, {2, 102}, {5, 103}}}},
    {"c", {{"bid", "y"}, {{100, 7}, {102, 8}, {102, 9}, {999, 1}}}},
};

// A plain nested-loop reading of a FROM tree and WHERE: the meaning a plan must keep.
class Oracle {
 public:
  explicit Oracle(CountingHook& hook) : hook_(hook) {}

  std::vector<std::string> run(const QueryBlockPlan& block) {
    std::vector<std::string> out;
    for (auto& row : rows(*block.from)) {
      if (!block.where || truth(*block.where, row)) out.push_back(to_debug_string(Value::map(row)));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  bool truth(const S& e, const RowMap& row) {
    ScalarEvalContext ctx;
    ctx.row = &row;
    ctx.engine_hook = &hook_;
    auto v = eval_scalar(e, ctx);
    EXPECT_TRUE(v) << to_debug_string(e);
    return v && !v->is_null() && v->as_bool();
  }

  std::vector<std::string> columns(const SourcePlan& s) {
    if (const auto* t = std::get_if<SourcePlan::Table>(&s.node)) {
      std::vector<std::string> out;
      for (const auto& c : kTables.at(t->name).columns) out.push_back(t->alias.value_or(t->name) + "." + c);
      return out;
    }
    const auto& j = std::get<SourcePlan::Join>(s.node);
    auto out = columns(*j.left);
    auto right = columns(*j.right);
    out.insert(out.end(), right.begin(), right.end());
    return out;
  }

  std::vector<RowMap> rows(const SourcePlan& s) {
    if (const auto* t = std::get_if<SourcePlan::Table>(&s.node)) {
      const auto& table = kTables.at(t->name);
      std::vector<RowMap> out;
      for (const auto& r : table.rows) {
        RowMap row;
        for (std::size_t i = 0; i < r.size(); ++i) row[t->alias.value_or(t->name) + "." + table.columns[i]] = Value::integer(r[i]);
        out.push_back(std::move(row));
      }
      return out;
    }
    const auto& j = std::get<SourcePlan::Join>(s.node);
    std::vector<RowMap> out;
    const auto right = rows(*j.right);
    for (const auto& l : rows(*j.left)) {
      bool matched = false;
      for (const auto& r : right) {
        RowMap row = l;
        row.insert(r.begin(), r.end());
        if (j.on && !truth(*j.on, row)) continue;
        matched = true;
        out.push_back(std::move(row));
      }
      if (!matched && j.kind == ast::JoinKind::Left) {
        RowMap row = l;
        for (const auto& c : columns(*j.right)) row[c] = Value::null();
        out.push_back(std::move(row));
      }
    }
    return out;
  }

  CountingHook& hook_;
};

class NoStatistics final : public optimizer::api::SourceStatistics {
 public:
  std::optional<optimizer::api::RelationStatistics> relation_statistics(std::string_view) const override {
    return std::nullopt;
  }
};

int occurrences(const std::string& text, const std::string& needle) {
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

Expr nextval_positive() {
  return binary(Op::Greater, call("nextval", {Expr::Literal{Value::str("s")}}), lit(0));
}

QueryPlan lower(ast::SelectStmt s) { return QueryPlan::lower_with(std::move(s), kNone); }

QueryBlockPlan optimized_block(const QueryPlan& q, const OptimizerOptions& options) {
  auto out = optimizer::api::optimize_with_aggregates_and_statistics(UnifiedPlan(UnifiedPlan::Query{q}), options, kNone,
                                                                     NoStatistics{});
  EXPECT_TRUE(out) << out.error().display();
  return std::get<RelationalPlan::QueryBlock>(std::get<UnifiedPlan::Query>(out->node).plan->root.node).block;
}

QueryBlockPlan block_of(const QueryPlan& q) { return std::get<RelationalPlan::QueryBlock>(q.root.node).block; }

// The options the statement driver uses, and those it uses when a plan calls a volatile function.
OptimizerOptions volatile_options() {
  OptimizerOptions o;
  o.prioritize_access_predicates = false;
  o.reorder_joins = false;
  return o;
}

ast::FromClause cross(ast::FromClause l, ast::FromClause r) { return join(std::move(l), std::move(r), ast::JoinKind::Cross, std::nullopt); }

struct Case {
  const char* name;
  ast::FromClause from;
  std::optional<Expr> where;
  // The debug text of WHERE after the pull, or empty when none is left.
  std::string where_after;
  // Whether some join of the result carries a condition the WHERE held.
  bool pulled;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"two tables", cross(table("a"), table("b")), eq(qcol("a", "id"), qcol("b", "aid")), "", true});
  out.push_back({"three tables with a filter",
                 cross(cross(table("a"), table("b")), table("c")),
                 Expr::And{{eq(qcol("a", "id"), qcol("b", "aid")), eq(qcol("b", "id"), qcol("c", "bid")),
                            binary(Op::Greater, qcol("a", "x"), lit(10))}},
                 "Binary { op: Greater, lhs: QualifiedColumn { qualifier: \"a\", column: \"x\", key: \"a.x\" }, rhs: Literal(Int(10)) }",
                 true});
  out.push_back({"aliases", cross(table("a", "p"), table("b", "q")), eq(qcol("q", "aid"), qcol("p", "id")), "", true});
  out.push_back({"outer join stays a filter", join(table("a"), table("b"), ast::JoinKind::Left, std::nullopt),
                 eq(qcol("a", "id"), qcol("b", "aid")), "*", false});
  out.push_back({"inner join below a left join is not entered",
                 join(cross(table("a"), table("b")), table("c"), ast::JoinKind::Left, eq(qcol("b", "id"), qcol("c", "bid"))),
                 eq(qcol("a", "id"), qcol("b", "aid")), "*", false});
  out.push_back({"left join under a comma join", cross(table("a"), join(table("b"), table("c"), ast::JoinKind::Left,
                                                                          eq(qcol("b", "id"), qcol("c", "bid")))),
                 Expr::And{{eq(qcol("a", "id"), qcol("b", "aid")), eq(qcol("c", "y"), qcol("a", "x"))}}, "", true});
  out.push_back({"outer qualifier", cross(table("a"), table("b")), eq(qcol("a", "id"), qcol("outer_t", "x")), "*", false});
  out.push_back({"repeated name", cross(table("a"), table("b", "a")), eq(qcol("a", "id"), qcol("b", "aid")), "*", false});
  out.push_back({"same table twice", cross(table("a"), table("a")), eq(qcol("a", "id"), qcol("a", "x")), "*", false});
  out.push_back({"non-equality", cross(table("a"), table("b")), binary(Op::Less, qcol("a", "id"), qcol("b", "aid")), "*",
                 false});
  out.push_back({"inside OR", cross(table("a"), table("b")),
                 Expr::Or{{eq(qcol("a", "id"), qcol("b", "aid")), eq(qcol("a", "x"), qcol("b", "id"))}}, "*", false});
  return out;
}

TEST(EqualityPull, CommaJoinsGetTheirEqualitiesWhateverTheReorderingOption) {
  for (const bool reorder : {true, false}) {
    for (auto& c : cases()) {
      SCOPED_TRACE(std::string(c.name) + (reorder ? " (reordered)" : " (volatile options)"));
      ast::SelectStmt s = select({Expr::Star{}});
      s.from = c.from;
      s.where = c.where;
      const QueryPlan before = lower(s);
      const QueryBlockPlan after = optimized_block(before, reorder ? OptimizerOptions{} : volatile_options());
      if (c.where_after == "*") {
        EXPECT_EQ(after.where, block_of(before).where);
      } else if (c.where_after.empty()) {
        EXPECT_FALSE(after.where.has_value());
      } else {
        ASSERT_TRUE(after.where);
        EXPECT_EQ(to_debug_string(*after.where), c.where_after);
      }
      // No join is left without a condition once the WHERE equalities connect every table.
      std::vector<const SourcePlan*> stack{&*after.from};
      while (!stack.empty()) {
        const auto* j = std::get_if<SourcePlan::Join>(&stack.back()->node);
        stack.pop_back();
        if (!j) continue;
        if (c.pulled) {
          EXPECT_TRUE(j->on.has_value());
          EXPECT_NE(j->kind, ast::JoinKind::Cross);
        }
        stack.push_back(&*j->left);
        stack.push_back(&*j->right);
      }
      if (!reorder && !c.pulled) {
        EXPECT_EQ(after.from, block_of(before).from);
      }
      CountingHook h1;
      CountingHook h2;
      // The outer query's column has no value here.
      if (std::string(c.name) != "outer qualifier") {
        EXPECT_EQ(Oracle(h1).run(block_of(before)), Oracle(h2).run(after));
      }
    }
  }
}

TEST(EqualityPull, ThreeTablesWithoutReorderingJoinEachPairOnItsOwnEquality) {
  // SELECT * FROM a, b, c WHERE b.id = c.bid AND a.id = b.aid
  ast::SelectStmt s = select({Expr::Star{}});
  s.from = cross(cross(table("a"), table("b")), table("c"));
  s.where = Expr::And{{eq(qcol("b", "id"), qcol("c", "bid")), eq(qcol("a", "id"), qcol("b", "aid"))}};
  const QueryBlockPlan after = optimized_block(lower(s), volatile_options());
  const auto& top = std::get<SourcePlan::Join>(after.from->node);
  const auto& inner = std::get<SourcePlan::Join>(top.left->node);
  EXPECT_EQ(top.kind, ast::JoinKind::Inner);
  EXPECT_EQ(inner.kind, ast::JoinKind::Inner);
  EXPECT_EQ(top.strategy, JoinExecutionStrategy::Auto);
  EXPECT_EQ(to_debug_string(*inner.on), to_debug_string(S(S::Binary{Op::Equal, zoq_execution::scalar::qualified_column("a", "id"),
                                                                   zoq_execution::scalar::qualified_column("b", "aid")})));
  EXPECT_EQ(to_debug_string(*top.on), to_debug_string(S(S::Binary{Op::Equal, zoq_execution::scalar::qualified_column("b", "id"),
                                                                 zoq_execution::scalar::qualified_column("c", "bid")})));
}

// Planning evaluates nothing: volatile calls and host functions in ON and WHERE stay in the plan,
// each exactly once, and run only when the plan runs, as often as before.
TEST(EqualityPull, PlanningNeverEvaluatesVolatileExpressions) {
  ast::SelectStmt s = select({Expr::Star{}});
  s.from = cross(join(table("a"), table("b"), ast::JoinKind::Inner,
                      Expr::And{{nextval_positive(), call("host_flag", {qcol("a", "x")})}}),
                 table("c"));
  s.where = Expr::And{{eq(qcol("b", "id"), qcol("c", "bid")), eq(qcol("a", "id"), qcol("b", "aid")), nextval_positive()}};
  const QueryPlan before = lower(s);
  for (const auto& options : {OptimizerOptions{}, volatile_options()}) {
    const QueryBlockPlan after = optimized_block(before, options);
    int nextvals = 0;
    int hosts = 0;
    for (const S* e : after.expressions()) {
      const std::string text = to_debug_string(*e);
      nextvals += occurrences(text, "\"nextval\"");
      hosts += occurrences(text, "\"host_flag\"");
    }
    EXPECT_EQ(nextvals, 2);
    EXPECT_EQ(hosts, 1);
  }
  const QueryBlockPlan after = optimized_block(before, volatile_options());
  // The join that held the volatile condition keeps it first, so it runs once per pair as before.
  const auto& inner = std::get<SourcePlan::Join>(std::get<SourcePlan::Join>(after.from->node).left->node);
  EXPECT_EQ(inner.kind, ast::JoinKind::Inner);
  CountingHook h1;
  CountingHook h2;
  EXPECT_EQ(Oracle(h1).run(block_of(before)), Oracle(h2).run(after));
  EXPECT_EQ(h2.host_calls, h1.host_calls);
  // The WHERE call already ran only where both equalities held.
  EXPECT_EQ(h2.nextval_calls, h1.nextval_calls);
}

}  // namespace
}  // namespace zoq_planner::testing
