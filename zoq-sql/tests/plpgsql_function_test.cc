// PL/pgSQL bodies parsed into the function model: a compact rendering of the lowered routine
// against golden texts, the datum table, FOUND and the integer FOR-loop variables, and the
// statements the engine refuses.
#include <gtest/gtest.h>

#include <string>

#include "zoq-core/debug_text.h"
#include "zoq-sql/plpgsql/parsing.h"

namespace zoq_sql::plpgsql {
namespace {

using error::SQLError;

std::string expr(const Expr& e) { return zoq_core::debug_text::to_debug_string(e); }

std::string list(const PLpgSQLStmtList& stmts);

std::string target(const IntoTarget& t) {
  if (const auto* rec = std::get_if<IntoTarget::Record>(&t.node)) return "rec#" + std::to_string(rec->datum);
  std::string out = "row(";
  for (const PLpgSQLRowField& f : std::get<IntoTarget::Row>(t.node).fields) {
    out += f.name + "#" + std::to_string(f.varno) + " ";
  }
  return out + ")";
}

std::string statement_kind(const Statement& s) {
  return std::holds_alternative<ast::Box<ast::SelectStmt>>(s.node) ? "select" : "statement";
}

std::string render(const PLpgSQLStmt& stmt) {
  using S = PLpgSQLStmt;
  return std::visit(
      [](const auto& s) -> std::string {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, S::Block>) {
          std::string out = "block{" + list(s.block.body) + "}";
          for (const auto& arm : s.block.exceptions) {
            out += " when";
            for (const auto& c : arm.conditions) out += " " + c;
            out += " {" + list(arm.action) + "}";
          }
          return out;
        } else if constexpr (std::is_same_v<T, S::Assign>) {
          return "assign #" + std::to_string(s.varno) + " " + expr(s.expr);
        } else if constexpr (std::is_same_v<T, S::If>) {
          std::string out = "if " + expr(s.cond) + " {" + list(s.then_body) + "}";
          for (const auto& [c, body] : s.elsifs) out += " elsif " + expr(c) + " {" + list(body) + "}";
          if (s.else_body) out += " else {" + list(*s.else_body) + "}";
          return out;
        } else if constexpr (std::is_same_v<T, S::Case>) {
          std::string out = "case #" + (s.t_varno ? std::to_string(*s.t_varno) : "-");
          for (const auto& [e, body] : s.whens) out += " when " + expr(e) + " {" + list(body) + "}";
          if (s.else_stmts) out += " else {" + list(*s.else_stmts) + "}";
          return out;
        } else if constexpr (std::is_same_v<T, S::ForI>) {
          return "fori #" + std::to_string(s.var) + " " + expr(s.lower) + ".." + expr(s.upper) + " {" +
                 list(s.body) + "}";
        } else if constexpr (std::is_same_v<T, S::ForS>) {
          return "fors " + target(s.target) + " " + statement_kind(s.query) + " {" + list(s.body) + "}";
        } else if constexpr (std::is_same_v<T, S::Exit>) {
          return std::string(s.is_exit ? "exit" : "continue") + (s.cond ? " when " + expr(*s.cond) : "");
        } else if constexpr (std::is_same_v<T, S::Return>) {
          return "return" + (s.expr ? " " + expr(*s.expr) : "");
        } else if constexpr (std::is_same_v<T, S::ReturnNext>) {
          return "return next" + (s.expr ? " " + expr(*s.expr) : "");
        } else if constexpr (std::is_same_v<T, S::ReturnQuery>) {
          return "return query " + statement_kind(s.query);
        } else if constexpr (std::is_same_v<T, S::Raise>) {
          std::string out = "raise " + std::to_string(static_cast<int>(s.level));
          if (s.condname) out += " " + *s.condname;
          if (s.message) out += " '" + *s.message + "'";
          for (const Expr& p : s.params) out += " " + expr(p);
          return out;
        } else if constexpr (std::is_same_v<T, S::ExecSql>) {
          return "exec " + statement_kind(s.statement) + (s.target ? " into " + target(*s.target) : "") +
                 (s.strict ? " strict" : "");
        } else if constexpr (std::is_same_v<T, S::DynExecute>) {
          std::string out = "execute " + expr(s.query) + (s.target ? " into " + target(*s.target) : "");
          for (const Expr& p : s.params) out += " using " + expr(p);
          return out;
        } else if constexpr (std::is_same_v<T, S::Perform>) {
          return "perform " + statement_kind(s.statement);
        } else if constexpr (std::is_same_v<T, S::GetDiag>) {
          std::string out = "getdiag";
          for (const auto& [kind, datum] : s.items) out += " " + kind + "#" + std::to_string(datum);
          return out;
        } else {
          return "other";
        }
      },
      stmt.node);
}

std::string list(const PLpgSQLStmtList& stmts) {
  std::string out;
  for (const PLpgSQLStmt& s : stmts) out += (out.empty() ? "" : "; ") + render(s);
  return out;
}

constexpr std::string_view kBody = R"(DECLARE total int := 0; r record; n int; BEGIN
  FOR i IN 1..3 LOOP total := total + i; END LOOP;
  SELECT a, b INTO STRICT total, n FROM t WHERE a = total;
  IF total > 1 THEN RETURN NEXT total; ELSIF n IS NULL THEN RAISE NOTICE 'x = %', n; ELSE RAISE division_by_zero; END IF;
  CASE n WHEN 1 THEN NULL; ELSE total := 2; END CASE;
  GET DIAGNOSTICS n = row_count;
  EXECUTE 'select ' || n INTO n USING total;
  PERFORM 1;
  FOR r IN SELECT * FROM t LOOP CONTINUE WHEN r.a > 1; END LOOP;
  RETURN QUERY SELECT 1;
EXCEPTION WHEN division_by_zero OR SQLSTATE '22012' THEN RETURN; WHEN OTHERS THEN RETURN;
END)";

ast::CreateFunction function(std::string_view body) {
  ast::CreateFunction def;
  def.name = "f";
  def.params = {ast::FunctionParam{"a", "int4", ast::FunctionParamMode::In, std::nullopt}};
  def.returns = ast::FunctionReturns::SetOf{"int4"};
  def.language = "plpgsql";
  def.body = ast::FunctionBody::Source{std::string(body)};
  return def;
}

TEST(ParseFunction, LowersEveryStatementKindOfABody) {
  auto f = parsing::parse_function(function(kBody));
  ASSERT_TRUE(f) << f.error();
  ASSERT_EQ(f->action.body.size(), 2u);
  const std::string golden =
      "block{"
      "fori #5 Literal(Int(1))..Literal(Int(3)) {assign #2 Binary { op: Add, lhs: Column(\"total\"), rhs: "
      "Column(\"i\") }}; "
      "exec select into row(total#2 n#4 ) strict; "
      "if Binary { op: Greater, lhs: Column(\"total\"), rhs: Literal(Int(1)) } {return next Column(\"total\")} "
      "elsif IsNull { expr: Column(\"n\"), negated: false } {raise 3 'x = %' Column(\"n\")} "
      "else {raise 5 division_by_zero}; "
      "case #7 when InList { expr: Column(\"__Case__Variable_7__\"), list: [Literal(Int(1))], negated: false } {} "
      "else {assign #2 Literal(Int(2))}; "
      "getdiag ROW_COUNT#4; "
      "execute Func { name: \"concat_op\", args: [Literal(Str(\"select \")), Column(\"n\")], distinct: false, "
      "order_by: [], filter: None } into row(n#4 ) using Column(\"total\"); "
      "perform select; "
      "fors rec#3 select {continue when Binary { op: Greater, lhs: QualifiedColumn { qualifier: \"r\", column: "
      "\"a\", key: \"r.a\" }, rhs: Literal(Int(1)) }}; "
      "return query select} "
      "when division_by_zero 22012 {return} when others {return}";
  EXPECT_EQ(render(f->action.body[0]), golden);
  EXPECT_EQ(render(f->action.body[1]), "return");

  EXPECT_EQ(f->found_varno, std::optional<DatumNo>(1));
  EXPECT_EQ(f->fori_variable_datums(), (std::set<DatumNo>{5}));
  const auto& total = std::get<PLpgSQLDatum::Var>(f->datums[2].node);
  EXPECT_EQ(total.refname, "total");
  EXPECT_EQ(total.datatype, "int");
  ASSERT_TRUE(total.default_val);
  EXPECT_EQ(expr(*total.default_val), "Literal(Int(0))");
  EXPECT_EQ(std::get<PLpgSQLDatum::Var>(f->datums[1].node).datatype, "boolean");
  EXPECT_EQ(std::get<PLpgSQLDatum::RecField>(f->datums[9].node).recparentno, 3u);
}

TEST(ParseFunction, NestedLoopsSharingANameResolveByLine) {
  auto f = parsing::parse_do_block(
      "BEGIN\nFOR i IN 1..2 LOOP\nFOR i IN 1..2 LOOP\nNULL;\nEND LOOP;\nEND LOOP;\n"
      "BEGIN NULL; EXCEPTION WHEN OTHERS THEN FOR j IN 1..2 LOOP NULL; END LOOP; END;\nEND");
  ASSERT_TRUE(f) << f.error();
  const auto vars = f->fori_variable_datums();
  ASSERT_EQ(vars.size(), 3u);
  std::vector<std::string> names;
  for (DatumNo n : vars) names.push_back(std::get<PLpgSQLDatum::Var>(f->datums[n].node).refname);
  EXPECT_EQ(names, (std::vector<std::string>{"i", "i", "j"}));
}

TEST(ParseFunction, RefusesWhatTheEngineDoesNotRun) {
  const struct {
    std::string_view body;
    SQLError error;
  } cases[] = {
      {"DECLARE a int[]; x int; BEGIN FOREACH x IN ARRAY a LOOP END LOOP; END",
       SQLError::unsupported("PL/pgSQL statement PLpgSQL_stmt_foreach_a")},
      {"BEGIN COMMIT; END", SQLError::unsupported("PL/pgSQL statement PLpgSQL_stmt_commit")},
      {"BEGIN ASSERT true; END", SQLError::unsupported("PL/pgSQL statement PLpgSQL_stmt_assert")},
      {"DECLARE r record; BEGIN FOR r IN EXECUTE 'select 1' LOOP END LOOP; END",
       SQLError::unsupported("PL/pgSQL statement PLpgSQL_stmt_dynfors")},
      {"BEGIN RAISE EXCEPTION USING MESSAGE = 'boom'; END", SQLError::unsupported("RAISE ... USING options")},
      {"DECLARE n int; BEGIN GET STACKED DIAGNOSTICS n = returned_sqlstate; END",
       SQLError::unsupported("GET STACKED DIAGNOSTICS")},
      {"DECLARE a int[]; BEGIN a[1] := 2; END", SQLError::unsupported("assignment to an array element")},
      {"BEGIN RAISE no_such_condition; END",
       SQLError::parse("Invalid statement: unrecognized exception condition \"no_such_condition\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto f = parsing::parse_do_block(c.body);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error(), c.error);
  }
}

TEST(ParseFunction, RefusesACompiledBodyAndReportsParserErrors) {
  ast::CreateFunction def = function("");
  def.body = ast::FunctionBody::Statements(std::vector<Statement>{});
  EXPECT_EQ(parsing::parse_function(def),
            std::unexpected(SQLError::internal("PL/pgSQL parser invoked on a SQL-standard body")));

  auto f = parsing::parse_do_block("BEGIN EXIT; END");
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error(),
            SQLError::parse("Invalid statement: EXIT cannot be used outside a loop, unless it has a label"));
}

}  // namespace
}  // namespace zoq_sql::plpgsql
