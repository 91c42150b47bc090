// Golden tests of the expression compiler: constants, parameters, constructors, value
// functions, named arguments, CASE, sub-queries and subscripts.
#include <gtest/gtest.h>

#include "compile_golden.h"
#include "zoq-core/debug_text.h"

namespace zoq_sql::compiler::golden {
namespace {

const std::string kSelect1 = block(item(R"({"Literal":1})"));

TEST(CompileExpr, ConstantsParametersAndConstructors) {
  const Case cases[] = {
      {"NULL", R"({"Literal":null})"},
      {"TRUE", R"({"Literal":true})"},
      {"FALSE", R"({"Literal":false})"},
      {"'abc'", R"({"Literal":"abc"})"},
      {"$1", R"({"Param":1})"},
      {"$0", "XX000 internal error: parameter index must be greater than zero"},
      {"B'101'", "0A000 unsupported SQL feature: constant: ..."},
      {"X'1F'", "0A000 unsupported SQL feature: constant: ..."},
      {"ARRAY[]", R"({"Array":[]})"},
      {"ROW()", R"({"Array":[]})"},
      {"(1, 'a')", R"({"Array":[{"Literal":1},{"Literal":"a"}]})"},
      {"ARRAY[1, 'a']", R"({"Array":[{"Literal":1},{"Literal":"a"}]})"},
      {"ARRAY[1, ARRAY[2]]", R"({"Array":[{"Literal":1},{"Array":[{"Literal":2}]}]})"},
      {"COALESCE(a)", func("coalesce", col("a"))},
      {"GREATEST(a, 1)", func("greatest", col("a") + R"(,{"Literal":1})")},
      {"LEAST(a)", func("least", col("a"))},
      {"CURRENT_DATE", func("current_date", "")},
      {"CURRENT_TIME(3)", func("current_timestamp", "")},
      {"LOCALTIME", func("current_timestamp", "")},
      {"LOCALTIMESTAMP", func("current_timestamp", "")},
      {"CURRENT_TIMESTAMP", func("current_timestamp", "")},
      {"SESSION_USER", func("current_user", "")},
      {"CURRENT_ROLE", func("current_user", "")},
      {"CURRENT_CATALOG", func("current_database", "")},
      {"CURRENT_SCHEMA", func("current_schema", "")},
      {"f(x => 1)", func("f", func("__named_arg", R"({"Literal":"x"},{"Literal":1})"))},
      {"x IS TRUE", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
      {"a COLLATE \"C\"", "0A000 unsupported SQL feature: expression form: CollateClause..."},
      {"GROUPING(a)", "0A000 unsupported SQL feature: expression form: GroupingFunc..."},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

// The kind of a numeric literal does not show in JSON (an Int and a Float both print as a
// number), so the literal rule is checked on the debug text.
TEST(CompileExpr, NumericLiteralsStayExact) {
  const struct {
    std::string_view sql, debug;
  } cases[] = {
      {"2147483647", "Literal(Int(2147483647))"},
      {"2147483648", "Literal(Int(2147483648))"},
      {"9223372036854775807", "Literal(Int(9223372036854775807))"},
      {"-9223372036854775808", "Literal(Int(-9223372036854775808))"},
      {"9223372036854775808", "Literal(Decimal(DecimalValue { inner: 9223372036854775808 }))"},
      {"99999999999999999999", "Literal(Decimal(DecimalValue { inner: 99999999999999999999 }))"},
      {"0.1", "Literal(Decimal(DecimalValue { inner: 0.1 }))"},
      {"1.5", "Literal(Decimal(DecimalValue { inner: 1.5 }))"},
      {"1e3", "Literal(Decimal(DecimalValue { inner: 1000 }))"},
      {"1.5e400", "Literal(Float(inf))"},
  };
  for (const auto& c : cases) {
    auto block = compile_block(fmt::format("SELECT {}", c.sql));
    ASSERT_TRUE(block) << c.sql;
    EXPECT_EQ(zoq_core::debug_text::to_debug_string(block->projections.at(0).expr), c.debug) << c.sql;
  }
}

TEST(CompileExpr, CaseExpressions) {
  const Case cases[] = {
      {"CASE WHEN a THEN 1 END", R"({"Case":{"base":null,"when":[[{"Column":"a"},{"Literal":1}]],"else_branch":null}})"},
      {"CASE x WHEN 1 THEN 'one' ELSE 'other' END",
       R"({"Case":{"base":{"Column":"x"},"when":[[{"Literal":1},{"Literal":"one"}]],"else_branch":{"Literal":"other"}}})"},
      {"CASE WHEN a IS TRUE THEN 1 END", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileExpr, SubqueriesInExpressions) {
  const Case cases[] = {
      {"EXISTS (SELECT 1)", R"({"Exists":{"body":)" + kSelect1 + R"(,"negated":false}})"},
      {"(SELECT 1)", R"({"ScalarSubquery":)" + kSelect1 + "}"},
      {"x IN (SELECT 1)", R"({"InSubquery":{"expr":{"Column":"x"},"body":)" + kSelect1 + R"(,"negated":false}})"},
      {"x = ANY (SELECT 1)", R"({"InSubquery":{"expr":{"Column":"x"},"body":)" + kSelect1 + R"(,"negated":false}})"},
      {"x NOT IN (SELECT 1)",
       not_(R"({"InSubquery":{"expr":{"Column":"x"},"body":)" + kSelect1 + R"(,"negated":false}})")},
      {"x <> ALL (SELECT 1)", R"({"InSubquery":{"expr":{"Column":"x"},"body":)" + kSelect1 + R"(,"negated":true}})"},
      {"x > ANY (SELECT 1)", "0A000 unsupported SQL feature: ANY subquery operator `>` is not represented by InSubquery"},
      {"x = ALL (SELECT 1)", "0A000 unsupported SQL feature: ALL subquery operator `=` is not represented by InSubquery"},
      {"ARRAY(SELECT 1)", "0A000 unsupported SQL feature: SubLink type ArraySublink"},
      // The sub-query is compiled before the tested value: its error is the one reported.
      {"(x IS TRUE) IN (SELECT y IS TRUE)", "0A000 unsupported SQL feature: expression form: BooleanTest..."},
      {"x IN (SELECT 1 INTO y)", "0A000 unsupported SQL feature: SELECT INTO is not supported"},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

TEST(CompileExpr, SubscriptsSlicesAndFieldSelections) {
  const Case cases[] = {
      {"a[1]", func("__subscript", col("a") + R"(,{"Literal":1})")},
      {"a[1][2]", func("__subscript", func("__subscript", col("a") + R"(,{"Literal":1})") + R"(,{"Literal":2})")},
      {"a[1:]", func("__slice", col("a") + R"(,{"Literal":1},{"Literal":null})")},
      {"a[:]", func("__slice", col("a") + R"(,{"Literal":null},{"Literal":null})")},
      {"a[2:3]", func("__slice", col("a") + R"(,{"Literal":2},{"Literal":3})")},
      {"(t.r).f",
       func("__subscript", R"({"QualifiedColumn":{"qualifier":"t","column":"r","key":"t.r"}},{"Literal":"f"})")},
      {"$1[1]", func("__subscript", R"({"Param":1},{"Literal":1})")},
      {"(x).*", "0A000 unsupported SQL feature: indirection step: A_Star..."},
  };
  for (const auto& c : cases) expect_matches(expr_json(c.sql), c);
}

}  // namespace
}  // namespace zoq_sql::compiler::golden
