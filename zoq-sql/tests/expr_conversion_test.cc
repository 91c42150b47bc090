#include "zoq-sql/expr/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expr_values.h"

namespace zoq_sql::expr::conversion {
namespace {

using namespace zoq_sql::expr::testing;

std::string f64(const Value& v) {
  auto r = to_f64(v);
  if (!r) return "Err(" + r.error().to_string() + " [" + std::string(r.error().sqlstate()) + "])";
  return "Ok(" + float_to_text(*r) + ")";
}

TEST(ToF64, Table) {
  const std::pair<Value, std::string> cases[] = {
      {S(" Infinity "), "Ok(inf)"},
      {S("-INF"), "Ok(-inf)"},
      {S("NaN"), "Ok(NaN)"},
      {S(" 1.5e3 "), "Ok(1500)"},
      {S("+.5"), "Ok(0.5)"},
      {S("5."), "Ok(5)"},
      {S("1e400"), "Ok(inf)"},
      {S("1e-400"), "Ok(0)"},
      {S("abc"), "Err(invalid input syntax for type double precision: \"abc\" [22P02])"},
      {S("+-1"), "Err(invalid input syntax for type double precision: \"+-1\" [22P02])"},
      {Date(0), "Err(type mismatch: expected number, got Temporal(Date { days: 0 }) [42804])"},
      {N(), "Err(type mismatch: expected number, got Null [42804])"},
      {B(true), "Ok(1)"},
      {D("2.25"), "Ok(2.25)"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(f64(v), expected) << zoq_core::types::value::to_debug_string(v);
}

TEST(ToI64, Table) {
  const std::pair<Value, std::string> cases[] = {
      {S(" 42 "), "Ok(Int(42))"},
      {S("-9223372036854775808"), "Ok(Int(-9223372036854775808))"},
      {S("9223372036854775808"), "Err(type mismatch: cannot parse \"9223372036854775808\" as integer [42804])"},
      {S("4.2"), "Err(type mismatch: cannot parse \"4.2\" as integer [42804])"},
      {F(1e19), "Err(bigint out of range [22003])"},
      {F(-1.9), "Ok(Int(-1))"},
      {D("2.9"), "Ok(Int(2))"},
      {B(true), "Ok(Int(1))"},
      {D("1e20"), "Err(type mismatch: cannot cast Decimal(DecimalValue { inner: 100000000000000000000 }) to integer [42804])"},
      {L({}), "Err(type mismatch: expected integer, got List([]) [42804])"},
  };
  for (const auto& [v, expected] : cases) {
    auto r = to_i64(v);
    EXPECT_EQ(r ? outcome(SQLResult<Value>(I(*r))) : outcome(SQLResult<Value>(std::unexpected(r.error()))), expected);
  }
}

TEST(CoerceI64, LenientReading) {
  EXPECT_EQ(coerce_i64(S(" 42")), std::nullopt);
  EXPECT_EQ(coerce_i64(S("42")), 42);
  EXPECT_EQ(coerce_i64(F(std::nan(""))), std::nullopt);
  EXPECT_EQ(coerce_i64(F(-2.7)), -2);
  EXPECT_EQ(coerce_i64(L({})), std::nullopt);
}

TEST(ToDecimal, Table) {
  const std::pair<Value, std::string> cases[] = {
      {F(0.1), "Ok(Decimal(DecimalValue { inner: 0.1 }))"},
      {F(std::numeric_limits<double>::infinity()), "Err(type mismatch: cannot cast Float(inf) to numeric [42804])"},
      {S("1e3"), "Ok(Decimal(DecimalValue { inner: 1000 }))"},
      {S(""), "Err(type mismatch: cannot parse \"\" as numeric [42804])"},
      {I(-7), "Ok(Decimal(DecimalValue { inner: -7 }))"},
  };
  for (const auto& [v, expected] : cases) {
    auto r = to_decimal(v);
    EXPECT_EQ(r ? outcome(SQLResult<Value>(Value::decimal(*r))) : outcome(SQLResult<Value>(std::unexpected(r.error()))),
              expected);
  }
}

TEST(ValueToString, Table) {
  const std::pair<Value, std::string> cases[] = {
      {N(), ""},
      {F(2.0), "2"},
      {F(0.1 + 0.2), "0.30000000000000004"},
      {F(1e21), "1000000000000000000000"},
      {F(1e-7), "0.0000001"},
      {F(-0.0), "-0"},
      {F(-1.5), "-1.5"},
      {F(std::numeric_limits<double>::infinity()), "inf"},
      {Value::bytes({0x01, 0xAB}), "\\x01ab"},
      {D("1.50"), "1.50"},
      {B(false), "false"},
      {L({I(1), S("a"), N()}), "[1,\"a\",null]"},
      {Value::map({{"b", I(2)}, {"a", L({})}}), "{\"a\":[],\"b\":2}"},
      {L({S("{\"y\":1,\"x\":2}")}), "[{\"x\":2,\"y\":1}]"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(value_to_string(v), expected);
}

TEST(VectorConversions, Table) {
  auto vec = value_to_vector(L({I(1), F(2.5), D("3")}));
  ASSERT_TRUE(vec);
  EXPECT_EQ(*vec, (std::vector<float>{1.0f, 2.5f, 3.0f}));
  EXPECT_EQ(value_to_vector(L({I(1), N()})).error().to_string(), "type mismatch: vector element must be numeric, got Null");
  EXPECT_EQ(value_to_vector(L({F(1e39)})).error().to_string(),
            "type mismatch: vector element must be finite and fit f32, got Float(1e39)");
  EXPECT_TRUE(value_to_vector(L({}))->empty());
  EXPECT_EQ(value_to_vector(S("x")).error().to_string(),
            "type mismatch: expected vector (numeric list), got Str(\"x\")");
  auto tensor = value_to_tensor(L({L({I(1), I(2)}), L({I(3)})}));
  ASSERT_TRUE(tensor);
  ASSERT_EQ(tensor->size(), 2u);
  EXPECT_EQ((*tensor)[1].size(), 1u);
}

TEST(Numbers, RoundingGcdAndSizes) {
  EXPECT_EQ(*float_to_i64_rounded(2.5, "integer"), 3);
  EXPECT_EQ(*float_to_i64_rounded(-0.5, "integer"), -1);
  EXPECT_EQ(float_to_i64_rounded(9.3e18, "smallint").error().to_string(), "smallint out of range");
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(*gcd_i64(-4, 6), 2);
  EXPECT_EQ(*gcd_i64(0, 0), 0);
  EXPECT_EQ(*gcd_i64(kMin, 6), 2);
  EXPECT_EQ(gcd_i64(kMin, 0).error().to_string(), "bigint out of range");
  EXPECT_EQ(nonnegative_usize(-1, "repeat count").error().to_string(),
            "repeat count exceeds the platform addressable range");
  const auto too_big = checked_result_size(kMaxResultBytes + 1, 1, "repeat");
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().to_string(), "repeat result exceeds available memory");
  EXPECT_EQ(too_big.error().sqlstate(), "53200");
  EXPECT_FALSE(checked_result_size(std::size_t{1} << 62, 8, "lpad/rpad"));
  EXPECT_EQ(*checked_result_size(1000, 4, "array_fill"), 4000u);
}

TEST(ArgumentShapes, Float1AndString1) {
  const Value two[] = {I(1), I(2)};
  EXPECT_EQ(float1(two, "sqrt", [](double x) { return x; }).error().to_string(), "type mismatch: sqrt takes 1 arg");
  const Value null[] = {N()};
  EXPECT_TRUE(float1(null, "sqrt", [](double x) { return x; })->is_null());
  const Value texts[] = {S("ab"), S("cd")};
  EXPECT_EQ(string1(texts, [](std::string s) { return s + "!"; })->as_str(), "ab!");
  EXPECT_EQ(string1(std::span<const Value>{}, [](std::string s) { return s; }).error().to_string(),
            "type mismatch: string fn needs 1 arg");
}

TEST(TrimWhitespace, UnicodeSpacesAtBothEnds) {
  EXPECT_EQ(trim_whitespace("\u3000 a b\u00a0\n"), "a b");
  EXPECT_EQ(trim_whitespace("   "), "");
}

}  // namespace
}  // namespace zoq_sql::expr::conversion
