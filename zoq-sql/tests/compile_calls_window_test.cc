// Golden tests of function calls (aggregate modifiers, window calls), column references,
// window frames and type casts.
#include <gtest/gtest.h>

#include "compile_golden.h"

namespace zoq_sql::compiler::golden {
namespace {

std::string window_call(std::string_view name, std::string_view args, std::string_view spec) {
  return fmt::format(R"({{"WindowCall":{{"name":"{}","args":[{}],"spec":{}}}}})", name, args, spec);
}
constexpr std::string_view kEmptySpec = R"({"partition_by":[],"order_by":[],"frame":null})";

TEST(CompileCalls, FunctionCallsAndAggregateModifiers) {
  const Case cases[] = {
      {"now()", func("now", "")},
      {"pg_catalog.lower(x)", func("pg_catalog.lower", col("x"))},
      {R"("MyFunc"(x))", func(R"(\"MyFunc\")", col("x"))},
      {"a.b.lower(x)", "0A000 unsupported SQL feature: function call: cross-database routine names are not supported"},
      {"count(*)", func("count", R"("Star")")},
      {"count(DISTINCT x)",
       R"({"Func":{"name":"count","args":[{"Column":"x"}],"distinct":true,"order_by":[],"filter":null}})"},
      {"string_agg(x, ',' ORDER BY y DESC)",
       R"({"Func":{"name":"string_agg","args":[{"Column":"x"},{"Literal":","}],"distinct":false,"order_by":[{"expr":{"Column":"y"},"descending":true,"nulls":null}],"filter":null}})"},
      {"sum(x) FILTER (WHERE x > 0)",
       R"({"Func":{"name":"sum","args":[{"Column":"x"}],"distinct":false,"order_by":[],"filter":{"Binary":{"op":"Greater","lhs":{"Column":"x"},"rhs":{"Literal":0}}}}})"},
      {"count(*) FILTER (WHERE x)",
       R"({"Func":{"name":"count","args":["Star"],"distinct":false,"order_by":[],"filter":{"Column":"x"}}})"},
      {"percentile_cont(0.5) WITHIN GROUP (ORDER BY x)",
       R"({"Func":{"name":"percentile_cont","args":[{"Literal":{"$zoq_type":"decimal","value":"0.5"}}],"distinct":false,"order_by":[{"expr":{"Column":"x"},"descending":false,"nulls":null}],"filter":null}})"},
      {"f(*) WITHIN GROUP (ORDER BY x)", "XX000 internal error: function `f(*)` has incompatible aggregate modifiers"},
      {"f(VARIADIC arr)", "0A000 unsupported SQL feature: VARIADIC invocation of `f` is not represented by Expr::Func"},
      {"count(*) OVER ()", window_call("count", R"("Star")", kEmptySpec)},
      {"rank() OVER (PARTITION BY a ORDER BY b)",
       window_call("rank", "",
                   R"({"partition_by":[{"Column":"a"}],"order_by":[{"expr":{"Column":"b"},"descending":false,"nulls":null}],"frame":null})")},
      {"sum(x) FILTER (WHERE c) OVER ()",
       "0A000 unsupported SQL feature: window call `sum` uses aggregate modifiers not represented by WindowCall"},
      {"max(x ORDER BY y) OVER ()",
       "0A000 unsupported SQL feature: window call `max` uses aggregate modifiers not represented by WindowCall"},
      {"row_number() OVER w", "0A000 unsupported SQL feature: named window references are not represented by WindowSpec"},
      {"row_number() OVER (w ORDER BY x)",
       "0A000 unsupported SQL feature: named window references are not represented by WindowSpec"},
      {"sum(x) OVER (ORDER BY y USING <)",
       "0A000 unsupported SQL feature: window ORDER BY USING operators are not represented by OrderBy"},
      {"max(x ORDER BY y USING <)",
       "0A000 unsupported SQL feature: aggregate ORDER BY USING operators are not represented by OrderBy"},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileCalls, ColumnReferencesKeepTheParsersCase) {
  const Case cases[] = {
      {"a", col("a")},
      {"t.a", R"({"QualifiedColumn":{"qualifier":"t","column":"a","key":"t.a"}})"},
      {"s.t.a", R"({"QualifiedColumn":{"qualifier":"t","column":"a","key":"t.a"}})"},
      {"EXCLUDED.Value", R"({"QualifiedColumn":{"qualifier":"excluded","column":"value","key":"excluded.value"}})"},
      {R"("MixedCase")", col("MixedCase")},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileWindow, Frames) {
  auto frame = [](std::string_view f) { return window_call("sum", col("x"), fmt::format(R"({{"partition_by":[],"order_by":[],"frame":{}}})", f)); };
  const Case cases[] = {
      {"sum(x) OVER ()", frame("null")},
      {"sum(x) OVER (ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)",
       frame(R"({"mode":"Rows","start":"UnboundedPreceding","end":"CurrentRow"})")},
      {"sum(x) OVER (RANGE BETWEEN 1 PRECEDING AND 2 FOLLOWING)",
       frame(R"({"mode":"Range","start":{"Preceding":{"Literal":1}},"end":{"Following":{"Literal":2}}})")},
      {"sum(x) OVER (GROUPS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING)",
       frame(R"({"mode":"Groups","start":"CurrentRow","end":"UnboundedFollowing"})")},
      {"sum(x) OVER (ROWS 3 PRECEDING)", frame(R"({"mode":"Rows","start":{"Preceding":{"Literal":3}},"end":"CurrentRow"})")},
      {"sum(x) OVER (ROWS BETWEEN $1 PRECEDING AND $2 FOLLOWING)",
       frame(R"({"mode":"Rows","start":{"Preceding":{"Param":1}},"end":{"Following":{"Param":2}}})")},
      {"sum(x) OVER (ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE TIES)",
       "0A000 unsupported SQL feature: window frame EXCLUDE clauses are not represented by WindowFrame"},
      {"sum(x) OVER (ROWS BETWEEN CURRENT ROW AND CURRENT ROW EXCLUDE CURRENT ROW)",
       "0A000 unsupported SQL feature: window frame EXCLUDE clauses are not represented by WindowFrame"},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileWindow, TypeCastsCarryANormalisedTypeName) {
  auto cast = [](std::string_view ty) { return fmt::format(R"({{"Cast":{{"expr":{{"Column":"x"}},"ty":"{}"}}}})", ty); };
  const Case cases[] = {
      {"CAST(x AS int)", cast("integer")},
      {"x::int4", cast("integer")},
      {"x::float", cast("double precision")},
      {"x::real", cast("real")},
      {"x::smallint", cast("smallint")},
      {"x::bigint", cast("bigint")},
      {"x::varchar(10)", cast("varchar(10)")},
      {"x::numeric(10, 2)", cast("numeric(10,2)")},
      {"x::numeric", cast("numeric")},
      {"x::char(3)", cast("bpchar(3)")},
      {"x::text[]", cast("text[]")},
      {"x::int[][]", cast("integer[]")},
      {"x::vector(3)", cast("vector")},
      {"x::timestamp(3)", cast("timestamp")},
      {"x::pg_catalog.text", cast("text")},
      {R"(x::"Text")", cast("text")},
      {"x::numeric('a')", "42804 type mismatch: type modifier must be an integer constant, got ..."},
      {"'42'::int", R"({"Cast":{"expr":{"Literal":"42"},"ty":"integer"}})"},
      {"(x IS TRUE)::int", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
