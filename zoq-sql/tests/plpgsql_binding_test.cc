// Binding of routine variables into compiled trees: what is replaced, what stays, the order in
// which the resolver is asked, and the refusal of a variable that is also a column in scope.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zoq-core/json/json.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/plpgsql/binding.h"

namespace zoq_sql::plpgsql::binding {
namespace {

using ast::FromClause;
using ast::SelectStmt;
using ast::Statement;
using ast::expressions::BinaryOp;
using ast::expressions::Expr;
using error::SQLError;

// Variables by name, record fields by (record, field), parameters by number; relations with
// known columns by name. Every question is recorded in order.
struct TableResolver : VariableResolver {
  std::map<std::string, Value> vars;
  std::map<std::pair<std::string, std::string>, Value> fields;
  std::map<std::uint64_t, Value> params;
  std::map<std::string, std::vector<std::string>> relations;
  std::optional<std::string> fail_on;
  mutable std::vector<std::string> asked;

  Resolution resolve_name(std::string_view name) const override {
    asked.emplace_back(name);
    if (fail_on == name) return std::unexpected(SQLError::routine("P0001", "resolver refused " + std::string(name)));
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::optional<Value>();
    return std::optional<Value>(it->second);
  }
  Resolution resolve_qualified(std::string_view qualifier, std::string_view name) const override {
    asked.push_back(std::string(qualifier) + "." + std::string(name));
    auto it = fields.find({std::string(qualifier), std::string(name)});
    if (it == fields.end()) return std::optional<Value>();
    return std::optional<Value>(it->second);
  }
  Resolution resolve_param(std::uint64_t number) const override {
    asked.push_back("$" + std::to_string(number));
    auto it = params.find(number);
    if (it == params.end()) return std::optional<Value>();
    return std::optional<Value>(it->second);
  }
  std::optional<std::vector<std::string>> relation_columns(std::string_view relation) const override {
    auto it = relations.find(std::string(relation));
    if (it == relations.end()) return std::nullopt;
    return it->second;
  }
};

Expr col(std::string name) { return Expr::Column{std::move(name)}; }
Expr qcol(std::string q, std::string c) { return Expr::QualifiedColumn{q, c, q + "." + c}; }
Expr lit(std::int64_t v) { return Expr::Literal{Value::integer(v)}; }
Expr param(std::uint64_t n) { return Expr::Param{n}; }
Expr bin(BinaryOp op, Expr a, Expr b) { return Expr::Binary{op, std::move(a), std::move(b)}; }
Expr eq(Expr a, Expr b) { return bin(BinaryOp::Equal, std::move(a), std::move(b)); }
FromClause table(std::string name, std::optional<std::string> alias = std::nullopt) {
  return FromClause::Table{std::move(name), std::move(alias)};
}

SelectStmt select(std::vector<Expr> items, std::optional<FromClause> from = std::nullopt,
                  std::optional<Expr> where = std::nullopt) {
  SelectStmt s;
  for (Expr& e : items) s.projections.push_back(ast::Projection{std::move(e), std::nullopt});
  s.from = std::move(from);
  s.where = std::move(where);
  return s;
}

Statement select_stmt(SelectStmt s) { return Statement(ast::Box<SelectStmt>(std::move(s))); }

Statement delete_where(std::string table, Expr where) {
  ast::DeleteStmt d;
  d.table = std::move(table);
  d.where = std::move(where);
  return Statement(std::move(d));
}

Statement update(std::string table, std::vector<ast::Assignment> set, std::optional<Expr> where) {
  ast::UpdateStmt u;
  u.table = std::move(table);
  u.assignments = std::move(set);
  u.where = std::move(where);
  return Statement(std::move(u));
}

std::string json(const Statement& s) { return zoq_core::json::to_json(s); }

SQLError ambiguous(std::string_view reference) {
  return SQLError::routine("42702", "column reference \"" + std::string(reference) + "\" is ambiguous");
}

struct BindCase {
  std::string name;
  Statement input;
  std::optional<Statement> bound;  // absent: refused with `error`
  std::optional<SQLError> error;
};

TEST(BindStatement, ReplacesVariablesAndKeepsEverythingElse) {
  TableResolver r;
  r.vars = {{"x", Value::integer(5)}, {"id", Value::integer(7)}, {"v", Value::integer(9)}};
  r.fields = {{{"r", "f"}, Value::integer(3)}};
  r.params = {{1, Value::integer(11)}};

  ast::InsertStmt insert;
  insert.table = "t";
  insert.columns = {"v"};
  insert.rows = {{col("v")}};
  ast::InsertStmt insert_bound = insert;
  insert_bound.rows = {{lit(9)}};

  SelectStmt windowed = select({Expr::WindowCall{"sum", {col("x")}, {}}}, table("t"));
  auto& spec = std::get<Expr::WindowCall>(windowed.projections[0].expr.node).spec;
  spec.frame = ast::expressions::WindowFrame{ast::expressions::FrameMode::Rows,
                                             ast::expressions::FrameBound::Preceding{col("x")},
                                             ast::expressions::FrameBound::CurrentRow{}};
  SelectStmt windowed_bound = windowed;
  std::get<Expr::WindowCall>(windowed_bound.projections[0].expr.node).args = {lit(5)};

  const BindCase cases[] = {
      {"select item", select_stmt(select({bin(BinaryOp::Add, col("x"), lit(1))})),
       select_stmt(select({bin(BinaryOp::Add, lit(5), lit(1))})), {}},
      // Without column knowledge a variable takes precedence over a same-named column.
      {"update target kept", update("t", {{"id", bin(BinaryOp::Add, col("id"), lit(1))}}, eq(col("id"), lit(0))),
       update("t", {{"id", bin(BinaryOp::Add, lit(7), lit(1))}}, eq(lit(7), lit(0))), {}},
      {"insert column list kept", Statement(insert), Statement(insert_bound), {}},
      {"table qualifier stays a column", select_stmt(select({qcol("t", "x")}, table("t"))),
       select_stmt(select({qcol("t", "x")}, table("t"))), {}},
      {"record field", select_stmt(select({qcol("r", "f")})), select_stmt(select({lit(3)})), {}},
      {"parameters", select_stmt(select({param(1), param(2)})), select_stmt(select({lit(11), param(2)})), {}},
      {"star and literals", select_stmt(select({Expr::Star{}, lit(4)}, table("t"))),
       select_stmt(select({Expr::Star{}, lit(4)}, table("t"))), {}},
      {"frame offset stays", select_stmt(windowed), select_stmt(windowed_bound), {}},
      {"scalar subquery", select_stmt(select({Expr::ScalarSubquery{select({col("x")}, table("s"))}})),
       select_stmt(select({Expr::ScalarSubquery{select({lit(5)}, table("s"))}})), {}},
      {"exists in where", delete_where("t", Expr::Exists{select({lit(1)}, table("s"), eq(col("q"), col("v")))}),
       delete_where("t", Expr::Exists{select({lit(1)}, table("s"), eq(col("q"), lit(9)))}), {}},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = bind_statement(c.input, r);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(json(*got), json(*c.bound));
  }
}

TEST(BindStatement, RefusesAVariableThatIsAlsoAColumnInScope) {
  TableResolver r;
  r.vars = {{"id", Value::integer(7)}, {"k", Value::integer(1)}, {"v", Value::integer(9)}};
  r.fields = {{{"r", "id"}, Value::integer(3)}};
  r.relations = {{"t", {"id", "name"}}, {"s", {"sid"}}, {"app.\"Items\"", {"id"}}};

  ast::SelectStmt with_cte = select({col("k")}, table("c"));
  with_cte.with.push_back(ast::CTE{"c", {"k"}, false, select({lit(1)})});

  ast::InsertStmt insert;
  insert.table = "t";
  insert.columns = {"id"};
  insert.rows = {{col("id")}};
  ast::InsertStmt insert_bound = insert;
  insert_bound.rows = {{lit(7)}};

  const BindCase cases[] = {
      {"delete where id = id", delete_where("t", eq(col("id"), col("id"))), {}, ambiguous("id")},
      {"update right-hand side", update("t", {{"name", col("id")}}, std::nullopt), {}, ambiguous("id")},
      {"qualified by schema", delete_where("app.\"Items\"", eq(col("id"), lit(1))), {}, ambiguous("id")},
      {"outer column seen from a subquery",
       select_stmt(select({Expr::ScalarSubquery{select({lit(1)}, table("s"), eq(col("sid"), col("id")))}},
                          table("t"))),
       {},
       ambiguous("id")},
      {"record field and aliased column", select_stmt(select({qcol("r", "id")}, table("t", "r"))), {},
       ambiguous("r.id")},
      {"common table expression column", select_stmt(with_cte), {}, ambiguous("k")},
      // A variable that is no column of the relation, and VALUES rows, which see no relation.
      {"variable that is no column", delete_where("t", eq(col("name"), col("v"))),
       delete_where("t", eq(col("name"), lit(9))), {}},
      {"insert values", Statement(insert), Statement(insert_bound), {}},
      {"unknown relation", delete_where("u", eq(col("id"), col("id"))), delete_where("u", eq(lit(7), lit(7))), {}},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = bind_statement(c.input, r);
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error);
      EXPECT_EQ(got.error().sqlstate(), "42702");
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(json(*got), json(*c.bound));
    }
  }
}

TEST(BindStatement, StopsAtTheFirstResolverError) {
  TableResolver r;
  r.vars = {{"a", Value::integer(1)}, {"c", Value::integer(3)}};
  r.fail_on = "b";
  auto got = bind_statement(select_stmt(select({col("a"), col("b"), col("c")})), r);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), SQLError::routine("P0001", "resolver refused b"));
  EXPECT_EQ(r.asked, (std::vector<std::string>{"a", "b"}));
}

TEST(BindStatement, CopiesStatementsWithoutBoundFields) {
  TableResolver r;
  r.vars = {{"x", Value::integer(5)}};
  const Statement view(Statement::CreateView{"v", select({col("x")}), false});
  auto got = bind_statement(view, r);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(json(*got), json(view));
  EXPECT_TRUE(r.asked.empty());
}

TEST(BindExpr, BindsARoutineExpression) {
  TableResolver r;
  r.vars = {{"total", Value::integer(41)}};
  auto got = bind_expr(bin(BinaryOp::Add, col("total"), lit(1)), r);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(zoq_core::json::to_json(*got), zoq_core::json::to_json(bin(BinaryOp::Add, lit(41), lit(1))));
}

}  // namespace
}  // namespace zoq_sql::plpgsql::binding
