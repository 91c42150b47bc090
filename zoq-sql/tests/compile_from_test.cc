// Golden tests of FROM items: tables, joins, sub-queries, VALUES lists and table functions.
#include <gtest/gtest.h>

#include "compile_golden.h"

namespace zoq_sql::compiler::golden {
namespace {

std::string table(std::string_view name, std::string_view alias = "null") {
  return fmt::format(R"({{"Table":{{"name":"{}","alias":{}}}}})", name, alias);
}
std::string join(std::string_view l, std::string_view r, std::string_view kind, std::string_view on, bool lateral) {
  return fmt::format(R"({{"Join":{{"left":{},"right":{},"kind":"{}","on":{},"lateral":{}}}}})", l, r, kind, on, lateral);
}

TEST(CompileFrom, Items) {
  const std::string sub1 = block(item(R"({"Literal":1})"));
  const Case cases[] = {
      {"FROM t", table("t")},
      {"FROM s.t AS x", table("s.t", R"("x")")},
      {"FROM public.Orders", table("public.orders")},
      {R"(FROM "Orders")", table(R"(\"Orders\")")},
      {"FROM db.s.t", "0A000 unsupported SQL feature: cross-database relation references are not supported"},
      {"FROM t AS x (a, b)", "0A000 unsupported SQL feature: column aliases on a table reference are not supported"},
      {"FROM a, b", join(table("a"), table("b"), "Cross", "null", false)},
      {"FROM a, b, c", join(join(table("a"), table("b"), "Cross", "null", false), table("c"), "Cross", "null", false)},
      {"FROM a, LATERAL (SELECT 1) s",
       join(table("a"), R"({"Subquery":{"body":)" + sub1 + R"(,"alias":"s","column_aliases":[]}})", "Cross", "null", true)},
      {"FROM a CROSS JOIN b", join(table("a"), table("b"), "Inner", "null", false)},
      {"FROM a JOIN b ON true", join(table("a"), table("b"), "Inner", R"({"Literal":true})", false)},
      {"FROM a LEFT JOIN b ON x", join(table("a"), table("b"), "Left", col("x"), false)},
      {"FROM a RIGHT JOIN b ON x", join(table("a"), table("b"), "Right", col("x"), false)},
      {"FROM a FULL JOIN b ON x", join(table("a"), table("b"), "Full", col("x"), false)},
      {"FROM a NATURAL JOIN b", "0A000 unsupported SQL feature: NATURAL JOIN is not supported"},
      {"FROM a JOIN b USING (id)", "0A000 unsupported SQL feature: JOIN USING is not supported"},
      {"FROM (a JOIN b ON x) AS j",
       "0A000 unsupported SQL feature: aliases on parenthesized JOIN expressions are not supported"},
      // Inside a join the condition is compiled before either side.
      {"FROM (a NATURAL JOIN b) JOIN c ON x IS TRUE", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
      {"FROM (VALUES (1, 'x'), (2, 'y')) AS v (n, s)",
       R"({"Values":{"rows":[[{"Literal":1},{"Literal":"x"}],[{"Literal":2},{"Literal":"y"}]],"alias":"v","column_aliases":["n","s"]}})"},
      {"FROM (VALUES (1), (2, 3)) AS v", R"({"Values":{"rows":[[{"Literal":1}],[{"Literal":2},{"Literal":3}]],"alias":"v","column_aliases":[]}})"},
      {"FROM (VALUES (1) LIMIT 1) AS v",
       "0A000 unsupported SQL feature: VALUES lists with WITH, ORDER BY, LIMIT, OFFSET or locking clauses are not supported"},
      {"FROM (SELECT 1)", R"({"Subquery":{"body":)" + sub1 + R"(,"alias":null,"column_aliases":[]}})"},
      {"FROM (SELECT 1) AS q (c)", R"({"Subquery":{"body":)" + sub1 + R"(,"alias":"q","column_aliases":["c"]}})"},
      {"FROM generate_series(1, 3) AS g",
       R"({"Function":{"name":"generate_series","args":[{"Literal":1},{"Literal":3}],"alias":"g","column_aliases":[],"column_types":[]}})"},
      {"FROM f() AS t (a int, b text, c varchar(5), d int[])",
       R"({"Function":{"name":"f","args":[],"alias":"t","column_aliases":["a","b","c","d"],"column_types":["int4","text","varchar","int4"]}})"},
      {"FROM f() AS t (x, y)",
       R"({"Function":{"name":"f","args":[],"alias":"t","column_aliases":["x","y"],"column_types":[]}})"},
      {"FROM f() WITH ORDINALITY", "0A000 unsupported SQL feature: table functions WITH ORDINALITY are not supported"},
      {"FROM ROWS FROM (f(), g())",
       "0A000 unsupported SQL feature: ROWS FROM and multiple table functions in one FROM item are not supported"},
      {"FROM CAST(1 AS int)", "0A000 unsupported SQL feature: RangeFunction body must be a function call, got ..."},
      {"FROM t TABLESAMPLE SYSTEM (10)", "0A000 unsupported SQL feature: FROM form: RangeTableSample..."},
  };
  for (const auto& c : cases) {
    auto b = compile_block(fmt::format("SELECT 1 {}", c.sql));
    expect_matches(b ? zoq_core::json::to_json(b->from) : error_text(b.error()), c);
  }
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
