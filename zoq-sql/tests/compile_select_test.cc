// Golden tests of SELECT blocks: the select list, WHERE, ORDER BY, LIMIT/OFFSET, DISTINCT,
// WITH, set operations and the clauses the engine refuses; and GROUP BY with grouping sets.
#include <gtest/gtest.h>

#include "compile_golden.h"

namespace zoq_sql::compiler::golden {
namespace {

TEST(CompileSelect, BlocksAndClauses) {
  const Case cases[] = {
      {"SELECT 1", "[{\"Select\":" + block(item(R"({"Literal":1})")) + "}]"},
      {"SELECT a AS x FROM t WHERE b = 2 ORDER BY a DESC NULLS FIRST, b LIMIT 3 OFFSET 4",
       R"([{"Select":{"projections":[{"expr":{"Column":"a"},"alias":"x"}],"from":{"Table":{"name":"t","alias":null}},)"
       R"("where":{"Binary":{"op":"Equal","lhs":{"Column":"b"},"rhs":{"Literal":2}}},"group_by":[],"grouping_sets":[],)"
       R"("having":null,"order_by":[{"expr":{"Column":"a"},"descending":true,"nulls":"First"},)"
       R"({"expr":{"Column":"b"},"descending":false,"nulls":null}],"limit":{"Literal":3},"offset":{"Literal":4},)"
       R"("with":[],"set_op":null,"distinct":false,"distinct_on":[]}}])"},
      {"SELECT *", "[{\"Select\":" + block(item(R"("Star")")) + "}]"},
      {"SELECT t.* FROM t", "0A000 unsupported SQL feature: qualified wildcard projections are not represented by Expr::Star"},
      {"SELECT a FROM t ORDER BY a USING <",
       "0A000 unsupported SQL feature: ORDER BY USING operators are not represented by OrderBy"},
      {"SELECT a INTO t2 FROM t", "0A000 unsupported SQL feature: SELECT INTO is not supported"},
      {"SELECT a FROM t GROUP BY DISTINCT a", "0A000 unsupported SQL feature: GROUP BY DISTINCT is not supported"},
      {"SELECT sum(a) OVER w FROM t WINDOW w AS ()", "0A000 unsupported SQL feature: named WINDOW clauses are not supported"},
      {"SELECT a FROM t ORDER BY a FETCH FIRST 3 ROWS WITH TIES",
       "0A000 unsupported SQL feature: FETCH ... WITH TIES is not supported"},
      {"SELECT a FROM t FOR UPDATE", "0A000 unsupported SQL feature: SELECT row-locking clauses are not supported"},
      // Several refusals in one block: the first in the fixed order wins.
      {"SELECT a INTO x FROM t GROUP BY DISTINCT a FOR UPDATE", "0A000 unsupported SQL feature: SELECT INTO is not supported"},
      {"SELECT a FROM t GROUP BY DISTINCT a FOR UPDATE", "0A000 unsupported SQL feature: GROUP BY DISTINCT is not supported"},
      // The FROM clause is compiled before the select list.
      {"SELECT x IS TRUE FROM a NATURAL JOIN b", "0A000 unsupported SQL feature: NATURAL JOIN is not supported"},
  };
  for (const auto& c : cases) expect_matches(compile_json(c.sql), c);
}

TEST(CompileSelect, LimitOffsetAndDistinct) {
  const struct {
    std::string_view sql;
    std::string limit_offset_distinct;
  } cases[] = {
      {"SELECT a FROM t LIMIT ALL", "null|null|false|[]"},
      {"SELECT a FROM t LIMIT NULL OFFSET NULL", "null|null|false|[]"},
      {"SELECT a FROM t LIMIT $1 OFFSET $2", R"({"Param":1}|{"Param":2}|false|[])"},
      {"SELECT a FROM t LIMIT 2.5", R"({"Literal":{"$zoq_type":"decimal","value":"2.5"}}|null|false|[])"},
      {"SELECT a FROM t FETCH FIRST 3 ROWS ONLY", R"({"Literal":3}|null|false|[])"},
      {"SELECT DISTINCT a, b FROM t", "null|null|true|[]"},
      {"SELECT DISTINCT ON (a) a, b FROM t", R"(null|null|true|[{"Column":"a"}])"},
      {"SELECT DISTINCT ON (NULL) a FROM t", "null|null|true|[]"},
      {"SELECT a FROM t LIMIT -1", "XX000 internal error: negative LIMIT/OFFSET"},
      {"SELECT a FROM t OFFSET -5", "XX000 internal error: negative LIMIT/OFFSET"},
  };
  for (const auto& c : cases) {
    auto b = compile_block(c.sql);
    std::string got = b ? fmt::format("{}|{}|{}|{}", zoq_core::json::to_json(b->limit), zoq_core::json::to_json(b->offset),
                                      b->distinct, zoq_core::json::to_json(b->distinct_on))
                        : error_text(b.error());
    EXPECT_EQ(got, c.limit_offset_distinct) << c.sql;
  }
}

TEST(CompileSelect, CommonTableExpressions) {
  const std::string one = block(item(R"({"Literal":1})"));
  const std::string two = block(item(R"({"Literal":2})"));
  const Case cases[] = {
      {"WITH RECURSIVE r(n) AS (SELECT 1), s AS (SELECT 2) SELECT 1",
       R"([{"name":"r","columns":["n"],"recursive":true,"query":)" + one +
           R"(},{"name":"s","columns":[],"recursive":true,"query":)" + two + "}]"},
      {"WITH s AS MATERIALIZED (SELECT 2) SELECT 1",
       R"([{"name":"s","columns":[],"recursive":false,"query":)" + two + "}]"},
      {"WITH s AS NOT MATERIALIZED (SELECT 2) SELECT 1",
       "0A000 unsupported SQL feature: CTE NOT MATERIALIZED is not supported"},
      {"WITH s AS (INSERT INTO t VALUES (1) RETURNING *) SELECT 1",
       "0A000 unsupported SQL feature: CTE body must be SELECT"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SEARCH DEPTH FIRST BY n SET o SELECT 1",
       "0A000 unsupported SQL feature: recursive CTE SEARCH clauses are not supported"},
      {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) CYCLE n SET c USING p SELECT 1",
       "0A000 unsupported SQL feature: recursive CTE CYCLE clauses are not supported"},
  };
  for (const auto& c : cases) {
    auto b = compile_block(c.sql);
    expect_matches(b ? zoq_core::json::to_json(b->with) : error_text(b.error()), c);
  }
}

TEST(CompileSelect, SetOperationsNestToTheLeft) {
  const std::string first = R"({"projections":[{"expr":{"Column":"a"},"alias":null}],"from":{"Table":{"name":"t","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[])";
  const std::string second = R"({"projections":[{"expr":{"Column":"b"},"alias":null}],"from":{"Table":{"name":"u","alias":null}},"where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],"set_op":null,"distinct":false,"distinct_on":[]})";
  const Case union_case{
      "SELECT a FROM t UNION ALL SELECT b FROM u ORDER BY 1 LIMIT 5",
      R"([{"Select":{"projections":[{"expr":{"Column":"a"},"alias":null}],"from":{"Table":{"name":"t","alias":null}},)"
      R"("where":null,"group_by":[],"grouping_sets":[],"having":null,"order_by":[],"limit":null,"offset":null,"with":[],)"
      R"("set_op":{"kind":"Union","all":true,"left":)" + first + "}" + R"(,"right":)" + second +
          R"(,"combined_order_by":[{"expr":{"Literal":1},"descending":false,"nulls":null}],"combined_limit":{"Literal":5},)"
          R"("combined_offset":null},"distinct":false,"distinct_on":[]}}])"};
  expect_matches(compile_json(union_case.sql), union_case);

  auto nested = compile_block("SELECT 1 INTERSECT SELECT 2 EXCEPT SELECT 3");
  ASSERT_TRUE(nested);
  ASSERT_TRUE(nested->set_op);
  const auto& outer = **nested->set_op;
  EXPECT_EQ(outer.kind, ast::SetOpKind::Except);
  EXPECT_FALSE(outer.all);
  EXPECT_EQ(zoq_core::json::to_json(outer.right.projections), R"([{"expr":{"Literal":3},"alias":null}])");
  ASSERT_TRUE(outer.left);
  ASSERT_TRUE((*outer.left)->set_op);
  const auto& inner = **(*outer.left)->set_op;
  EXPECT_EQ(inner.kind, ast::SetOpKind::Intersect);
  EXPECT_EQ(zoq_core::json::to_json(inner.right.projections), R"([{"expr":{"Literal":2},"alias":null}])");
  EXPECT_EQ(zoq_core::json::to_json((*inner.left)->projections), R"([{"expr":{"Literal":1},"alias":null}])");
}

TEST(CompileSelect, ValuesListsOutsideAStatementOrFromAreRefused) {
  const Case cases[] = {
      {"SELECT 1 UNION VALUES (2)", "0A000 unsupported SQL feature: VALUES lists are supported only as a statement or a FROM item"},
      {"SELECT * FROM t WHERE a IN (VALUES (1))",
       "0A000 unsupported SQL feature: VALUES lists are supported only as a statement or a FROM item"},
      {"WITH v AS (VALUES (1)) SELECT * FROM v",
       "0A000 unsupported SQL feature: VALUES lists are supported only as a statement or a FROM item"},
  };
  for (const auto& c : cases) expect_matches(compile_json(c.sql), c);
}

// GROUP BY gives plain keys or, once a grouping-set item is written, every set expanded.
TEST(CompileGroupBy, PlainKeysAndExpandedSets) {
  const std::string a = col("a"), b = col("b"), c = col("c");
  auto sets = [](std::initializer_list<std::string> s) {
    std::string out = "[";
    bool first = true;
    for (const auto& x : s) {
      out += (first ? "" : ",") + x;
      first = false;
    }
    return out + "]";
  };
  auto set = [&](std::initializer_list<std::string> keys) { return sets(keys); };
  const std::string row_ab = R"({"Array":[{"Column":"a"},{"Column":"b"}]})";
  const Case cases[] = {
      {"GROUP BY a, b", "[" + a + "," + b + "]|[]"},
      {"GROUP BY ()", "[]|[[]]"},
      {"GROUP BY ROLLUP (a, b)", "[]|" + sets({set({a, b}), set({a}), "[]"})},
      {"GROUP BY CUBE (a, b)", "[]|" + sets({"[]", set({a}), set({b}), set({a, b})})},
      {"GROUP BY CUBE (a, b, c)",
       "[]|" + sets({"[]", set({a}), set({b}), set({a, b}), set({c}), set({a, c}), set({b, c}), set({a, b, c})})},
      {"GROUP BY a, ROLLUP (b, c)", "[]|" + sets({set({a, b, c}), set({a, b}), set({a})})},
      {"GROUP BY ROLLUP (a), CUBE (b)", "[]|" + sets({set({a}), set({a, b}), "[]", set({b})})},
      {"GROUP BY GROUPING SETS ((a), (b), ())", "[]|" + sets({set({a}), set({b}), "[]"})},
      {"GROUP BY GROUPING SETS (a, ROLLUP (b))", "[]|" + sets({set({a}), set({b}), "[]"})},
      {"GROUP BY a, ROLLUP (a)", "[]|" + sets({set({a, a}), set({a})})},
      {"GROUP BY (a, b)", "[" + row_ab + "]|[]"},
      {"GROUP BY ROLLUP ((a, b), c)", "[]|" + sets({set({row_ab, c}), set({row_ab}), "[]"})},
      {"GROUP BY ROLLUP (a, x IS TRUE)", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
  };
  for (const auto& cs : cases) {
    auto blk = compile_block(fmt::format("SELECT 1 FROM t {}", cs.sql));
    std::string got = blk ? zoq_core::json::to_json(blk->group_by) + "|" + zoq_core::json::to_json(blk->grouping_sets)
                          : error_text(blk.error());
    expect_matches(got, cs);
  }
}

TEST(CompileGroupBy, CubeOfSixtyFourItemsIsRefused) {
  std::string items = "c0";
  for (int i = 1; i < 64; ++i) items += fmt::format(", c{}", i);
  EXPECT_EQ(compile_json(fmt::format("SELECT 1 FROM t GROUP BY CUBE ({})", items)),
            "0A000 unsupported SQL feature: CUBE has too many grouping items: 64");
}

TEST(CompileGroupBy, KeysNamingOutputColumnsAreResolved) {
  const Case cases[] = {
      {"SELECT a + 1 AS x FROM t GROUP BY x", "[" + binary("Add", col("a"), R"({"Literal":1})") + "]"},
      {"SELECT a AS x FROM t GROUP BY 1", "[" + col("a") + "]"},
      {"SELECT a, b FROM t GROUP BY 3", R"([{"Literal":3}])"},
      {"SELECT a, b FROM t GROUP BY 0", R"([{"Literal":0}])"},
      {"SELECT a AS b, b AS a FROM t GROUP BY a", "[" + col("b") + "]"},
      {"SELECT a AS a FROM t GROUP BY a", "[" + col("a") + "]"},
      {"SELECT a AS x FROM t GROUP BY t.x",
       R"([{"QualifiedColumn":{"qualifier":"t","column":"x","key":"t.x"}}])"},
      {"SELECT a AS x FROM t GROUP BY ROLLUP (x)", "[]"},
  };
  for (const auto& c : cases) {
    auto b = compile_block(c.sql);
    expect_matches(b ? zoq_core::json::to_json(b->group_by) : error_text(b.error()), c);
  }
  auto rolled = compile_block("SELECT a AS x FROM t GROUP BY ROLLUP (x, 1)");
  ASSERT_TRUE(rolled);
  EXPECT_EQ(zoq_core::json::to_json(rolled->grouping_sets),
            R"([[{"Column":"a"},{"Column":"a"}],[{"Column":"a"}],[]])");
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
