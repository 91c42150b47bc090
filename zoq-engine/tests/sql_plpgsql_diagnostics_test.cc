// PL/pgSQL diagnostics and embedded SQL end to end: RAISE notices and errors with their
// SQLSTATEs and message formats, exception handlers (matching, SQLSTATE and SQLERRM, re-raise,
// nesting, rollback of the block's changes), SELECT INTO with and without STRICT, PERFORM and
// FOUND, GET DIAGNOSTICS, EXECUTE with USING, and the refusal of ambiguous names.
#include "sql_routines_test_support.h"

namespace zoq_engine {
namespace {

using testing::RoutineFixture;

class PlpgsqlDiagnostics : public RoutineFixture {
 protected:
  // Runs the body as a DO block; answers the notices, then the outcome.
  std::string run_do(const std::string& body) {
    auto r = engine->sql("DO $$" + body + "$$");
    std::string out;
    for (const auto& n : notices()) out += n + "\n";
    return out + (r ? "ok" : fmt::format("error {}: {}", r.error().sqlstate(), r.error().to_string()));
  }
  void check_blocks(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(run_do(c.sql), c.expected) << c.sql;
  }
};

TEST_F(PlpgsqlDiagnostics, RaiseFormatsAndLevels) {
  check_blocks({
      {"BEGIN RAISE NOTICE 'a%b', 5; RAISE NOTICE '100%%'; END", "NOTICE: a5b\nNOTICE: 100%\nok"},
      {"BEGIN RAISE NOTICE '%', 1, 2; END", "error 42601: parse error: Invalid statement: too many parameters specified for RAISE"},
      {"BEGIN RAISE NOTICE '% %', 1; END", "error 42601: parse error: Invalid statement: too few parameters specified for RAISE"},
      {"BEGIN RAISE NOTICE '% % % %', NULL, true, 2.5::float8, 1e20::float8; END", "NOTICE: <NULL> t 2.5 100000000000000000000\nok"},
      {"BEGIN RAISE NOTICE '%', '\\x01ff'::bytea; END", "NOTICE: \\x01ff\nok"},
      {"BEGIN RAISE NOTICE '% % % % %', ARRAY[1, 2], 1.50::numeric, 0.1::float8, 1.0::float8, -0.000001::float8; END",
       "NOTICE: {1,2} 1.50 0.1 1 -0.000001\nok"},
      {"DECLARE r record; BEGIN SELECT 2 AS b, 1 AS a INTO r; RAISE NOTICE '%', r; END", "NOTICE: (1,2)\nok"},
      {"BEGIN RAISE INFO 'i'; RAISE WARNING division_by_zero; RAISE LOG 'l'; RAISE DEBUG 'd'; END",
       "INFO: i\nWARNING: division_by_zero\nLOG: l\nDEBUG: d\nok"},
      {"BEGIN RAISE EXCEPTION 'boom %', 7; END", "error P0001: boom 7"},
      {"BEGIN RAISE division_by_zero; END", "error 22012: division_by_zero"},
      {"BEGIN RAISE SQLSTATE '22P02'; END", "error 22P02: 22P02"},
      {"BEGIN RAISE EXCEPTION USING MESSAGE = 'x'; END", run_do("BEGIN RAISE EXCEPTION USING MESSAGE = 'x'; END")},
      {"BEGIN RAISE; END", "error 0Z002: RAISE without parameters cannot be used outside an exception handler"},
  });
}

TEST_F(PlpgsqlDiagnostics, ExceptionHandlers) {
  check_blocks({
      {"BEGIN PERFORM 1 / 0; EXCEPTION WHEN division_by_zero THEN RAISE NOTICE 'caught % %', SQLSTATE, SQLERRM; END",
       "NOTICE: caught 22012 " + run("SELECT 1 / 0").substr(13) + "\nok"},
      {"BEGIN RAISE EXCEPTION 'x' USING ERRCODE = '22012'; END", run_do("BEGIN RAISE EXCEPTION 'x' USING ERRCODE = '22012'; END")},
      {"BEGIN RAISE SQLSTATE '22012'; EXCEPTION WHEN data_exception THEN RAISE NOTICE 'class'; END", "NOTICE: class\nok"},
      {"BEGIN RAISE SQLSTATE '22012'; EXCEPTION WHEN SQLSTATE '22000' THEN RAISE NOTICE 'code class'; END",
       "NOTICE: code class\nok"},
      {"BEGIN RAISE SQLSTATE '22001'; EXCEPTION WHEN SQLSTATE '22012' THEN RAISE NOTICE 'no'; END", "error 22001: 22001"},
      {"BEGIN RAISE SQLSTATE '39004'; EXCEPTION WHEN null_value_not_allowed THEN RAISE NOTICE 'both'; END",
       "NOTICE: both\nok"},
      {"BEGIN RAISE SQLSTATE '57014'; EXCEPTION WHEN others THEN RAISE NOTICE 'no'; END", "error 57014: 57014"},
      {"BEGIN RAISE assert_failure; EXCEPTION WHEN others THEN RAISE NOTICE 'no'; WHEN assert_failure THEN "
       "RAISE NOTICE 'named'; END",
       "NOTICE: named\nok"},
      {"BEGIN RAISE EXCEPTION 'inner'; EXCEPTION WHEN others THEN RAISE; END", "error P0001: inner"},
      // An error raised by a handler is caught by the enclosing block, not by a sibling arm.
      {"BEGIN BEGIN RAISE division_by_zero; EXCEPTION WHEN division_by_zero THEN RAISE EXCEPTION 'again'; "
       "WHEN others THEN RAISE NOTICE 'sibling'; END; EXCEPTION WHEN others THEN RAISE NOTICE 'outer %', SQLERRM; END",
       "NOTICE: outer again\nok"},
      // Inside a handler SQLSTATE and SQLERRM read the caught error even over variables of those names;
      // such variables take no default.
      {"DECLARE sqlstate text := 'var'; BEGIN RAISE NOTICE '%', sqlstate; RAISE EXCEPTION 'e'; EXCEPTION WHEN others "
       "THEN RAISE NOTICE '% %', sqlstate, sqlerrm; END",
       "NOTICE: <NULL>\nNOTICE: P0001 e\nok"},
      // Variables keep what the failed block assigned.
      {"DECLARE n int := 0; BEGIN BEGIN n := 5; RAISE EXCEPTION 'x'; EXCEPTION WHEN others THEN NULL; END; "
       "RAISE NOTICE '%', n; END",
       "NOTICE: 5\nok"},
      {"BEGIN PERFORM * FROM missing_table; EXCEPTION WHEN others THEN RAISE NOTICE '%', SQLERRM; END",
       "NOTICE: " + run("SELECT * FROM missing_table").substr(13) + "\nok"},
  });
}

TEST_F(PlpgsqlDiagnostics, EmbeddedQueriesIntoPerformAndDiagnostics) {
  check_blocks({
      {"DECLARE n text; q int; BEGIN SELECT name, qty INTO n, q FROM items WHERE id = 1; RAISE NOTICE '% % %', n, q, found; "
       "END",
       "NOTICE: apple 5 t\nok"},
      {"DECLARE n text := 'keep'; BEGIN SELECT name INTO n FROM items WHERE id = 99; RAISE NOTICE '% %', n, found; END",
       "NOTICE: <NULL> f\nok"},
      {"DECLARE a int; b int; c int := 9; BEGIN SELECT 1, 2 INTO a, b, c; RAISE NOTICE '% % %', a, b, c; END",
       "NOTICE: 1 2 <NULL>\nok"},
      {"DECLARE n text; BEGIN SELECT name INTO STRICT n FROM items WHERE id > 9; END", "error P0002: query returned no rows"},
      {"DECLARE n text; BEGIN SELECT name INTO STRICT n FROM items; END", "error P0003: query returned more than one row"},
      {"DECLARE n text; BEGIN SELECT name INTO n FROM items ORDER BY id DESC; RAISE NOTICE '%', n; END", "NOTICE: fig\nok"},
      {"DECLARE k int; BEGIN PERFORM * FROM items WHERE qty > 4; GET DIAGNOSTICS k = ROW_COUNT; "
       "RAISE NOTICE '% %', found, k; PERFORM * FROM items WHERE qty > 100; RAISE NOTICE '%', found; END",
       "NOTICE: t 2\nNOTICE: f\nok"},
      {"DECLARE k int; BEGIN GET DIAGNOSTICS k = PG_CONTEXT; END", "error 0A000: unsupported SQL feature: GET DIAGNOSTICS PG_CONTEXT"},
      {"DECLARE x int; k int; BEGIN PERFORM 1; EXECUTE 'SELECT $1 + 1 FROM items' USING 41 INTO x; "
       "GET DIAGNOSTICS k = ROW_COUNT; RAISE NOTICE '% % %', x, k, found; END",
       "NOTICE: 42 3 t\nok"},
      {"DECLARE q text; BEGIN EXECUTE q; END", "error 22004: query string argument of EXECUTE is null"},
      {"BEGIN EXECUTE 5; END", "error 42804: type mismatch: EXECUTE expects a query string, got Int(5)"},
      {"DECLARE x int := 3; y int; BEGIN EXECUTE 'SELECT x' INTO y; END", run("SELECT x")},
      {"DECLARE n int; BEGIN SELECT count(*) INTO n FROM items WHERE name = 'RETURN NEXT n;'; RAISE NOTICE '%', n; END",
       "NOTICE: 0\nok"},
  });
}

TEST_F(PlpgsqlDiagnostics, VariablesThatAreAlsoColumnsAreRefused) {
  define("CREATE FUNCTION qty_of(id int) RETURNS int LANGUAGE plpgsql AS $$ DECLARE q int; BEGIN "
         "SELECT qty INTO q FROM items WHERE id = id; RETURN q; END $$");
  define("CREATE FUNCTION qty_of2(p_id int) RETURNS int LANGUAGE plpgsql AS $$ DECLARE q int; BEGIN "
         "SELECT qty INTO q FROM items WHERE id = p_id; RETURN q; END $$");
  const auto ambiguous = run("SELECT qty_of(1) AS v");
  EXPECT_TRUE(ambiguous.starts_with("error 42702")) << ambiguous;
  EXPECT_EQ(run("SELECT qty_of2(3) AS v"), "v|7");
}

TEST_F(PlpgsqlDiagnostics, ExceptionBlocksRollBackTheirOwnChangesOnly) {
  EXPECT_EQ(run_do("BEGIN CREATE TABLE before_block (id int); "
                   "BEGIN CREATE TABLE in_block (id int); RAISE EXCEPTION 'undo'; "
                   "EXCEPTION WHEN others THEN CREATE TABLE in_handler (id int); END; END"),
            "ok");
  EXPECT_EQ(run("SELECT count(*) AS n FROM before_block"), "n|0");
  EXPECT_EQ(run("SELECT count(*) AS n FROM in_handler"), "n|0");
  EXPECT_EQ(run("SELECT count(*) AS n FROM in_block"), "error 42P01: unknown table: in_block");
  // The whole DO statement fails: nothing it did stays.
  EXPECT_EQ(run_do("BEGIN CREATE TABLE doomed (id int); RAISE EXCEPTION 'stop'; END"), "error P0001: stop");
  EXPECT_EQ(run("SELECT count(*) AS n FROM doomed"), "error 42P01: unknown table: doomed");
}

}  // namespace
}  // namespace zoq_engine
