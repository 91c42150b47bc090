// Golden tests of the compiler's entry: whole SQL texts, the statements compiled here (VALUES,
// SHOW, DISCARD, DEALLOCATE), refusals, and the all-or-nothing result.
#include <gtest/gtest.h>

#include "compile_golden.h"

namespace zoq_sql::compiler::golden {
namespace {

TEST(CompileDispatch, Texts) {
  const std::string select1 = R"({"Select":)" + block(item(R"({"Literal":1})")) + "}";
  const std::string select2 = R"({"Select":)" + block(item(R"({"Literal":2})")) + "}";
  const Case cases[] = {
      {"", "[]"},
      {"   \n ", "[]"},
      {"-- only a comment", "[]"},
      {"/* block */ ;", "[]"},
      {"SELECT 1; SELECT 2", "[" + select1 + "," + select2 + "]"},
      {"SELECT 1; LISTEN ch", "0A000 unsupported SQL feature: unknown statement"},
      {"SELECT 1; SELEC 2", "42601 parse error: Invalid statement: syntax error at or near \"SELEC\""},
      // Text that is not UTF-8 would leave trees that cannot be stored and read back.
      {"SELECT 'a\xff'", "42601 parse error: Invalid statement: invalid byte sequence for encoding \"UTF8\""},
      {"SELECT n\xcb FROM t", "42601 parse error: Invalid statement: invalid byte sequence for encoding \"UTF8\""},
      {"VALUES (1, 'a'), (2, 'b')", R"([{"Values":{"rows":[[{"Literal":1},{"Literal":"a"}],[{"Literal":2},{"Literal":"b"}]]}}])"},
      {"VALUES (1), (2, 3)", R"([{"Values":{"rows":[[{"Literal":1}],[{"Literal":2},{"Literal":3}]]}}])"},
      {"VALUES (1) ORDER BY 1",
       "0A000 unsupported SQL feature: VALUES lists with WITH, ORDER BY, LIMIT, OFFSET or locking clauses are not supported"},
      {"WITH x AS (SELECT 1) VALUES (1)",
       "0A000 unsupported SQL feature: VALUES lists with WITH, ORDER BY, LIMIT, OFFSET or locking clauses are not supported"},
      {"VALUES (1, x IS TRUE)", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
      {"SELECT * FROM (VALUES (1)) AS v",
       R"([{"Select":{"projections":[{"expr":"Star","alias":null}],"from":{"Values":{"rows":[[{"Literal":1}]],"alias":"v","column_aliases":[]}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]}}])"},
      {"DISCARD ALL", R"([{"Discard":{"target":"All"}}])"},
      {"DISCARD PLANS", R"([{"Discard":{"target":"Plans"}}])"},
      {"DISCARD SEQUENCES", R"([{"Discard":{"target":"Sequences"}}])"},
      {"DISCARD TEMP", R"([{"Discard":{"target":"Temp"}}])"},
      {"DEALLOCATE ALL", R"([{"Deallocate":{"name":null}}])"},
      {"DEALLOCATE PREPARE q1", R"([{"Deallocate":{"name":"q1"}}])"},
      {"SHOW search_path", R"([{"ShowVariable":{"name":"search_path"}}])"},
      {"COPY t FROM STDIN", "0A000 unsupported SQL feature: unknown statement"},
      {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION f()",
       "0A000 unsupported SQL feature: unknown statement"},
      {"GRANT SELECT ON t TO u", "0A000 unsupported SQL feature: unknown statement"},
      // A later statement's error drops the valid statements before it.
      {"SELECT 1; SELECT t.* FROM t", "0A000 unsupported SQL feature: qualified wildcard projections are not represented by Expr::Star"},
      // Forms of the newer grammar reach the compiler's own refusals, not a syntax error.
      {"SELECT a FROM t GROUP BY DISTINCT a", "0A000 unsupported SQL feature: GROUP BY DISTINCT is not supported"},
      {"SELECT merge_action()", R"([{"Select":)" + block(item(func("merge_action", ""))) + "}]"},
      {"SELECT JSON_OBJECT('a' VALUE 1)", "0A000 unsupported SQL feature: expression form: JsonObjectConstructor..."},
      {"SELECT x IS JSON", "0A000 unsupported SQL feature: expression form: JsonIsPredicate..."},
      {"SELECT * FROM JSON_TABLE('[]', '$' COLUMNS (a int PATH '$'))", "0A000 unsupported SQL feature: FROM form: JsonTable..."},
  };
  for (const auto& c : cases) expect_matches(compile_json(c.sql), c);
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
