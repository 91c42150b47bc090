// PL/pgSQL statement execution and variables end to end: defaults and NOT NULL, CONSTANT,
// records, name visibility across blocks, IF and CASE, the loop forms with labelled EXIT and
// CONTINUE, integer FOR bounds and steps, RETURN rules and RETURN NEXT.
#include "sql_routines_test_support.h"

namespace zoq_engine {
namespace {

using testing::RoutineFixture;

class PlpgsqlFlow : public RoutineFixture {
 protected:
  // A function `t()` returning text with the given body, called once.
  std::string eval_body(const std::string& body) {
    auto created = engine->sql("CREATE OR REPLACE FUNCTION t() RETURNS text LANGUAGE plpgsql AS $$" + body + "$$");
    if (!created) return testing::render_result(created);
    auto r = run("SELECT t() AS v");
    run("DROP FUNCTION t()");
    return r;
  }
  void check_bodies(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(eval_body(c.sql), c.expected) << c.sql;
  }
};

TEST_F(PlpgsqlFlow, VariablesAndAssignment) {
  check_bodies({
      {"DECLARE a int := 2; b int := a * 5; BEGIN RETURN b; END", "v|10"},
      {"DECLARE x int := 4; BEGIN RETURN \"X\"; END", "v|4"},
      {"DECLARE \"Mixed\" int := 5; BEGIN RETURN \"Mixed\"; END", "v|5"},
      {"DECLARE a int NOT NULL; BEGIN a := 1; RETURN a; END",
       "error 42601: parse error: Invalid statement: variable \"a\" must have a default value, since it's declared NOT NULL"},
      {"DECLARE a int NOT NULL := 1; BEGIN a := NULL; RETURN a; END",
       "error 22004: null value cannot be assigned to variable \"a\" declared NOT NULL"},
      {"DECLARE c CONSTANT int := 1; BEGIN c := 2; RETURN c; END",
       "error 42601: parse error: Invalid statement: variable \"c\" is declared CONSTANT"},
      {"DECLARE a int; BEGIN a := '42'; RETURN a + 1; END", "v|43"},
      {"DECLARE a int; BEGIN a := 'x'; RETURN a; END", run("SELECT CAST('x' AS int)")},
      // A name declared in an inner block is the one every expression reads.
      {"DECLARE x int := 1; BEGIN DECLARE x int := 2; BEGIN NULL; END; RETURN x; END", "v|2"},
      // A block's default is applied once per invocation, not on every entry.
      {"DECLARE s text := ''; BEGIN FOR i IN 1..3 LOOP DECLARE k int := 0; BEGIN k := k + 1; s := s || k; END; END LOOP;"
       " RETURN s; END",
       "v|123"},
      {"DECLARE r record; BEGIN SELECT id, name INTO r FROM items WHERE id = 3; RETURN r.name || r.ID; END", "v|fig3"},
      {"DECLARE r record; BEGIN RETURN r.a; END", "error 55000: record \"r\" is not assigned yet"},
      {"DECLARE r record; BEGIN SELECT 1 AS a INTO r; RETURN r.b; END", "error 42703: record \"r\" has no field \"b\""},
      {"DECLARE r record; BEGIN SELECT 1 AS a INTO r; r.A := 5; RETURN r.a; END", "v|5"},
      {"DECLARE r record; BEGIN r := 5; RETURN 'no'; END",
       "error 42804: cannot assign non-composite value to a record variable"},
  });
}

TEST_F(PlpgsqlFlow, ConditionalsAndLoops) {
  check_bodies({
      {"BEGIN IF NULL THEN RETURN 'a'; ELSIF 0 THEN RETURN 'b'; ELSIF 'x' THEN RETURN 'c'; END IF; RETURN 'd'; END",
       "v|c"},
      {"BEGIN CASE 2 WHEN 1 THEN RETURN 'one'; WHEN 2, 3 THEN RETURN 'two'; END CASE; END", "v|two"},
      {"BEGIN CASE 9 WHEN 1 THEN RETURN 'one'; END CASE; END", "error 20000: case not found"},
      {"BEGIN CASE WHEN 1 > 2 THEN RETURN 'a'; ELSE RETURN 'else'; END CASE; END", "v|else"},
      {"DECLARE s text := ''; BEGIN FOR i IN REVERSE 10..1 BY 3 LOOP s := s || i || ','; END LOOP; RETURN s; END",
       "v|10,7,4,1,"},
      {"DECLARE s text := 'x'; BEGIN FOR i IN 1..0 LOOP s := 'ran'; END LOOP; RETURN s || found; END", "v|xfalse"},
      {"DECLARE s text := ''; BEGIN FOR i IN 9223372036854775806..9223372036854775807 LOOP s := s || 'p'; END LOOP;"
       " RETURN s; END",
       "v|pp"},
      {"BEGIN FOR i IN 1..3 BY 0 LOOP END LOOP; RETURN 'x'; END",
       "error 22023: BY value of FOR loop must be greater than zero"},
      {"BEGIN FOR i IN NULL..3 LOOP END LOOP; RETURN 'x'; END", "error 22004: lower bound of FOR loop cannot be null"},
      {"BEGIN FOR i IN 1..NULL LOOP END LOOP; RETURN 'x'; END", "error 22004: upper bound of FOR loop cannot be null"},
      {"DECLARE n int := 0; BEGIN WHILE n < 5 LOOP n := n + 1; END LOOP; RETURN n; END", "v|5"},
      {"DECLARE n int := 0; BEGIN LOOP n := n + 1; EXIT WHEN n >= 4; END LOOP; RETURN n; END", "v|4"},
      {"DECLARE s text := ''; BEGIN FOR i IN 1..5 LOOP CONTINUE WHEN i % 2 = 0; s := s || i; END LOOP; RETURN s; END",
       "v|135"},
      {"DECLARE s text := ''; BEGIN <<outer>> FOR i IN 1..3 LOOP FOR j IN 1..3 LOOP "
       "IF j = 2 THEN CONTINUE outer; END IF; IF i = 3 THEN EXIT outer; END IF; s := s || i || j || ' '; "
       "END LOOP; END LOOP; RETURN s; END",
       "v|11 21 "},
      {"DECLARE s text := 'a'; BEGIN <<blk>> BEGIN s := s || 'b'; EXIT blk; s := s || 'c'; END; RETURN s || 'd'; END",
       "v|abd"},
      {"BEGIN EXIT; RETURN 'x'; END",
       "error 42601: parse error: Invalid statement: EXIT cannot be used outside a loop, unless it has a label"},
      {"DECLARE s text := ''; r record; BEGIN FOR r IN SELECT name FROM items ORDER BY id LOOP s := s || r.name || ' '; END LOOP;"
       " RETURN s || found; END",
       "v|apple pear fig true"},
      {"DECLARE n text; BEGIN FOR n IN SELECT name FROM items WHERE id > 9 LOOP END LOOP; RETURN coalesce(n, 'null') || found;"
       " END",
       "v|nullfalse"},
  });
}

TEST_F(PlpgsqlFlow, ReturnRules) {
  check_bodies({
      {"BEGIN NULL; END", "error 2F005: control reached end of function without RETURN"},
  });
  define("CREATE FUNCTION pos(int, int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN $2 := $2 * 10; RETURN $1 + $2; END $$");
  define("CREATE FUNCTION v() RETURNS void LANGUAGE plpgsql AS $$ BEGIN NULL; END $$");
  define("CREATE FUNCTION v2() RETURNS void LANGUAGE plpgsql AS $$ BEGIN RETURN 1; END $$");
  define("CREATE FUNCTION bare_int() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN; END $$");
  define("CREATE FUNCTION o(OUT a int) LANGUAGE plpgsql AS $$ BEGIN a := 1; RETURN 2; END $$");
  define("CREATE FUNCTION s() RETURNS SETOF int LANGUAGE plpgsql AS $$ BEGIN RETURN NEXT 1; RETURN 5; END $$");
  define("CREATE FUNCTION wide() RETURNS SETOF int LANGUAGE plpgsql AS $$ BEGIN RETURN QUERY SELECT 1, 2; END $$");
  define("CREATE FUNCTION twice() RETURNS SETOF bigint LANGUAGE plpgsql AS $$ DECLARE n int := 7; BEGIN "
         "RETURN QUERY SELECT id FROM items WHERE id < 3 ORDER BY id; RETURN NEXT n; "
         "RETURN QUERY EXECUTE 'SELECT $1 * 10' USING n; RETURN; RETURN NEXT 99; END $$");
  define("CREATE FUNCTION outs(OUT a int, OUT b text) RETURNS SETOF record LANGUAGE plpgsql AS $$ BEGIN "
         "a := 1; b := 'x'; RETURN NEXT; a := 2; RETURN NEXT; END $$");
  check({
      {"SELECT pos(1, 2) AS r", "r|21"},
      {"SELECT v() AS r", "r|NULL"},
      {"SELECT v2() AS r", "error 42601: RETURN cannot have a parameter in function returning void"},
      {"SELECT bare_int() AS r", "error 2F005: control reached end of function without RETURN"},
      {"SELECT o() AS r", "error 42601: RETURN cannot have a parameter in function with OUT parameters"},
      {"SELECT * FROM s()", "error 42601: RETURN cannot have a parameter in function returning set"},
      // The parser already refuses these when the routine is created.
      {"CREATE FUNCTION nx() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN NEXT 1; END $$",
       "error 42601: parse error: Invalid statement: cannot use RETURN NEXT in a non-SETOF function"},
      {"CREATE FUNCTION rq() RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN QUERY SELECT 1; END $$",
       "error 42601: parse error: Invalid statement: cannot use RETURN QUERY in a non-SETOF function"},
      {"SELECT * FROM wide()", "error 42804: structure of query does not match function result type"},
      {"SELECT * FROM twice()", "twice|1|2|7|70"},
      {"SELECT * FROM outs()", "a,b|1,x|2,x"},
  });
}

}  // namespace
}  // namespace zoq_engine
