#include "zoq-sql/expr/casting.h"

#include <gtest/gtest.h>

#include "expr_values.h"

namespace zoq_sql::expr::casting {
namespace {

using namespace zoq_sql::expr::testing;

struct CastCase {
  Value value;
  std::string_view type;
  std::string expected;
};

TEST(CastValue, Table) {
  const CastCase cases[] = {
      {N(), "no_such_type", ok(N())},
      {S("12"), "integer", ok(I(12))},
      {S(" 12 "), "int4", ok(I(12))},
      {S("12.5"), "integer", err("invalid input syntax for type integer: \"12.5\"", "22P02")},
      {I(40000), "smallint", err("smallint out of range", "22003")},
      {F(2.5), "integer", ok(I(2))},
      {F(3.5), "integer", ok(I(4))},
      {F(-2.5), "integer", ok(I(-2))},
      {D("2.5"), "integer", ok(I(3))},
      {B(true), "int8", ok(I(1))},
      {Date(0), "bigint", err("type mismatch: cannot cast Temporal(Date { days: 0 }) to bigint", "42804")},
      {S("abc"), "numeric", err("type mismatch: cannot parse \"abc\" as numeric", "42804")},
      {D("123.456"), "numeric(5,2)", ok(D("123.46"))},
      {D("999.999"), "numeric(5,2)",
       err("numeric field overflow: A field with precision 5, scale 2 cannot hold value 999.999", "22003")},
      {D("-12.3"), "numeric(3,1)", ok(D("-12.3"))},
      {I(1), "numeric(10, x)", ok(D("1"))},
      {I(1), "numeric(x)", err("type mismatch: bad numeric precision", "42804")},
      {I(0), "numeric(0)", err("numeric field overflow: A field with precision 0, scale 0 cannot hold value 0", "22003")},
      {S("hello"), "varchar(3)", ok(S("hel"))},
      {S("hi"), "char(5)", ok(S("hi"))},
      {S("héllo"), "character varying(2)", ok(S("hé"))},
      {S("hello"), "varchar(-1)", err("type mismatch: bad length modifier -1", "42804")},
      {I(12345), "text", ok(S("12345"))},
      {S("yes"), "boolean", ok(B(true))},
      {S(" TRUE "), "bool", ok(B(true))},
      {S("t"), "bool", ok(B(true))},
      {S("on"), "bool", ok(B(true))},
      {S("1"), "bool", ok(B(true))},
      {S("of"), "bool", ok(B(false))},
      {S("f"), "bool", ok(B(false))},
      {S("no"), "bool", ok(B(false))},
      {S("fal"), "bool", ok(B(false))},
      {S("fals"), "bool", ok(B(false))},
      {S("0"), "bool", ok(B(false))},
      {S("o"), "bool", err("invalid input syntax for type boolean: \"o\"", "22P02")},
      {S("tx"), "bool", err("invalid input syntax for type boolean: \"tx\"", "22P02")},
      {S("truex"), "bool", err("invalid input syntax for type boolean: \"truex\"", "22P02")},
      {S(""), "bool", err("invalid input syntax for type boolean: \"\"", "22P02")},
      {F(std::nan("")), "boolean", ok(B(true))},
      {L({}), "boolean", err("type mismatch: cannot cast List([]) to boolean", "42804")},
      {S("\\xDEadbeef"), "bytea", ok(Value::bytes({0xDE, 0xAD, 0xBE, 0xEF}))},
      {S("\\xZZ"), "bytea", err("type mismatch: invalid hex in bytea", "42804")},
      {S("abc"), "bytea", ok(Value::bytes({'a', 'b', 'c'}))},
      {S("\\x123"), "bytea", ok(Value::bytes({0x12}))},
      {I(12), "bytea", ok(Value::bytes({'1', '2'}))},
      {S("2024-01-15"), "date", ok(Date(19737))},
      {Value::temporal(TemporalValue::timestamp(5)), "date", ok(Value::temporal(TemporalValue::timestamp(5)))},
      {S("tomorrow"), "date", err("type mismatch: cannot cast Str(\"tomorrow\") to date", "42804")},
      {S("{\"b\":[1,2]}"), "jsonb", ok(Value::map({{"b", L({I(1), I(2)})}}))},
      {I(5), "json", ok(I(5))},
      {S("abc"), "varchar2", err("unsupported SQL feature: CAST AS varchar2", "0A000")},
      {I(1), "INTEGER", err("unsupported SQL feature: CAST AS INTEGER", "0A000")},
      {S("12:30:00"), "time(3)", ok(Value::temporal(TemporalValue::time(45000000000)))},
      {S("{1,2,3}"), "integer[]", ok(L({I(1), I(2), I(3)}))},
      {S(" { 1 , NULL, null ,\"NULL\"} "), "text[]", ok(L({S("1"), N(), N(), S("NULL")}))},
      {S("{}"), "integer[]", ok(L({}))},
      {I(5), "integer[]", err("type mismatch: CAST AS integer[]: expected array, got Int(5)", "42804")},
      {S("{{1,2},{3,4}}"), "integer[][]", ok(L({L({I(1), I(2)}), L({I(3), I(4)})}))},
      {S("{{1,2},{3,4}}"), "integer[]",
       err("type mismatch: cannot cast List([Str(\"1\"), Str(\"2\")]) to integer", "42804")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(cast_value(c.value, c.type)), c.expected)
        << zoq_core::types::value::to_debug_string(c.value) << " AS " << c.type;
  }
}

TEST(CastValue, JsonParseErrorsPassThrough) {
  auto r = cast_value(S("abc"), "json");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().to_string().starts_with("type mismatch: invalid JSON: ")) << r.error().to_string();
}

TEST(ArrayLiteral, FaultsAndElements) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"{1,2", "array is missing a closing `}`"},
      {"{1,,2}", "array contains a missing element"},
      {"{1,}", "array contains a missing element"},
      {"{", "array contains a missing element"},
      {"{\"a\" \"b\"}", "array elements must be separated by commas"},
      {"{a\"b}", "array contains an unescaped special character"},
      {"{\"abc", "array contains an unterminated quoted element"},
      {"{\"ab\\", "quoted element ends with an escape"},
      {"{ab\\", "array element ends with an escape"},
      {"{1}x", "unexpected content after closing brace"},
      {"1,2", "array value must start with `{`"},
      {"{{1},2}", "cannot mix nested arrays and scalar elements"},
      {"{1,{2}}", "cannot mix nested arrays and scalar elements"},
      {"{{1,2},{3}}", "multidimensional arrays must have matching dimensions"},
  };
  for (const auto& [literal, reason] : cases) {
    auto r = parse_pg_array_literal(literal);
    ASSERT_FALSE(r) << literal;
    EXPECT_EQ(r.error().to_string(), fmt::format("malformed array literal: \"{}\" ({})", literal, reason));
    EXPECT_EQ(r.error().sqlstate(), "22P02");
  }
  const std::pair<std::string_view, Value> parsed[] = {
      {"{1 2}", L({S("1 2")})},
      {"{a\\,b}", L({S("a,b")})},
      {"{\"a\\\"b\"}", L({S("a\"b")})},
      {"{ a b }", L({S("a b")})},
      {"{{},{}}", L({L({}), L({})})},
      {"{\"\"}", L({S("")})},
  };
  for (const auto& [literal, expected] : parsed) {
    auto r = parse_pg_array_literal(literal);
    ASSERT_TRUE(r) << literal << ": " << r.error().to_string();
    EXPECT_EQ(ok(Value::list(*r)), ok(expected)) << literal;
  }
}

TEST(ArrayLiteral, DeepNestingIsRefusedNotFollowed) {
  const std::string deep = std::string(200000, '{') + std::string(200000, '}');
  auto r = parse_pg_array_literal(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().sqlstate(), "22P02");
  EXPECT_TRUE(r.error().to_string().ends_with("(array nesting exceeds the maximum of 100 levels)"));

  const std::string at_limit = std::string(kMaxArrayLiteralDepth, '{') + "1" + std::string(kMaxArrayLiteralDepth, '}');
  auto parsed = parse_pg_array_literal(at_limit);
  ASSERT_TRUE(parsed);
  auto shape = array_dimensions(*parsed);
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->size(), kMaxArrayLiteralDepth);
}

TEST(ArrayShape, FaultsFollowElementOrder) {
  // The second element's own mixing is found before its length differs from the first's.
  const Value mixed_inner[] = {L({I(1)}), L({I(2), L({I(3)})})};
  EXPECT_EQ(array_shape(mixed_inner).error(), ShapeFault::MixedNesting);
  const Value ragged[] = {L({L({I(1)}), L({I(2)})}), L({L({I(3)}), L({I(4), I(5)})})};
  EXPECT_EQ(array_shape(ragged).error(), ShapeFault::MismatchedDimensions);
  const Value cube[] = {L({L({I(1)}), L({I(2)})}), L({L({I(3)}), L({I(4)})})};
  EXPECT_EQ(*array_shape(cube), (std::vector<std::size_t>{2, 2, 1}));
  EXPECT_EQ(*array_shape({}), (std::vector<std::size_t>{0}));
  EXPECT_EQ(array_dimensions(mixed_inner).error().to_string(),
            "type mismatch: cannot mix nested arrays and scalar elements");

  // A list nested far deeper than any literal may be is measured without recursion.
  Value deep = I(1);
  for (int i = 0; i < 100000; ++i) {
    Value::List wrapper;
    wrapper.push_back(std::move(deep));
    deep = Value::list(std::move(wrapper));
  }
  const Value one[] = {deep};
  EXPECT_EQ(array_shape(one)->size(), 100001u);
}

}  // namespace
}  // namespace zoq_sql::expr::casting
