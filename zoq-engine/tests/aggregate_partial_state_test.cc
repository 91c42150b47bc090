#include <gtest/gtest.h>

#include "aggregate_test_support.h"
#include "zoq-engine/sql/aggregates/finalize.h"
#include "zoq-engine/sql/aggregates/partial_state.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using accumulator::AggregateAccumulator;
using namespace partial_state;

AggregateAccumulator observed(std::string_view name, std::vector<Value> values) {
  auto acc = AggregateAccumulator::with_budget(1 << 16);
  acc.state_plan = accumulator::builtin_plan(name);
  for (const auto& v : values) EXPECT_TRUE(acc.observe(v));
  return acc;
}

std::string finished(std::string_view name, const AggregateAccumulator& acc) {
  auto v = finalize::aggregate_value_with_args(name, acc, {});
  return v ? debug(*v) : v.error().to_string();
}

TEST(AggregatePartialState, EncodingLayout) {
  auto encoded = encode_accumulator(observed("sum", {Value::integer(5)}));
  const auto& f = encoded.as_list();
  ASSERT_EQ(f.size(), 13u);
  EXPECT_EQ(debug(f[0]), "Bytes([0, 0, 0, 0, 0, 0, 0, 1])");
  EXPECT_EQ(f[2].as_bytes(), Value::Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
  EXPECT_EQ(debug(f[3]), "Null");
  EXPECT_EQ(debug(f[4]), "Int(0)");
  EXPECT_EQ(debug(f[12]), "Bool(false)");
  // Sums of no floats travel as Null; a float sum keeps its exact form through the round trip.
  EXPECT_EQ(debug(f[1]), "Null");
  EXPECT_EQ(debug(f[10]), "Null");
  auto floats = encode_accumulator(observed("sum", {Value::floating(0.1), Value::floating(1e300)}));
  EXPECT_EQ(floats.as_list()[1].kind(), zoq_core::types::value::ValueKind::Bytes);
  auto back = decode_accumulator(floats, call("sum", {col("x")}), 1 << 16);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(finished("sum", *back), finished("sum", observed("sum", {Value::floating(0.1), Value::floating(1e300)})));
  auto minus_one = encode_accumulator(observed("sum", {Value::integer(-1)}));
  EXPECT_EQ(minus_one.as_list()[2].as_bytes(), Value::Bytes(16, 0xff));
  EXPECT_EQ(partial_schema(2), (std::vector<std::string>{"__zoq_partial_group_0", "__zoq_partial_group_1",
                                                         "__zoq_partial_aggregate_state"}));
  EXPECT_EQ(partial_schema(0), (std::vector<std::string>{"__zoq_partial_aggregate_state"}));
}

TEST(AggregatePartialState, RoundTripKeepsTheResult) {
  const auto sum = call("sum", {col("x")});
  for (auto name : {"sum", "avg", "min", "max", "count", "var_samp", "bool_or"}) {
    std::vector<Value> values = std::string_view(name) == "bool_or"
                                    ? std::vector<Value>{Value::boolean(false), Value::boolean(true)}
                                    : std::vector<Value>{Value::integer(3), Value::decimal(dec("2.5")), Value::integer(-7)};
    auto acc = observed(name, values);
    auto expected = finished(name, acc);
    auto back = decode_accumulator(encode_accumulator(std::move(acc)), call(name, {col("x")}), 1 << 16);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(finished(name, *back), expected) << name;
  }
}

TEST(AggregatePartialState, DecodingErrors) {
  auto good = encode_accumulator(observed("sum", {Value::integer(1)}));
  auto short_list = good;
  short_list.as_list().pop_back();
  auto narrow = good;
  narrow.as_list()[0] = Value::bytes({1});
  auto bad_kind = good;
  bad_kind.as_list()[4] = Value::integer(7);
  struct Case {
    Value state;
    ScalarExpr call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {short_list, call("sum", {col("x")}), "internal error: partial aggregate accumulator has 12 fields, expected 13"},
      {narrow, call("sum", {col("x")}), "internal error: invalid partial count width"},
      {bad_kind, call("sum", {col("x")}), "internal error: invalid partial numeric kind"},
      {Value::integer(1), call("sum", {col("x")}), "internal error: partial aggregate accumulator is not a list"},
      {good, col("x"), "internal error: partial aggregate target is not a function"},
  };
  for (const auto& c : cases) {
    auto r = decode_accumulator(c.state, c.call, 16);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  Row missing;
  auto r = decode_partial_group(missing, {}, 16, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "internal error: partial aggregate group key 0 is missing");
}

TEST(AggregatePartialState, MergeEqualsOneAccumulatorOverBothInputs) {
  struct Case {
    const char* name;
    std::vector<Value> a, b;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"sum", {Value::integer(1), Value::integer(2)}, {Value::floating(0.5)}, "Float(3.5)"},
      {"sum", {Value::integer(3)}, {Value::decimal(dec("2.5"))}, "Decimal(DecimalValue { inner: 5.5 })"},
      {"sum", {Value::decimal(dec("1.25"))}, {Value::floating(1.0)}, "Float(2.25)"},
      {"var_pop", {Value::integer(1), Value::integer(2)}, {Value::integer(3), Value::integer(4)},
       "Decimal(DecimalValue { inner: 1.2500000000000000 })"},
      {"min", {Value::floating(2.5)}, {Value::integer(3)}, "Float(2.5)"},
      {"max", {Value::integer(2)}, {Value::floating(std::nan(""))}, "Float(NaN)"},
      {"bool_or", {}, {Value::boolean(false)}, "Bool(false)"},
      {"count", {Value::integer(1)}, {Value::integer(1), Value::integer(1)}, "Int(3)"},
  };
  for (const auto& c : cases) {
    auto t = observed(c.name, c.a);
    ASSERT_TRUE(merge_accumulators(t, observed(c.name, c.b))) << c.name;
    EXPECT_EQ(finished(c.name, t), c.expected) << c.name;
  }
  auto t = observed("min", {Value::integer(3)});
  auto st = merge_accumulators(t, observed("min", {Value::str("a")}));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().to_string(), "type mismatch: MIN/MAX cannot compare Str(\"a\") with Int(3)");
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
