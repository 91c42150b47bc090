// Syntax-tree JSON: writing, reading and the full round trip of a large SELECT block (a wide
// select list, a long join chain with conditions, a large WHERE conjunction, grouping, ordering
// and a common table expression), plus a deep copy of it.
#include <benchmark/benchmark.h>

#include <string>

#include "zoq-core/json/json.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/ast/syntax_tree.h"

namespace {

using zoq_sql::ast::Box;
using zoq_sql::ast::CTE;
using zoq_sql::ast::FromClause;
using zoq_sql::ast::JoinKind;
using zoq_sql::ast::SelectStmt;
using zoq_sql::ast::expressions::BinaryOp;
using zoq_sql::ast::expressions::Expr;

Expr column(const std::string& t, const std::string& c) { return Expr(Expr::QualifiedColumn{t, c, t + "." + c}); }

Expr literal(int n) { return Expr(Expr::Literal{zoq_sql::ast::expressions::Value::integer(n)}); }

SelectStmt large_select() {
  SelectStmt s;
  for (int i = 0; i < 200; ++i) {
    Expr::Func f{"coalesce", {}, false, {}, std::nullopt};
    f.args.push_back(column("t" + std::to_string(i % 20), "c" + std::to_string(i)));
    f.args.push_back(Expr(Expr::Binary{BinaryOp::Multiply, literal(i), Expr(Expr::Param{1})}));
    s.projections.push_back({Expr(std::move(f)), "out_" + std::to_string(i)});
  }
  FromClause from(FromClause::Table{"t0", std::nullopt});
  for (int i = 1; i < 20; ++i) {
    FromClause::Join j{from, FromClause(FromClause::Table{"t" + std::to_string(i), "a" + std::to_string(i)}),
                       JoinKind::Left, std::nullopt, false};
    j.on = Expr(Expr::Binary{BinaryOp::Equal, column("t0", "id"), column("a" + std::to_string(i), "t0_id")});
    from = FromClause(std::move(j));
  }
  s.from = std::move(from);
  Expr::And conj;
  for (int i = 0; i < 100; ++i) {
    conj.operands.push_back(Expr(Expr::Binary{BinaryOp::Less, column("t1", "v" + std::to_string(i)), literal(i)}));
  }
  s.where = Expr(std::move(conj));
  for (int i = 0; i < 10; ++i) s.group_by.push_back(column("t2", "g" + std::to_string(i)));
  for (int i = 0; i < 10; ++i) s.order_by.push_back({column("t3", "o" + std::to_string(i)), i % 2 == 0, std::nullopt});
  SelectStmt inner;
  inner.projections.push_back({Expr(), std::nullopt});
  inner.from = FromClause(FromClause::Table{"base", std::nullopt});
  s.with.push_back(CTE{"c", {"a", "b"}, false, Box<SelectStmt>(std::move(inner))});
  s.limit = Expr(Expr::Param{2});
  return s;
}

void BM_AstWriteJson(benchmark::State& state) {
  const SelectStmt s = large_select();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = zoq_core::json::to_json(s);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AstWriteJson);

void BM_AstReadJson(benchmark::State& state) {
  const std::string text = zoq_core::json::to_json(large_select());
  for (auto _ : state) {
    auto s = zoq_core::json::from_json<SelectStmt>(text);
    if (!s) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AstReadJson);

void BM_AstJsonRoundTrip(benchmark::State& state) {
  const SelectStmt original = large_select();
  for (auto _ : state) {
    auto text = zoq_sql::ast::to_stored_json(original);
    if (!text) state.SkipWithError("writing failed");
    auto back = zoq_core::json::from_json<SelectStmt>(*text);
    if (!back) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AstJsonRoundTrip);

void BM_AstDeepCopy(benchmark::State& state) {
  const SelectStmt original = large_select();
  for (auto _ : state) {
    SelectStmt copy = original;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AstDeepCopy);

// A routine body's worth of statements: inserts, updates and a query, as a stored list.
std::vector<zoq_sql::ast::Statement> statement_list() {
  using namespace zoq_sql::ast;
  std::vector<Statement> out;
  for (int i = 0; i < 100; ++i) {
    InsertStmt ins;
    ins.table = "t" + std::to_string(i % 5);
    ins.columns = {"a", "b", "c"};
    for (int r = 0; r < 5; ++r) ins.rows.push_back({literal(r), Expr(Expr::Param{1}), column("x", "y")});
    out.emplace_back(std::move(ins));
    UpdateStmt up;
    up.table = "t";
    up.assignments.emplace_back("a", Expr(Expr::Binary{BinaryOp::Add, column("t", "a"), literal(i)}));
    up.where = Expr(Expr::Binary{BinaryOp::Equal, column("t", "id"), Expr(Expr::Param{2})});
    out.emplace_back(std::move(up));
  }
  SelectStmt q;
  q.projections.push_back({Expr(), std::nullopt});
  out.emplace_back(Box<SelectStmt>(std::move(q)));
  return out;
}

void BM_AstStatementListRoundTrip(benchmark::State& state) {
  const auto original = statement_list();
  for (auto _ : state) {
    auto text = zoq_sql::ast::to_stored_json(original);
    if (!text) state.SkipWithError("writing failed");
    auto back = zoq_core::json::from_json<std::vector<zoq_sql::ast::Statement>>(*text);
    if (!back) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(back);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AstStatementListRoundTrip);

}  // namespace
