// Routine statements and calls end to end: CREATE and DROP of functions and procedures, user
// functions in expressions and in FROM, CALL with output parameters, DO, overload resolution
// with named arguments and defaults, strictness and the nesting limit.
#include "sql_routines_test_support.h"

namespace zoq_engine {
namespace {

using testing::CancellingScalar;
using testing::RoutineFixture;

class SqlRoutines : public RoutineFixture {};

TEST_F(SqlRoutines, ScalarCallsOfBothLanguages) {
  define("CREATE FUNCTION add_pl(a int, b int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN a + b; END $$");
  define("CREATE FUNCTION add_sql(a int, b int) RETURNS int LANGUAGE sql AS $$ SELECT a + b $$");
  define("CREATE FUNCTION add_pos(int, int) RETURNS int LANGUAGE sql AS $$ SELECT $1 * 10 + $2 $$");
  define("CREATE FUNCTION ident(x int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN x; END $$");
  define("CREATE FUNCTION stock() RETURNS bigint LANGUAGE sql AS $$ SELECT sum(qty) FROM items $$");
  check({
      {"SELECT add_pl(1, 2) AS v", "v|3"},
      {"SELECT add_sql(2, 5) AS v", "v|7"},
      {"SELECT add_pos(4, 2) AS v", "v|42"},
      {"SELECT ident(9) AS v", "v|9"},
      {"SELECT stock() AS v", "v|12"},
      {"SELECT add_pl(id, qty) AS v FROM items ORDER BY id", "v|6|2|10"},
      {"SELECT name FROM items WHERE add_pl(id, 1) = 3", "name|pear"},
  });
}

TEST_F(SqlRoutines, OverloadResolution) {
  define("CREATE FUNCTION f(x int) RETURNS text LANGUAGE sql AS $$ SELECT 'int' $$");
  define("CREATE FUNCTION f(x bigint) RETURNS text LANGUAGE sql AS $$ SELECT 'bigint' $$");
  define("CREATE FUNCTION g(x numeric) RETURNS text LANGUAGE sql AS $$ SELECT 'numeric' $$");
  define("CREATE FUNCTION g(x text) RETURNS text LANGUAGE sql AS $$ SELECT 'text' $$");
  define("CREATE FUNCTION h(x int) RETURNS text LANGUAGE sql AS $$ SELECT 'int' $$");
  define("CREATE FUNCTION h(x text) RETURNS text LANGUAGE sql AS $$ SELECT 'text' $$");
  define("CREATE FUNCTION d(a int, b int DEFAULT 5) RETURNS int LANGUAGE sql AS $$ SELECT a * 100 + b $$");
  check({
      {"SELECT f(1) AS v", "v|int"},
      {"SELECT g(1) AS v", "v|numeric"},
      {"SELECT g('x') AS v", "v|text"},
      {"SELECT h(NULL) AS v", "error 42725: function h(unknown) is not unique"},
      {"SELECT d(1) AS v", "v|105"},
      {"SELECT d(b => 2, a => 1) AS v", "v|102"},
      {"SELECT d(1, B => 2) AS v", "v|102"},
      {"SELECT d(a => 1, 2) AS v", "error 42883: function d(a => integer, integer) does not exist"},
      {"SELECT d(1, a => 2) AS v", "error 42883: function d(integer, a => integer) does not exist"},
      {"SELECT d(1, 2, 3) AS v", "error 42883: function d(integer, integer, integer) does not exist"},
  });
}

TEST_F(SqlRoutines, ProceduresAndCall) {
  define(
      "CREATE PROCEDURE bump(INOUT a int, OUT b int) LANGUAGE plpgsql AS $$ BEGIN b := a * 2; a := a + 1; END $$");
  define("CREATE PROCEDURE quiet() LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE 'ran'; END $$");
  define("CREATE FUNCTION fn(x int) RETURNS int LANGUAGE sql AS $$ SELECT x $$");
  check({
      {"CALL bump(1, NULL)", "a,b|2,2"},
      {"CALL quiet()", ""},
      {"CALL fn(1)", "error 42809: fn(integer) is not a procedure"},
      {"SELECT quiet() AS v", "error 42809: quiet() is a procedure"},
      {"CALL nothing_here(1)", "error 42883: procedure nothing_here(integer) does not exist"},
  });
  EXPECT_EQ(notices(), std::vector<std::string>{"NOTICE: ran"});
}

TEST_F(SqlRoutines, OutParametersAndSetsInExpressionsAndFrom) {
  define("CREATE FUNCTION two(x int, OUT lo int, OUT hi int) LANGUAGE sql AS $$ SELECT x - 1, x + 1 $$");
  define("CREATE FUNCTION one(x int, OUT res int) LANGUAGE plpgsql AS $$ BEGIN res := x * 3; END $$");
  define("CREATE FUNCTION evens(n int) RETURNS SETOF int LANGUAGE plpgsql AS $$ BEGIN "
         "FOR i IN 1..n LOOP IF i % 2 = 0 THEN RETURN NEXT i; END IF; END LOOP; END $$");
  define("CREATE FUNCTION stocked() RETURNS TABLE(id int, name text) LANGUAGE plpgsql AS $$ BEGIN "
         "RETURN QUERY SELECT i.id, i.name FROM items i WHERE i.qty > 0 ORDER BY i.id; END $$");
  define("CREATE FUNCTION plain(x int) RETURNS int LANGUAGE sql AS $$ SELECT x + 1 $$");
  define("CREATE FUNCTION sx(x int) RETURNS int LANGUAGE plpgsql STRICT AS $$ BEGIN RAISE EXCEPTION 'ran'; END $$");
  check({
      {"SELECT two(5) AS v", "v|{hi=6;lo=4}"},
      {"SELECT one(2) AS v", "v|6"},
      {"SELECT * FROM two(5)", "lo,hi|4,6"},
      {"SELECT * FROM evens(7)", "evens|2|4|6"},
      {"SELECT * FROM stocked()", "id,name|1,apple|3,fig"},
      {"SELECT * FROM plain(1)", "plain|2"},
      {"SELECT * FROM two(x => 10)", "lo,hi|9,11"},
      {"SELECT e.evens * 10 AS v FROM evens(4) AS e", "v|20|40"},
      {"SELECT evens(3) AS v", "error 0A000: set-valued function called in context that cannot accept a set"},
      {"SELECT sx(NULL) AS v", "v|NULL"},
      {"SELECT * FROM sx(NULL)", "sx|NULL"},
  });
}

TEST_F(SqlRoutines, SqlBodiesShapeTheirLastResult) {
  define("CREATE FUNCTION wide() RETURNS int LANGUAGE sql AS $$ SELECT 1, 2 $$");
  define("CREATE FUNCTION none_int() RETURNS int LANGUAGE sql AS $$ SELECT id FROM items WHERE id > 9 $$");
  define("CREATE FUNCTION first_int() RETURNS int LANGUAGE sql AS $$ SELECT id FROM items ORDER BY id DESC $$");
  define("CREATE FUNCTION vd() RETURNS void LANGUAGE sql AS $$ SELECT 1, 2, 3 $$");
  define("CREATE FUNCTION pair_none(OUT a int, OUT b int) LANGUAGE sql AS $$ SELECT 1, 2 FROM items WHERE id > 9 $$");
  define("CREATE FUNCTION ids() RETURNS SETOF bigint LANGUAGE sql AS $$ SELECT id FROM items ORDER BY id $$");
  define("CREATE FUNCTION many() RETURNS text LANGUAGE sql AS $$ SELECT 'first'; SELECT 'last' $$");
  define("CREATE FUNCTION stops() RETURNS int LANGUAGE sql AS $$ SELECT 1; SELECT * FROM nowhere; SELECT forever(1) $$");
  define("CREATE PROCEDURE sp() LANGUAGE sql AS $$ SELECT 1, 2 $$");
  define("CREATE FUNCTION by_id(id int) RETURNS text LANGUAGE sql AS $$ SELECT name FROM items WHERE id = id $$");
  define("CREATE FUNCTION by_qualified(id int) RETURNS text LANGUAGE sql AS "
         "$$ SELECT name FROM items i WHERE i.id = by_qualified.id $$");
  define("CREATE FUNCTION untyped(x anyelement) RETURNS text LANGUAGE sql AS $$ SELECT 'any' $$");
  const auto ambiguous = run("SELECT by_id(1) AS v");
  EXPECT_TRUE(ambiguous.starts_with("error 42702")) << ambiguous;
  check({
      {"SELECT wide() AS v", "error 42P13: return type mismatch in function declared to return int4"},
      {"SELECT none_int() AS v", "v|NULL"},
      {"SELECT first_int() AS v", "v|3"},
      {"SELECT vd() AS v", "v|NULL"},
      {"SELECT * FROM pair_none()", "a,b|NULL,NULL"},
      {"SELECT * FROM ids()", "ids|1|2|3"},
      {"SELECT many() AS v", "v|last"},
      {"SELECT stops() AS v", "error 42P01: unknown table: nowhere"},
      {"CALL sp()", ""},
      {"SELECT by_qualified(2) AS v", "v|pear"},
      {"SELECT untyped(1) AS v", "v|any"},
  });
}

TEST_F(SqlRoutines, CallFromPlpgsqlFillsItsOutputVariables) {
  define("CREATE PROCEDURE split(IN total int, OUT half int, INOUT rest int) LANGUAGE plpgsql AS $$ BEGIN "
         "half := total / 2; rest := rest + total - half; END $$");
  define("CREATE FUNCTION use_split(n int) RETURNS text LANGUAGE plpgsql AS $$ DECLARE h int; r int := 100; BEGIN "
         "PERFORM 1 FROM items WHERE id > 9; CALL split(n, h, r); RETURN h || ' ' || r || ' ' || found; END $$");
  define("CREATE FUNCTION named_split() RETURNS text LANGUAGE plpgsql AS $$ DECLARE h int; r int := 1; BEGIN "
         "CALL split(rest => r, half => h, total => 4); RETURN h || ' ' || r; END $$");
  define("CREATE FUNCTION bad_split() RETURNS text LANGUAGE plpgsql AS $$ DECLARE h int; BEGIN "
         "CALL split(4, h, 7); RETURN 'no'; END $$");
  check({
      {"SELECT use_split(9) AS v", "v|4 105 false"},
      {"SELECT named_split() AS v", "v|2 3"},
      {"SELECT bad_split() AS v",
       "error 42601: procedure parameter \"rest\" is an output parameter but corresponding argument is not writable"},
  });
}

TEST_F(SqlRoutines, CancellationIsNeverCaught) {
  ASSERT_TRUE(engine->register_scalar_function("cancel_now", std::make_shared<CancellingScalar>(*engine)));
  const auto r = run("DO $$ BEGIN BEGIN PERFORM cancel_now(); RAISE NOTICE 'after'; "
                     "EXCEPTION WHEN others THEN RAISE NOTICE 'caught'; END; END $$");
  EXPECT_TRUE(r.starts_with("error 57014")) << r;
  EXPECT_TRUE(notices().empty());
  EXPECT_EQ(run("DO $$ BEGIN RAISE NOTICE 'fine'; END $$"), "");
}

TEST_F(SqlRoutines, DoBlocks) {
  check({
      {"DO $$ BEGIN RAISE NOTICE 'hello %', 1 + 1; END $$", ""},
      {"DO LANGUAGE sql $$ SELECT 1 $$", "error 42704: language \"sql\" does not exist"},
  });
  EXPECT_EQ(notices(), std::vector<std::string>{"NOTICE: hello 2"});
}

TEST_F(SqlRoutines, RecursionStopsAtTheDepthLimitAndRecovers) {
  define("CREATE FUNCTION down(n int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN "
         "IF n <= 0 THEN RETURN 0; END IF; RETURN 1 + down(n - 1); END $$");
  define("CREATE FUNCTION forever(n int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN forever(n + 1); END $$");
  check({
      {"SELECT down(20) AS v", "v|20"},
      {"SELECT forever(0) AS v", "error 54001: stack depth limit exceeded"},
      {"DO $$ BEGIN PERFORM forever(0); END $$", "error 54001: stack depth limit exceeded"},
      {"SELECT down(3) AS v", "v|3"},
  });
}

// The nesting limit counts every active routine execution of the thread, a DO block included;
// a lower limit keeps the probe clear of the stack budget, which debug builds reach first.
TEST_F(SqlRoutines, NestingLimitCountsEveryActiveExecution) {
  engine->query_runtime.max_routine_depth = 10;
  define("CREATE FUNCTION probe(n int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN probe(n + 1); "
         "EXCEPTION WHEN SQLSTATE '54001' THEN RETURN n; END $$");
  check({{"SELECT probe(1) AS v", "v|10"}, {"DO $$ BEGIN RAISE EXCEPTION '%', probe(1); END $$", "error P0001: 9"}});
}

TEST_F(SqlRoutines, DropAndReplace) {
  define("CREATE FUNCTION r(x int) RETURNS int LANGUAGE sql AS $$ SELECT 1 $$");
  check({
      {"CREATE FUNCTION r(x int) RETURNS int LANGUAGE sql AS $$ SELECT 2 $$",
       "error 42723: function \"r\" already exists with same argument types"},
      {"CREATE OR REPLACE FUNCTION r(x int) RETURNS int LANGUAGE sql AS $$ SELECT 2 $$", ""},
      {"SELECT r(0) AS v", "v|2"},
      {"DROP FUNCTION r(int)", ""},
      {"SELECT r(0) AS v", "error 42883: function r(integer) does not exist"},
      {"CREATE FUNCTION bad() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN 1 END $$",
       run("DO $$ BEGIN RETURN 1 END $$")},
  });
}

TEST_F(SqlRoutines, RoutinesSurviveReopening) {
  define("CREATE FUNCTION kept(x int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN x * 7; END $$");
  define("CREATE FUNCTION kept_sql(x int) RETURNS int LANGUAGE sql AS $$ SELECT x * 8 $$");
  engine.reset();
  engine = testing::open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(engine);
  check({{"SELECT kept(2) AS a, kept_sql(2) AS b", "a,b|14,16"}});
}

}  // namespace
}  // namespace zoq_engine
