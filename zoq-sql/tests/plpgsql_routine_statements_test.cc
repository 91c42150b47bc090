// The routine statements compiled from SQL: CREATE FUNCTION / PROCEDURE with their parameters,
// return kinds, options and bodies, DO, CALL and DROP FUNCTION / PROCEDURE, and their refusals.
#include <gtest/gtest.h>

#include "compiler/parse_tree.h"
#include "compiler/stmt_routines.h"
#include "zoq-core/json/json.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_sql::compiler {
namespace {

using error::SQLError;

// The compiled statement as compact JSON, or the error's display text.
std::string outcome(std::string_view sql) {
  auto got = dispatch::compile(sql);
  if (!got) return got.error().to_string();
  if (got->size() != 1) return "statements: " + std::to_string(got->size());
  return zoq_core::json::to_json(got->front());
}

std::string drop_outcome(std::string_view sql, bool is_procedure) {
  auto tree = parse::parse_sql(sql);
  if (!tree) return tree.error().to_string();
  auto got = routines::compile_drop_function(*tree->statements()[0]->stmt->drop_stmt, is_procedure);
  if (!got) return got.error().to_string();
  return zoq_core::json::to_json(*got);
}

TEST(RoutineStatements, CompileCreateFunction) {
  const struct {
    std::string_view sql, expected;
  } cases[] = {
      {"CREATE OR REPLACE FUNCTION s.add(a int, \"B\" int DEFAULT 1, OUT r int) RETURNS int LANGUAGE 'PLPGSQL' "
       "IMMUTABLE STRICT AS $$BEGIN r := a + b; END$$",
       R"({"CreateFunction":{"name":"s.add","or_replace":true,"is_procedure":false,"params":[)"
       R"({"name":"a","type_name":"int4","mode":"In"},)"
       R"({"name":"b","type_name":"int4","mode":"In","default":{"Literal":1}},)"
       R"({"name":"r","type_name":"int4","mode":"Out"}],)"
       R"("returns":{"Scalar":{"type_name":"int4"}},"language":"plpgsql",)"
       R"("body":{"Source":"BEGIN r := a + b; END"},"volatility":"Immutable","strict":true}})"},
      {"CREATE FUNCTION f(x t.col%TYPE, y int[][], z varchar(20)) RETURNS TABLE(k int, v text) LANGUAGE sql "
       "AS 'select 1'",
       R"({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[)"
       R"({"name":"x","type_name":"col%type","mode":"In"},{"name":"y","type_name":"int4[][]","mode":"In"},)"
       R"({"name":"z","type_name":"varchar","mode":"In"},{"name":"k","type_name":"int4","mode":"Table"},)"
       R"({"name":"v","type_name":"text","mode":"Table"}],"returns":"Table","language":"sql",)"
       R"("body":{"Source":"select 1"},"volatility":"Volatile","strict":false}})"},
      {"CREATE FUNCTION f() RETURNS SETOF int LANGUAGE sql AS 'select 1'",
       R"({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[],)"
       R"("returns":{"SetOf":{"type_name":"int4"}},"language":"sql","body":{"Source":"select 1"},)"
       R"("volatility":"Volatile","strict":false}})"},
      {"CREATE FUNCTION f() RETURNS int RETURN 1",
       R"({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[],)"
       R"("returns":{"Scalar":{"type_name":"int4"}},"language":"sql","body":{"Statements":[{"Select":{)"
       R"("projections":[{"expr":{"Literal":1},"alias":null}],"from":null,"where":null,"group_by":[],)"
       R"("grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,)"
       R"("distinct":false,"distinct_on":[]}}]},"volatility":"Volatile","strict":false}})"},
      {"CREATE PROCEDURE p() LANGUAGE plpgsql AS 'BEGIN END'",
       R"({"CreateFunction":{"name":"p","or_replace":false,"is_procedure":true,"params":[],"returns":"None",)"
       R"("language":"plpgsql","body":{"Source":"BEGIN END"},"volatility":"Volatile","strict":false}})"},
      {"CREATE FUNCTION f(a int, b int DEFAULT 1, c int) RETURNS int LANGUAGE sql AS 'select 1'",
       "unsupported SQL feature: input parameters after one with a default value must also have defaults"},
      {"CREATE FUNCTION f(VARIADIC a int[]) RETURNS int LANGUAGE sql AS 'select 1'",
       "unsupported SQL feature: CREATE FUNCTION: VARIADIC parameters"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE c AS 'a', 'b'",
       "unsupported SQL feature: CREATE FUNCTION: AS 'obj_file', 'link_symbol' bodies"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql SECURITY DEFINER AS 'select 1'",
       "unsupported SQL feature: CREATE FUNCTION: option `security` is not supported"},
      {"CREATE PROCEDURE p() LANGUAGE plpgsql AS 'BEGIN END' COST 5",
       "unsupported SQL feature: CREATE PROCEDURE: option `cost` is not supported"},
      {"CREATE FUNCTION f() RETURNS int AS 'select 1'",
       "unsupported SQL feature: CREATE FUNCTION: no language specified"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql WINDOW AS 'select 1'",
       "unsupported SQL feature: CREATE FUNCTION: WINDOW functions"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql", "unsupported SQL feature: CREATE FUNCTION: no function body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(outcome(c.sql), c.expected);
  }
}

TEST(RoutineStatements, CompileDoCallAndDrop) {
  const struct {
    std::string_view sql, expected;
  } cases[] = {
      {"DO 'BEGIN END'", R"({"DoBlock":{"language":"plpgsql","body":"BEGIN END"}})"},
      {"DO LANGUAGE SQL 'SELECT 1'", R"({"DoBlock":{"language":"sql","body":"SELECT 1"}})"},
      {"CALL s.p(1, 'x')", R"({"Call":{"name":"s.p","args":[{"Literal":1},{"Literal":"x"}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(outcome(c.sql), c.expected);
  }
  EXPECT_EQ(drop_outcome("DROP FUNCTION f", false),
            R"({"DropFunction":{"is_procedure":false,"if_exists":false,"cascade":false,"items":[)"
            R"({"name":"f","arg_types":null}]}})");
  EXPECT_EQ(drop_outcome("DROP FUNCTION f()", false),
            R"({"DropFunction":{"is_procedure":false,"if_exists":false,"cascade":false,"items":[)"
            R"({"name":"f","arg_types":[]}]}})");
  EXPECT_EQ(drop_outcome("DROP PROCEDURE IF EXISTS p(int, pg_catalog.text) CASCADE", true),
            R"({"DropFunction":{"is_procedure":true,"if_exists":true,"cascade":true,"items":[)"
            R"({"name":"p","arg_types":["int4","text"]}]}})");
}

}  // namespace
}  // namespace zoq_sql::compiler
