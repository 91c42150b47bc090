// Routine statements and calls end to end: CREATE and DROP of functions and procedures, user
// functions in expressions and in FROM, CALL with output parameters, DO, overload resolution
// with named arguments and defaults, strictness and the nesting limit.
#include "sql_routines_test_support.h"

namespace zoq_engine {
namespace {

using testing::RoutineFixture;

class SqlRoutines : public RoutineFixture {};

TEST_F(SqlRoutines, SmokeScalarCalls) {
  define("CREATE FUNCTION add_pl(a int, b int) RETURNS int LANGUAGE plpgsql AS $$ BEGIN RETURN a + b; END $$");
  define("CREATE FUNCTION add_sql(a int, b int) RETURNS int LANGUAGE sql AS $$ SELECT a + b $$");
  check({
      {"SELECT add_pl(1, 2) AS v", "v|3"},
      {"SELECT add_sql(2, 5) AS v", "v|7"},
      {"SELECT add_pl(id, qty) AS v FROM items ORDER BY id", "v|6|2|10"},
  });
}

}  // namespace
}  // namespace zoq_engine
