// Routine statements through the compiler's entry: CREATE FUNCTION / PROCEDURE with SQL,
// SQL-standard and PL/pgSQL bodies, DO, CALL and DROP FUNCTION / PROCEDURE (which reach the
// routine compiler through the DROP compiler), with the SQLSTATE of every refusal.
#include <gtest/gtest.h>

#include "compile_stmt_support.h"

namespace zoq_sql::compiler::testing {
namespace {

TEST(CompileRoutineStatements, CreateFunctionBodies) {
  check_golden({
      {"CREATE FUNCTION f(a int) RETURNS int LANGUAGE sql AS 'select a + 1'",
       R"json({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[{"name":"a","type_name":"int4","mode":"In"}],"returns":{"Scalar":{"type_name":"int4"}},"language":"sql","body":{"Source":"select a + 1"},"volatility":"Volatile","strict":false}})json"},
      {"CREATE FUNCTION f(a int) RETURNS int LANGUAGE plpgsql STABLE AS $$ BEGIN RETURN a * 2; END $$",
       R"json({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[{"name":"a","type_name":"int4","mode":"In"}],"returns":{"Scalar":{"type_name":"int4"}},"language":"plpgsql","body":{"Source":" BEGIN RETURN a * 2; END "},"volatility":"Stable","strict":false}})json"},
      {"CREATE PROCEDURE p(INOUT n int) LANGUAGE sql BEGIN ATOMIC UPDATE t SET v = n; DELETE FROM u; END",
       R"json({"CreateFunction":{"name":"p","or_replace":false,"is_procedure":true,"params":[{"name":"n","type_name":"int4","mode":"InOut"}],"returns":"None","language":"sql","body":{"Statements":[{"Update":{"table":"t","assignments":[["v",{"Column":"n"}]],"where":null,"with":[],"from":null,"returning":[]}},{"Delete":{"table":"u","where":null,"with":[],"using":null,"returning":[]}}]},"volatility":"Volatile","strict":false}})json"},
      {"CREATE FUNCTION f(a int DEFAULT 1, OUT r int, b int DEFAULT 2) RETURNS NULL ON NULL INPUT LANGUAGE sql AS 'select 1'",
       R"json({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[{"name":"a","type_name":"int4","mode":"In","default":{"Literal":1}},{"name":"r","type_name":"int4","mode":"Out"},{"name":"b","type_name":"int4","mode":"In","default":{"Literal":2}}],"returns":"None","language":"sql","body":{"Source":"select 1"},"volatility":"Volatile","strict":true}})json"},
      {"CREATE FUNCTION F(A int) RETURNS int LANGUAGE SQL CALLED ON NULL INPUT AS 'select 1'",
       R"json({"CreateFunction":{"name":"f","or_replace":false,"is_procedure":false,"params":[{"name":"a","type_name":"int4","mode":"In"}],"returns":{"Scalar":{"type_name":"int4"}},"language":"sql","body":{"Source":"select 1"},"volatility":"Volatile","strict":false}})json"},
  });
}

TEST(CompileRoutineStatements, CreateFunctionRefusals) {
  check_golden({
      {"CREATE FUNCTION f(a int, b int DEFAULT 1, c int) RETURNS int LANGUAGE sql AS 'select 1'",
       R"json(0A000: unsupported SQL feature: input parameters after one with a default value must also have defaults)json"},
      {"CREATE FUNCTION f(VARIADIC a int[]) RETURNS int LANGUAGE sql AS 'select 1'",
       R"json(0A000: unsupported SQL feature: CREATE FUNCTION: VARIADIC parameters)json"},
      {"CREATE PROCEDURE p() LANGUAGE plpgsql AS 'BEGIN END' COST 5",
       R"json(0A000: unsupported SQL feature: CREATE PROCEDURE: option `cost` is not supported)json"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql PARALLEL SAFE AS 'select 1'",
       R"json(0A000: unsupported SQL feature: CREATE FUNCTION: option `parallel` is not supported)json"},
      {"CREATE FUNCTION f() RETURNS int AS 'select 1'",
       R"json(0A000: unsupported SQL feature: CREATE FUNCTION: no language specified)json"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'a', 'b'",
       R"json(0A000: unsupported SQL feature: CREATE FUNCTION: AS 'obj_file', 'link_symbol' bodies)json"},
      {"CREATE FUNCTION db.s.f() RETURNS int LANGUAGE sql AS 'select 1'",
       R"json(0A000: unsupported SQL feature: CREATE FUNCTION: cross-database routine names are not supported)json"},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; LISTEN ch; END",
       R"json(0A000: unsupported SQL feature: unknown statement)json"},
      {"CREATE FUNCTION f() RETURNS int RETURN x IS TRUE",
       R"json(0A000: unsupported SQL feature: expression form: BooleanTest...)json"},
  });
}

TEST(CompileRoutineStatements, DoCallAndDrop) {
  check_golden({
      {"DO $$BEGIN RAISE NOTICE 'hi'; END$$",
       R"json({"DoBlock":{"language":"plpgsql","body":"BEGIN RAISE NOTICE 'hi'; END"}})json"},
      {"DO LANGUAGE PLPGSQL 'BEGIN END'",
       R"json({"DoBlock":{"language":"plpgsql","body":"BEGIN END"}})json"},
      {"CALL s.p(1, 'x')",
       R"json({"Call":{"name":"s.p","args":[{"Literal":1},{"Literal":"x"}]}})json"},
      {"CALL P()",
       R"json({"Call":{"name":"p","args":[]}})json"},
      {"CALL p(x IS TRUE)",
       R"json(0A000: unsupported SQL feature: expression form: BooleanTest...)json"},
      {"DROP FUNCTION f",
       R"json({"DropFunction":{"is_procedure":false,"if_exists":false,"cascade":false,"items":[{"name":"f","arg_types":null}]}})json"},
      {"DROP FUNCTION IF EXISTS f(), s.g(int, pg_catalog.text, t.c%TYPE) CASCADE",
       R"json({"DropFunction":{"is_procedure":false,"if_exists":true,"cascade":true,"items":[{"name":"f","arg_types":[]},{"name":"s.g","arg_types":["int4","text","c%type"]}]}})json"},
      {"DROP PROCEDURE p(varchar(20), int[])",
       R"json({"DropFunction":{"is_procedure":true,"if_exists":false,"cascade":false,"items":[{"name":"p","arg_types":["varchar","int4[]"]}]}})json"},
      {"DROP FUNCTION db.s.f()",
       R"json(0A000: unsupported SQL feature: DROP FUNCTION: cross-database routine names are not supported)json"},
      {"DROP ROUTINE r",
       R"json(0A000: unsupported SQL feature: DROP target ObjectRoutine not supported)json"},
      {"DROP AGGREGATE a(int)",
       R"json(0A000: unsupported SQL feature: DROP target ObjectAggregate not supported)json"},
  });
}

}  // namespace
}  // namespace zoq_sql::compiler::testing
