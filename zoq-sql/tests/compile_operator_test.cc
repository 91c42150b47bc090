// Golden tests of operator expressions: the ten native operators, operators that become
// library calls, the special forms of A_Expr, AND/OR/NOT and IS [NOT] NULL.
#include <gtest/gtest.h>

#include "compile_golden.h"

namespace zoq_sql::compiler::golden {
namespace {

std::string two(std::string_view a, std::string_view b) { return std::string(a) + "," + std::string(b); }
const std::string A = col("a");
const std::string B = col("b");
const std::string X = col("x");
std::string lit(std::string_view json) { return fmt::format(R"({{"Literal":{}}})", json); }

TEST(CompileOperators, InfixAndPrefixOperators) {
  const Case cases[] = {
      {"a = b", binary("Equal", A, B)},
      {"a <> b", binary("NotEqual", A, B)},
      {"a != b", binary("NotEqual", A, B)},
      {"a < b", binary("Less", A, B)},
      {"a <= b", binary("LessEqual", A, B)},
      {"a > b", binary("Greater", A, B)},
      {"a >= b", binary("GreaterEqual", A, B)},
      {"a + b", binary("Add", A, B)},
      {"a - b", binary("Subtract", A, B)},
      {"a * b", binary("Multiply", A, B)},
      {"a / b", binary("Divide", A, B)},
      {"a % b", func("mod", two(A, B))},
      {"a ^ b", func("power", two(A, B))},
      {"a || b", func("concat_op", two(A, B))},
      {"a @@ b", func("fts_match", two(A, B))},
      {"a @? b", func("jsonpath_exists", two(A, B))},
      {"a && b", func("array_overlap", two(A, B))},
      {"a -> 'k'", func("json_extract_path", two(A, lit(R"("k")")))},
      {"a ->> 'k'", func("json_extract_path_text", two(A, lit(R"("k")")))},
      {"a #- b", func("json_delete_path", two(A, B))},
      {"a @> b", func("json_contains", two(A, B))},
      {"a <@ b", func("json_contained_by", two(A, B))},
      {"a ? b", func("json_has_key", two(A, B))},
      {"a ?| b", func("json_has_any_key", two(A, B))},
      {"a ?& b", func("json_has_all_keys", two(A, B))},
      {"a ~ 'x'", func("regexp_like", two(A, lit(R"("x")")))},
      {"a ~* 'x'", func("regexp_like", two(A, lit(R"("x")")) + R"(,{"Literal":"i"})")},
      {"a !~ 'x'", not_(func("regexp_like", two(A, lit(R"("x")"))))},
      {"a !~* 'x'", not_(func("regexp_like", two(A, lit(R"("x")")) + R"(,{"Literal":"i"})"))},
      {"-x", binary("Subtract", lit("0"), X)},
      {"+x", X},
      {"@x", func("abs", X)},
      {"|/x", func("sqrt", X)},
      {"||/x", func("cbrt", X)},
      {"~x", "0A000 unsupported SQL feature: unary operator `~`"},
      // A prefix operator is refused after its operand: the operand's error comes first.
      {"~(x IS TRUE)", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
      // An infix operator is refused before its operands are compiled.
      {"a <-> (b IS TRUE)", "0A000 unsupported SQL feature: operator `<->`"},
      {"a << b", "0A000 unsupported SQL feature: operator `<<`"},
      {"a OPERATOR(pg_catalog.+) b", "0A000 unsupported SQL feature: operator `pg_catalog+`"},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

// Arithmetic whose operands the statement types as smallint or integer is range-checked by a
// cast to that type; an operand of unknown or 64-bit type leaves the arithmetic 64-bit.
TEST(CompileOperators, TypedIntegerArithmeticChecksItsType) {
  auto cast = [](std::string_view e, std::string_view ty) {
    return fmt::format(R"({{"Cast":{{"expr":{},"ty":"{}"}}}})", e, ty);
  };
  const std::string a2 = cast(A, "smallint");
  const std::string b2 = cast(B, "smallint");
  const std::string a4 = cast(A, "integer");
  const Case cases[] = {
      {"a::int2 + b::int2", cast(binary("Add", a2, b2), "smallint")},
      {"a::smallint * b::int2", cast(binary("Multiply", a2, b2), "smallint")},
      {"a::int2 - 1", cast(binary("Subtract", a2, lit("1")), "integer")},
      {"a::int4 / b::int2", cast(binary("Divide", a4, b2), "integer")},
      {"(a::int2 + b::int2) * 2", cast(binary("Multiply", cast(binary("Add", a2, b2), "smallint"), lit("2")), "integer")},
      {"a::int2 + 3000000000", binary("Add", a2, lit("3000000000"))},
      {"a::int4 + b::int8", binary("Add", a4, cast(B, "bigint"))},
      {"a::int2 + b", binary("Add", a2, B)},
      {"1 + 2", binary("Add", lit("1"), lit("2"))},
      {"a::int2 = b::int2", binary("Equal", a2, b2)},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileOperators, JsonPathOperatorsSplitTextPaths) {
  const Case cases[] = {
      {"x #> '{a, b ,c}'", func("json_extract_path", X + R"(,{"Literal":"a"},{"Literal":"b"},{"Literal":"c"})")},
      {"x #>> '{}'", func("json_extract_path_text", X + R"(,{"Literal":""})")},
      {"x #> p", func("json_extract_path", two(X, col("p")))},
      {"x #> ARRAY['a']", func("json_extract_path", X + R"(,{"Array":[{"Literal":"a"}]})")},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileOperators, SpecialForms) {
  const std::string between = R"({"Between":{"expr":{"Column":"a"},"low":{"Literal":1},"high":{"Literal":2}}})";
  const Case cases[] = {
      {"a IS DISTINCT FROM b", func("__is_distinct", two(A, B))},
      {"a IS NOT DISTINCT FROM b", not_(func("__is_distinct", two(A, B)))},
      {"NULLIF(a, b)", func("nullif", two(A, B))},
      {"a IN (1, 2)", R"({"InList":{"expr":{"Column":"a"},"list":[{"Literal":1},{"Literal":2}],"negated":false}})"},
      {"a NOT IN (1)", R"({"InList":{"expr":{"Column":"a"},"list":[{"Literal":1}],"negated":true}})"},
      {"a LIKE 'x%'", func("like", two(A, lit(R"("x%")")))},
      {"a NOT LIKE 'x%'", not_(func("like", two(A, lit(R"("x%")"))))},
      {"a ILIKE 'x'", func("ilike", two(A, lit(R"("x")")))},
      {"a NOT ILIKE 'x'", not_(func("ilike", two(A, lit(R"("x")"))))},
      {"a LIKE lower(b)", func("like", two(A, func("lower", B)))},
      {"a LIKE 'x' ESCAPE '!'", "0A000 unsupported SQL feature: LIKE with an explicit ESCAPE is not supported"},
      {"a ILIKE 'x' ESCAPE '!'", "0A000 unsupported SQL feature: ILIKE with an explicit ESCAPE is not supported"},
      {"a SIMILAR TO 'x'", func("similar_to", two(A, lit(R"("x")")))},
      {"a NOT SIMILAR TO 'x'", not_(func("similar_to", two(A, lit(R"("x")"))))},
      {"a SIMILAR TO 'x' ESCAPE '#'", "0A000 unsupported SQL feature: SIMILAR TO with an explicit ESCAPE is not supported"},
      {"a BETWEEN 1 AND 2", between},
      {"a NOT BETWEEN 1 AND 2", not_(between)},
      {"a BETWEEN SYMMETRIC 5 AND 1", func("__between_symmetric", A + R"(,{"Literal":5},{"Literal":1})")},
      {"a NOT BETWEEN SYMMETRIC 5 AND 1", not_(func("__between_symmetric", A + R"(,{"Literal":5},{"Literal":1})"))},
      {"a = ANY (ARRAY[1, 2])", func("__any_op", A + R"(,{"Array":[{"Literal":1},{"Literal":2}]},{"Literal":"="})")},
      {"a = SOME (b)", func("__any_op", two(A, B) + R"(,{"Literal":"="})")},
      {"a LIKE ALL (b)", func("__all_op", two(A, B) + R"(,{"Literal":"~~"})")},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileOperators, BooleanConnectivesAndNullTests) {
  const Case cases[] = {
      {"a AND b AND c", R"({"And":[{"Column":"a"},{"Column":"b"},{"Column":"c"}]})"},
      {"a OR b", R"({"Or":[{"Column":"a"},{"Column":"b"}]})"},
      {"NOT a", not_(A)},
      {"x IS NULL", R"({"IsNull":{"expr":{"Column":"x"},"negated":false}})"},
      {"x IS NOT NULL", R"({"IsNull":{"expr":{"Column":"x"},"negated":true}})"},
      {"ROW(a, b) IS NULL", R"({"IsNull":{"expr":{"Array":[{"Column":"a"},{"Column":"b"}]},"negated":false}})"},
      // Operands compile left to right: the first faulty one is reported.
      {"(a <-> b) AND (x IS TRUE)", "0A000 unsupported SQL feature: operator `<->`"},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
