#include <gtest/gtest.h>

#include <cmath>

#include "aggregate_test_support.h"
#include "zoq-engine/sql/aggregates/finalize.h"
#include "zoq-engine/sql/aggregates/rewrite.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using accumulator::AggregateAccumulator;

// Observes the inputs as the call would (through observe_aggregate, with each input as column
// x and y), then finalises. Runs with a generous budget and with one byte, so every buffered
// value also goes through a spill run.
struct Outcome {
  std::optional<std::string> value;
  std::optional<std::string> error;
};

Outcome finish(const ScalarExpr& callexpr, const std::vector<Row>& rows, std::uint64_t budget) {
  NoHostAggregates engine;
  const ScalarExpr* calls[] = {&callexpr};
  auto accs = rewrite::new_aggregate_accumulators_with_budget(engine, calls, budget);
  EXPECT_TRUE(accs);
  for (const auto& r : rows) {
    zoq_execution::scalar::ScalarEvalContext ctx;
    ctx.row = &r;
    auto st = rewrite::observe_target((*accs)[0], callexpr, ctx);
    if (!st) return {std::nullopt, st.error().to_string()};
  }
  const auto& f = std::get<E::Func>(callexpr.node);
  auto v = finalize::aggregate_value_with_args(f.name, (*accs)[0], f.args);
  if (!v) return {std::nullopt, v.error().to_string()};
  return {debug(*v), std::nullopt};
}

std::vector<Row> xs(std::vector<Value> values) {
  std::vector<Row> out;
  for (auto& v : values) out.push_back(row({{"x", std::move(v)}}));
  return out;
}

TEST(AggregateFinalize, BuiltinResults) {
  using zoq_sql::ast::expressions::BinaryOp;
  const auto I = [](std::int64_t v) { return Value::integer(v); };
  const auto F = [](double v) { return Value::floating(v); };
  const auto S = [](std::string v) { return Value::str(std::move(v)); };
  const auto N = Value::null();
  struct Case {
    const char* what;
    ScalarExpr expr;
    std::vector<Row> rows;
    std::string expected;  // debug text of the value, or the error's display text
  };
  std::vector<Case> cases = {
      {"count of nothing", call("count", {E::Star{}}), {}, "Int(0)"},
      {"sum of nothing", call("sum", {col("x")}), {}, "Null"},
      {"sum at the edge", call("sum", {col("x")}), xs({I(INT64_MAX), I(1), I(-1)}), "Int(9223372036854775807)"},
      {"sum overflow", call("SUM", {col("x")}), xs({I(INT64_MAX), I(1)}),
       "type mismatch: integer aggregate result exceeds BIGINT"},
      {"avg ints", call("avg", {col("x")}), xs({I(1), I(2)}), "Float(1.5)"},
      {"avg decimals", call("avg", {col("x")}), xs({Value::decimal(dec("1.0")), Value::decimal(dec("2.0"))}),
       "Decimal(DecimalValue { inner: 1.5 })"},
      {"avg mixed", call("avg", {col("x")}), xs({I(1), F(2.0)}), "Float(1.5)"},
      {"variance ints", call("variance", {col("x")}), xs({I(1), I(2), I(3), I(4)}),
       "Decimal(DecimalValue { inner: 1.6666666666666667 })"},
      {"var_pop ints", call("var_pop", {col("x")}), xs({I(1), I(2), I(3), I(4)}),
       "Decimal(DecimalValue { inner: 1.2500000000000000 })"},
      {"var_pop floats", call("var_pop", {col("x")}), xs({F(1), F(2), F(3), F(4)}), "Float(1.25)"},
      {"variance of one", call("variance", {col("x")}), xs({I(7)}), "Null"},
      {"bool_and", call("bool_and", {col("x")}), xs({Value::boolean(true), N, Value::boolean(false)}), "Bool(false)"},
      {"bool_or of nulls", call("bool_or", {col("x")}), xs({N}), "Null"},
      {"array_agg keeps nulls", call("array_agg", {col("x")}), xs({I(1), N, I(2)}), "List([Int(1), Null, Int(2)])"},
      {"array_agg ordered puts nulls last", call("array_agg", {col("x")}, false, {order(col("x"), false)}),
       xs({N, I(2), I(1)}), "List([Int(1), Int(2), Null])"},
      {"array_agg ordered desc puts nulls first", call("array_agg", {col("x")}, false, {order(col("x"), true)}),
       xs({I(1), N, I(2)}), "List([Null, Int(2), Int(1)])"},
      {"json_agg keeps nulls", call("json_agg", {col("x")}), xs({I(1), N, I(1)}), "List([Int(1), Null, Int(1)])"},
      {"json_agg distinct", call("json_agg", {col("x")}, true), xs({I(1), N, I(1)}), "List([Int(1), Null])"},
      {"array_agg ordered desc", call("array_agg", {col("x")}, false, {order(col("x"), true)}), xs({I(2), I(3), I(1)}),
       "List([Int(3), Int(2), Int(1)])"},
      {"string_agg literal separator", call("string_agg", {col("x"), lit_str(", ")}), xs({S("a"), N, S("b")}),
       "Str(\"a, b\")"},
      {"string_agg of bytes", call("string_agg", {col("x"), lit_str(",")}), xs({Value::bytes({1})}),
       "type mismatch: string_agg requires a text-coercible value, got Bytes([1])"},
      {"mode tie goes later", call("mode", {}, false, {order(col("x"))}), xs({I(1), I(1), I(2), I(2)}), "Int(2)"},
      {"mode", call("mode", {}, false, {order(col("x"))}), xs({I(2), I(1), I(1)}), "Int(1)"},
      {"mode of nothing", call("mode", {}, false, {order(col("x"))}), {}, "Null"},
      {"percentile_cont", call("percentile_cont", {lit(F(0.5))}, false, {order(col("x"))}), xs({I(4), I(1), I(3), I(2)}),
       "Float(2.5)"},
      {"percentile_cont of one", call("percentile_cont", {lit(F(0.5))}, false, {order(col("x"))}), xs({I(7)}),
       "Float(7.0)"},
      {"percentile_disc even", call("percentile_disc", {lit(F(0.5))}, false, {order(col("x"))}),
       xs({I(4), I(1), I(3), I(2)}), "Int(2)"},
      {"percentile_disc odd", call("percentile_disc", {lit(F(0.5))}, false, {order(col("x"))}),
       xs({I(5), I(4), I(1), I(3), I(2)}), "Int(3)"},
      {"percentile_disc zero", call("percentile_disc", {lit(I(0))}, false, {order(col("x"))}), xs({I(5), I(4)}),
       "Int(4)"},
      {"percentile fraction range", call("percentile_cont", {lit(F(1.5))}, false, {order(col("x"))}), xs({I(1)}),
       "type mismatch: percentile fraction must be between 0 and 1, got 1.5"},
      {"percentile without fraction", call("percentile_cont", {}, false, {order(col("x"))}), xs({I(1)}),
       "invalid argument count for `percentile`: expected fraction argument, got 0"},
      {"json_object_agg", call("json_object_agg", {col("k"), col("x")}),
       {row({{"k", S("a")}, {"x", I(1)}}), row({{"k", S("a")}, {"x", I(2)}}), row({{"k", I(1)}, {"x", I(3)}}),
        row({{"k", S("1")}, {"x", I(4)}}), row({{"k", N}, {"x", I(5)}})},
       "Map({\"1\": Int(4), \"a\": Int(2)})"},
      {"json_object_agg arity", call("json_object_agg", {col("k")}), xs({I(1)}),
       "type mismatch: json_object_agg requires 2 arguments"},
      {"json_agg arity", call("json_agg", {col("x"), col("x")}), xs({I(1)}),
       "type mismatch: json_agg requires 1 argument"},
      {"sum without argument", call("sum"), xs({I(1)}), "internal error: aggregate missing arg"},
      {"filtered", with_filter(call("count", {col("x")}), bin(BinaryOp::Greater, col("x"), lit_int(1))),
       xs({I(1), I(2), I(3), N}), "Int(2)"},
      {"unknown", call("Frobnicate", {col("x")}), xs({I(1)}), "unknown function: aggregate `Frobnicate`"},
  };
  for (const auto& c : cases) {
    for (std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{1}}) {
      auto out = finish(c.expr, c.rows, budget);
      EXPECT_EQ(out.value ? *out.value : *out.error, c.expected) << c.what << " at budget " << budget;
    }
  }
}

TEST(AggregateFinalize, StringAggUsesEachRowsSeparator) {
  std::vector<Row> rows = {row({{"x", Value::str("a")}, {"sep", Value::str("-")}}),
                           row({{"x", Value::str("b")}, {"sep", Value::str("+")}}),
                           row({{"x", Value::null()}, {"sep", Value::str("!")}}),
                           row({{"x", Value::str("c")}, {"sep", Value::str("/")}})};
  for (std::uint64_t budget : {std::uint64_t{1} << 20, std::uint64_t{1}}) {
    auto out = finish(call("string_agg", {col("x"), col("sep")}), rows, budget);
    EXPECT_EQ(out.value.value_or(*out.error), "Str(\"a+b/c\")");
  }
}

TEST(AggregateFinalize, FinalisingTwiceGivesTheSameValue) {
  auto acc = AggregateAccumulator::with_budget(1);
  acc.state_plan = accumulator::builtin_plan("array_agg");
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(acc.observe(Value::integer(i % 5)));
  auto a = finalize::aggregate_value_with_args("array_agg", acc, {});
  auto b = finalize::aggregate_value_with_args("array_agg", acc, {});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(debug(*a), debug(*b));
  EXPECT_EQ(a->as_list().size(), 40u);
}

TEST(AggregateFinalize, ProjectionLabels) {
  EXPECT_EQ(finalize::projection_label_at(item(col("a"))), "a");
  EXPECT_EQ(finalize::projection_label_at(item(zoq_execution::scalar::qualified_column("t", "b"))), "b");
  EXPECT_EQ(finalize::projection_label_at(item(call("count", {E::Star{}}))), "count");
  EXPECT_EQ(finalize::projection_label_at(item(lit_int(1))), "?column?");
  EXPECT_EQ(finalize::projection_label_at(item(lit_int(1), "one")), "one");
  EXPECT_EQ(finalize::projection_label_at(item(E::Star{})), "*");
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
