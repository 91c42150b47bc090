#include "zoq-sql/expr/binary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expr_values.h"

namespace zoq_sql::expr::binary {
namespace {

using namespace zoq_sql::expr::testing;

struct OpCase {
  BinaryOp op;
  Value lhs;
  Value rhs;
  std::string expected;
};

TEST(BinaryOperators, ComparisonsAndArithmetic) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const OpCase cases[] = {
      {BinaryOp::Add, I(5), N(), ok(N())},
      {BinaryOp::Equal, N(), N(), ok(N())},
      {BinaryOp::NotEqual, N(), I(1), ok(N())},
      {BinaryOp::Add, I(kMax), I(1), err("bigint out of range", "22003")},
      {BinaryOp::Divide, I(kMin), I(-1), err("bigint out of range", "22003")},
      {BinaryOp::Subtract, I(kMin), I(1), err("bigint out of range", "22003")},
      {BinaryOp::Multiply, I(kMax), I(2), err("bigint out of range", "22003")},
      {BinaryOp::Divide, I(7), I(0), err("division by zero", "22012")},
      {BinaryOp::Divide, F(7.0), I(0), err("division by zero", "22012")},
      {BinaryOp::Divide, D("7"), D("0.00"), err("division by zero", "22012")},
      {BinaryOp::Divide, I(7), I(2), ok(I(3))},
      {BinaryOp::Divide, I(-7), I(2), ok(I(-3))},
      {BinaryOp::Add, I(1), F(1.5), ok(F(2.5))},
      {BinaryOp::Add, I(1), D("1.5"), ok(D("2.5"))},
      {BinaryOp::Add, D("1.5"), F(1.0), ok(F(2.5))},
      {BinaryOp::Add, S("2"), I(3), ok(F(5.0))},
      {BinaryOp::Add, S("abc"), I(1), err("invalid input syntax for type double precision: \"abc\"", "22P02")},
      {BinaryOp::Add, B(true), I(1), ok(F(2.0))},
      {BinaryOp::Add, B(true), D("1"), ok(D("2"))},
      {BinaryOp::Equal, B(true), I(1), ok(B(true))},
      {BinaryOp::Less, B(true), I(2), err("type mismatch: cannot compare Bool(true) with Int(2)", "42804")},
      {BinaryOp::Equal, I(1), S("1"), ok(B(false))},
      {BinaryOp::Less, I(1), S("1"), err("type mismatch: cannot compare Int(1) with Str(\"1\")", "42804")},
      {BinaryOp::Greater, S("2024-01-02"), Date(19723), ok(B(true))},
      {BinaryOp::Equal, S("garbage"), Date(19723), ok(B(false))},
      {BinaryOp::Less, S("garbage"), Date(19723),
       err("type mismatch: cannot compare Str(\"garbage\") with Temporal(Date { days: 19723 })", "42804")},
      {BinaryOp::Equal, L({I(1), N()}), L({I(1), N()}), ok(N())},
      {BinaryOp::Equal, L({I(1), I(2)}), L({I(1), I(3)}), ok(B(false))},
      {BinaryOp::Equal, L({I(1), N()}), L({I(2), I(3)}), ok(B(false))},
      {BinaryOp::Less, L({I(1), N()}), L({I(2), I(0)}), ok(B(true))},
      {BinaryOp::Less, L({N(), I(1)}), L({I(2), I(0)}), ok(N())},
      {BinaryOp::Less, L({I(1), I(2)}), L({I(1), I(2), I(0)}), ok(B(true))},
      {BinaryOp::Less, S("B"), S("a"), ok(B(true))},
      {BinaryOp::Less, S("ab"), S("abc"), ok(B(true))},
      {BinaryOp::GreaterEqual, D("1.0"), I(1), ok(B(true))},
      {BinaryOp::Add, Value::map({}), S("a"), err("type mismatch: expected number, got Map({})", "42804")},
      {BinaryOp::Multiply, D("79228162514264337593543950335"), I(2), err("numeric out of range", "22003")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(eval_binary_values(c.op, c.lhs, c.rhs)), c.expected)
        << zoq_core::types::value::to_debug_string(c.lhs) << " " << zoq_core::debug_text::to_debug_string(c.op) << " "
        << zoq_core::types::value::to_debug_string(c.rhs);
  }
}

TEST(BinaryOperators, MisroutedOperatorsAreInternalErrors) {
  EXPECT_EQ(outcome(eval_comparison_op(BinaryOp::Add, I(1), I(2))),
            err("internal error: non-comparison operator Add reached comparison evaluation", "XX000"));
  EXPECT_EQ(outcome(decimal_arith(D("1"), D("2"), BinaryOp::Less)),
            err("internal error: non-arithmetic operator Less reached decimal arithmetic", "XX000"));
}

TEST(SqlTruth, Table) {
  const std::pair<Value, bool> cases[] = {
      {N(), false},     {B(true), true},    {B(false), false},  {I(0), false},
      {I(-3), true},    {F(0.0), false},    {F(-0.0), false},   {F(std::nan("")), true},
      {S(""), false},   {S("false"), true}, {S("0"), true},     {D("0.000"), false},
      {D("-0.5"), true}, {L({}), true},     {Value::map({}), true}, {Value::bytes({}), true},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(truthy(v), expected) << zoq_core::types::value::to_debug_string(v);
}

TEST(RowColumnValue, ExactKeyFirstThenTheSmallestQualifiedKey) {
  ValueMap qualified{{"t.a", I(1)}, {"u.a", I(2)}};
  ASSERT_NE(row_column_value(qualified, "a"), nullptr);
  EXPECT_EQ(row_column_value(qualified, "a")->as_int(), 1);

  ValueMap bare{{"a", I(5)}, {"t.a", I(1)}};
  EXPECT_EQ(row_column_value(bare, "a")->as_int(), 5);

  ValueMap dotted{{"x.y.a", I(3)}};
  EXPECT_EQ(row_column_value(dotted, "a")->as_int(), 3);
  EXPECT_EQ(row_column_value(dotted, "y.a"), nullptr);
}

TEST(CompareNullable, NullGivesUnknownAndEqualityNeverFails) {
  auto order = compare_nullable(N(), I(1));
  ASSERT_TRUE(order);
  EXPECT_FALSE(order->has_value());
  EXPECT_EQ(values_equal_nullable(I(1), S("x")), false);
  EXPECT_EQ(values_equal_nullable(Value::bytes({1}), Value::bytes({1})), true);
  EXPECT_EQ(values_equal_nullable(N(), N()), std::nullopt);
  EXPECT_EQ(values_equal_nullable(B(true), D("1.00")), true);
}

}  // namespace
}  // namespace zoq_sql::expr::binary
