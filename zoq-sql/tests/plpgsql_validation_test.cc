// Strict reading of the PL/pgSQL parser's JSON: each unexpected shape is refused with its own
// message, checked on hand-written statement nodes over a small datum table.
#include <gtest/gtest.h>

#include "plpgsql/lowering_expression.h"
#include "plpgsql/lowering_statement.h"
#include "zoq-core/json/codec.h"

namespace zoq_sql::plpgsql {
namespace {

using error::SQLError;

// 0: var x, 1: record r, 2: row (x), 3: field r.f
std::vector<PLpgSQLDatum> datums() {
  return {PLpgSQLDatum{PLpgSQLDatum::Var{"x", "int4", std::nullopt, false, false, 1}},
          PLpgSQLDatum{PLpgSQLDatum::Rec{"r"}}, PLpgSQLDatum{PLpgSQLDatum::Row{{PLpgSQLRowField{"x", 0}}}},
          PLpgSQLDatum{PLpgSQLDatum::RecField{"f", 1}}};
}

constexpr std::string_view kExpr = R"({"PLpgSQL_expr":{"query":"1","parseMode":2}})";

std::string with_expr(std::string_view text) {
  std::string out(text);
  for (auto at = out.find("EXPR"); at != std::string::npos; at = out.find("EXPR")) out.replace(at, 4, kExpr);
  return out;
}

TEST(LowerStmt, RefusesMalformedNodesWithTheirMessages) {
  const struct {
    std::string_view json;
    SQLError error;
  } cases[] = {
      {R"([])", SQLError::internal("PL/pgSQL statement node is not an object")},
      {R"({"a":{},"b":{}})", SQLError::internal("PL/pgSQL statement node must contain exactly one tag, found 2")},
      {R"({"PLpgSQL_stmt_open":{}})", SQLError::unsupported("PL/pgSQL statement PLpgSQL_stmt_open")},
      {R"({"PLpgSQL_stmt_assign":{"varno":2,"expr":EXPR}})",
       SQLError::internal("PL/pgSQL assignment target datum 2 is a row container, not an assignable value")},
      {R"({"PLpgSQL_stmt_assign":{"varno":4,"expr":EXPR}})",
       SQLError::internal("PL/pgSQL assignment target references missing datum 4")},
      {R"({"PLpgSQL_stmt_assign":{"varno":0}})", SQLError::internal("PL/pgSQL assignment without expression")},
      {R"({"PLpgSQL_stmt_assign":{"varno":-1}})",
       SQLError::internal("PL/pgSQL `varno` must be a non-negative integer, got -1")},
      {R"({"PLpgSQL_stmt_loop":{"body":{}}})", SQLError::internal("PL/pgSQL statement list is not an array")},
      {R"({"PLpgSQL_stmt_loop":{"label":null}})", SQLError::internal("PL/pgSQL `label` must be a string, got null")},
      {R"({"PLpgSQL_stmt_if":{}})", SQLError::internal("PL/pgSQL node missing `cond`")},
      {R"({"PLpgSQL_stmt_case":{"t_varno":0,"case_when_list":[]}})",
       SQLError::internal("PL/pgSQL searched CASE has a temporary datum but no expression")},
      {R"({"PLpgSQL_stmt_case":{"t_expr":EXPR,"t_varno":1}})",
       SQLError::internal("PL/pgSQL CASE temporary datum 1 is not scalar")},
      {R"({"PLpgSQL_stmt_case":{}})", SQLError::internal("PL/pgSQL CASE without arms")},
      {R"({"PLpgSQL_stmt_case":{"case_when_list":[{"PLpgSQL_case_when":{"expr":EXPR}}],"else_stmts":[]}})",
       SQLError::internal("PL/pgSQL CASE has ELSE statements while have_else is false")},
      {R"({"PLpgSQL_stmt_case":{"case_when_list":[{"PLpgSQL_when":{}}]}})",
       SQLError::internal("PL/pgSQL CASE arm expected `PLpgSQL_case_when`, got `PLpgSQL_when`")},
      {R"({"PLpgSQL_stmt_fori":{"var":{"PLpgSQL_rec":{}}}})", SQLError::internal("FOR loop variable is not a var")},
      {R"({"PLpgSQL_stmt_fori":{"var":{"PLpgSQL_var":{"refname":"y"}}}})",
       SQLError::internal("FOR loop variable `y` has no datum")},
      {R"({"PLpgSQL_stmt_block":{"exceptions":{"PLpgSQL_exception_block":{}}}})",
       SQLError::internal("PL/pgSQL exception block without an arm list")},
      {R"({"PLpgSQL_stmt_block":{"exceptions":{"PLpgSQL_exception_block":{"exc_list":[]}}}})",
       SQLError::internal("PL/pgSQL exception block without arms")},
      {R"({"PLpgSQL_stmt_block":{"exceptions":{"PLpgSQL_exception_block":{"exc_list":[{"PLpgSQL_exception":{}}]}}}})",
       SQLError::internal("PL/pgSQL exception arm without conditions")},
      {R"({"PLpgSQL_stmt_block":{"exceptions":{"PLpgSQL_exception_block":{"exc_list":[{"PLpgSQL_exception":)"
       R"({"conditions":[{"PLpgSQL_condition":{"condname":"others","sqlstate":"22012"}}]}}]}}}})",
       SQLError::internal("PL/pgSQL exception condition must have exactly one non-empty condition name or SQLSTATE")},
      {R"({"PLpgSQL_stmt_return_query":{}})", SQLError::internal("RETURN QUERY without a query")},
      {R"({"PLpgSQL_stmt_raise":{"elog_level":22}})", SQLError::internal("PL/pgSQL RAISE has invalid elog level 22")},
      {R"({"PLpgSQL_stmt_raise":{"elog_level":9}})", SQLError::internal("PL/pgSQL RAISE has invalid elog level 9")},
      {R"({"PLpgSQL_stmt_raise":{}})", SQLError::internal("PL/pgSQL RAISE statement is missing `elog_level`")},
      {R"({"PLpgSQL_stmt_raise":{"elog_level":18.0}})",
       SQLError::internal("PL/pgSQL RAISE statement `elog_level` must be a signed integer, got 18.0")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"strict":true}})",
       SQLError::internal("PL/pgSQL EXECUTE is STRICT without INTO")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"into":true}})",
       SQLError::internal("PL/pgSQL EXECUTE has INTO but no target")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"target":{"PLpgSQL_rec":{"dno":1}}}})",
       SQLError::internal("PL/pgSQL EXECUTE has a target but INTO is false")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"into":true,"target":{"PLpgSQL_rec":{"dno":0}}}})",
       SQLError::internal("PL/pgSQL INTO record target datum 0 is not a record")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"into":true,"target":{"PLpgSQL_row":{"fields":[]}}}})",
       SQLError::internal("PL/pgSQL INTO row target has no fields")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"into":true,"target":{"PLpgSQL_row":{"fields":[{"name":"a","varno":2}]}}}})",
       SQLError::internal("PL/pgSQL INTO row target datum 2 is a row container, not an assignable value")},
      {R"({"PLpgSQL_stmt_dynexecute":{"query":EXPR,"into":true,"target":{"PLpgSQL_var":{}}}})",
       SQLError::unsupported("PL/pgSQL INTO target PLpgSQL_var")},
      {R"({"PLpgSQL_stmt_getdiag":{}})", SQLError::internal("PL/pgSQL GET DIAGNOSTICS without items")},
      {R"({"PLpgSQL_stmt_getdiag":{"diag_items":[{"PLpgSQL_diag_item":{"kind":"row_count","target":1}}]}})",
       SQLError::internal("PL/pgSQL diagnostics target datum 1 is not scalar")},
  };
  const auto table = datums();
  for (const auto& c : cases) {
    const std::string text = with_expr(c.json);
    SCOPED_TRACE(text);
    auto node = zoq_core::json::parse(text);
    ASSERT_TRUE(node) << node.error().display();
    auto got = lowering_statement::lower_stmt(*node, table);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(LowerExpr, StripsAssignmentTargetsAndRefusesOtherShapes) {
  const struct {
    std::string_view query;
    int mode;
    std::string_view result;  // the debug text of the expression, or the error's display
  } cases[] = {
      {"x + 1", 2, "Binary { op: Add, lhs: Column(\"x\"), rhs: Literal(Int(1)) }"},
      {"total := total + 1", 3, "Binary { op: Add, lhs: Column(\"total\"), rhs: Literal(Int(1)) }"},
      {"total:=1", 3, "Literal(Int(1))"},
      {"total = 1", 3, "Literal(Int(1))"},
      {"rec . field := 5", 4, "Literal(Int(5))"},
      {"a.b.c := 5", 5, "Literal(Int(5))"},
      {"\"my \"\"var\" := 1", 3, "Literal(Int(1))"},
      {"\"open := 1", 3, "parse error: unterminated quoted identifier in assignment: \"open := 1"},
      {"arr[1] := 2", 3, "unsupported SQL feature: assignment to an array element"},
      {"total", 3, "parse error: assignment operator not found: total"},
      {"total : = 1", 3, "parse error: assignment operator not found: total : = 1"},
      {"total := 1", 4, "parse error: malformed assignment target: total := 1"},
      {"1, 2", 2, "parse error: not a single expression: 1, 2"},
      {"x FROM t", 2, "parse error: not a single expression: x FROM t"},
      {"1; SELECT 2", 2, "parse error: expression compiled to 2 statements: 1; SELECT 2"},
      {"x AS y", 2, "Column(\"x\")"},
      {"1", 0, "internal error: PL/pgSQL scalar expression has invalid parse mode 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    zoq_core::json::Content::Object inner;
    inner.push_back({"query", zoq_core::json::Content(c.query)});
    inner.push_back({"parseMode", zoq_core::json::Content(static_cast<std::int64_t>(c.mode))});
    zoq_core::json::Content::Object node;
    node.push_back({"PLpgSQL_expr", zoq_core::json::Content(std::move(inner))});
    auto got = lowering_expression::lower_expr(zoq_core::json::Content(std::move(node)));
    EXPECT_EQ(got ? zoq_core::debug_text::to_debug_string(*got) : got.error().to_string(), c.result);
  }
}

TEST(LowerExpr, ReadsTheNodeStrictly) {
  const struct {
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {R"({"PLpgSQL_expr":{"query":"1","parseMode":2.5}})",
       "internal error: PL/pgSQL `parseMode` must be a signed integer, got 2.5"},
      {R"({"PLpgSQL_expr":{"query":""}})", "internal error: PL/pgSQL PLpgSQL expression has an empty `query`"},
      {R"({"PLpgSQL_expr":{"query":1}})", "internal error: PL/pgSQL PLpgSQL expression `query` must be a string, got 1"},
      {R"({"PLpgSQL_row":{}})", "internal error: PL/pgSQL expression expected `PLpgSQL_expr`, got `PLpgSQL_row`"},
  };
  for (const auto& c : cases) {
    auto node = zoq_core::json::parse(c.json);
    ASSERT_TRUE(node);
    auto got = lowering_expression::lower_expr(*node);
    ASSERT_FALSE(got) << c.json;
    EXPECT_EQ(got.error().to_string(), c.error);
  }
  const zoq_core::json::Content null_list;
  EXPECT_EQ(lowering_expression::lower_expr_list(&null_list).error(),
            SQLError::internal("PL/pgSQL expression list is not an array"));
  EXPECT_TRUE(lowering_expression::lower_expr_list(nullptr)->empty());
}

}  // namespace
}  // namespace zoq_sql::plpgsql
