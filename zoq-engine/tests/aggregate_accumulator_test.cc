#include <gtest/gtest.h>

#include <cmath>

#include "aggregate_test_support.h"
#include "zoq-engine/sql/aggregates/accumulator.h"
#include "zoq-engine/sql/aggregates/finalize.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using accumulator::AggregateAccumulator;
using accumulator::AggregateStatePlan;
using accumulator::builtin_plan;

AggregateAccumulator fresh(std::string_view name, std::uint64_t budget = 1 << 20) {
  auto acc = AggregateAccumulator::with_budget(budget);
  acc.state_plan = builtin_plan(name);
  return acc;
}

TEST(AggregateAccumulator, PlansFollowNamesIgnoringAsciiCase) {
  EXPECT_EQ(builtin_plan("COUNT"), AggregateStatePlan::Count);
  EXPECT_EQ(builtin_plan("Avg"), AggregateStatePlan::Sum);
  EXPECT_EQ(builtin_plan("percentile_DISC"), AggregateStatePlan::Values);
  EXPECT_EQ(builtin_plan("var_samp"), AggregateStatePlan::Statistics);
  EXPECT_EQ(builtin_plan("my_agg"), AggregateStatePlan::General);
}

TEST(AggregateAccumulator, SumKeepsExactPartsAndTheFloatView) {
  struct Case {
    const char* name;
    std::vector<Value> inputs;
    std::uint8_t kind;
    std::string integer_sum;
    std::optional<std::string> decimal_sum;
    double float_sum;
  };
  const std::vector<Case> cases = {
      {"integers", {Value::integer(1), Value::integer(2), Value::integer(3)}, 0, "6", std::nullopt, 0.0},
      {"float switch", {Value::integer(1), Value::floating(0.5), Value::integer(2)}, 2, "3", std::nullopt, 3.5},
      {"decimal", {Value::integer(1), Value::decimal(dec("2.50"))}, 1, "1", "3.50", 3.5},
      {"decimal then float", {Value::integer(1), Value::decimal(dec("2.50")), Value::floating(1.0)}, 3, "1", "3.50", 4.5},
      {"beyond 64 bits",
       {Value::integer(INT64_MAX), Value::integer(INT64_MAX)},
       0,
       "18446744073709551614",
       std::nullopt,
       0.0},
      {"null ignored", {Value::null(), Value::integer(4)}, 0, "4", std::nullopt, 0.0},
  };
  for (const auto& c : cases) {
    auto acc = fresh("sum");
    for (const auto& v : c.inputs) ASSERT_TRUE(acc.observe(v)) << c.name;
    EXPECT_EQ(acc.numeric_kind, c.kind) << c.name;
    EXPECT_EQ(accumulator::int128_text(acc.integer_sum), c.integer_sum) << c.name;
    EXPECT_EQ(acc.decimal_sum ? std::optional(acc.decimal_sum->to_sql_string()) : std::nullopt, c.decimal_sum) << c.name;
    if (c.kind & accumulator::kFloatBit) {
      EXPECT_DOUBLE_EQ(acc.float_sum(), c.float_sum) << c.name;
    }
  }
}

TEST(AggregateAccumulator, RejectsWhatItCannotFold) {
  struct Case {
    const char* name;
    std::vector<Value> inputs;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"sum", {Value::str("x")}, "type mismatch: SUM/AVG requires a numeric value, got Str(\"x\")"},
      {"bool_and", {Value::integer(1)}, "type mismatch: BOOL_AND requires a boolean value, got Int(1)"},
      {"bool_or", {Value::str("t")}, "type mismatch: BOOL_OR requires a boolean value, got Str(\"t\")"},
      {"stddev", {Value::str("t")}, "type mismatch: expected number, got Str(\"t\")"},
      // MIN and MAX refuse values they cannot order instead of keeping the first one.
      {"min", {Value::integer(5), Value::str("a")}, "type mismatch: MIN/MAX cannot compare Str(\"a\") with Int(5)"},
      {"max", {Value::integer(5), Value::str("a")}, "type mismatch: MIN/MAX cannot compare Int(5) with Str(\"a\")"},
      {"max", {Value::boolean(true)}, "type mismatch: MIN/MAX cannot compare Bool(true) with Bool(true)"},
  };
  for (const auto& c : cases) {
    auto acc = fresh(c.name);
    SQLResult<void> st;
    for (const auto& v : c.inputs) {
      st = acc.observe(v);
      if (!st) break;
    }
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error().to_string(), c.message) << c.name;
  }
}

TEST(AggregateAccumulator, ExtremesOrderNumbersExactlyWithNanHighest) {
  struct Case {
    std::vector<Value> inputs;
    std::string min, max;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {{Value::integer(1), Value::floating(1.0)}, "Int(1)", "Int(1)"},
      {{Value::integer(3), Value::decimal(dec("2.5")), Value::floating(2.75)}, "Decimal(DecimalValue { inner: 2.5 })",
       "Int(3)"},
      {{Value::floating(1.0), Value::floating(nan), Value::floating(-2.0)}, "Float(-2.0)", "Float(NaN)"},
      {{Value::str("b"), Value::str("ab")}, "Str(\"ab\")", "Str(\"b\")"},
  };
  for (const auto& c : cases) {
    auto lo = fresh("min"), hi = fresh("max");
    for (const auto& v : c.inputs) {
      ASSERT_TRUE(lo.observe(v));
      ASSERT_TRUE(hi.observe(v));
    }
    EXPECT_EQ(debug(*lo.min), c.min);
    EXPECT_EQ(debug(*hi.max), c.max);
  }
}

TEST(AggregateAccumulator, VarianceMatchesTheTwoPassFormula) {
  auto acc = fresh("var_samp");
  std::vector<double> xs;
  for (int i = 0; i < 1000; ++i) xs.push_back(1e9 + (i % 7) * 0.25);
  double mean = 0;
  for (double x : xs) mean += x;
  mean /= static_cast<double>(xs.size());
  double m2 = 0;
  for (double x : xs) m2 += (x - mean) * (x - mean);
  for (double x : xs) ASSERT_TRUE(acc.observe(Value::floating(x)));
  EXPECT_EQ(acc.statistics_count, xs.size());
  // A plain sum-of-squares formula loses every digit here; the exact sums keep them.
  EXPECT_NEAR(acc.statistics_m2(), m2, m2 * 1e-6);
  EXPECT_TRUE(acc.statistics_float_flag);
}

TEST(AggregateAccumulator, BuffersGetHalfTheBudget) {
  for (auto [budget, each] : std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}, {3, 1}, {10, 5}, {1000000, 500000}}) {
    auto acc = AggregateAccumulator::with_budget(budget);
    EXPECT_EQ(acc.value_buffer.budget_bytes(), each);
    EXPECT_EQ(acc.distinct.budget_bytes(), each);
  }
}

TEST(AggregateAccumulator, ProjectedIntegersMatchValueObservation) {
  for (auto name : {"count", "sum", "avg", "max"}) {
    auto a = fresh(name), b = fresh(name);
    for (std::int64_t v : std::vector<std::int64_t>{5, -3, INT64_MAX, 7}) {
      ASSERT_TRUE(a.observe_projected_integer(v));
      ASSERT_TRUE(b.observe(Value::integer(v)));
    }
    auto va = finalize::aggregate_value_with_args(name, a, {});
    auto vb = finalize::aggregate_value_with_args(name, b, {});
    ASSERT_EQ(va.has_value(), vb.has_value()) << name;
    if (va) {
      EXPECT_EQ(debug(*va), debug(*vb)) << name;
    }
  }
}

// A host aggregate that records the order of its inputs.
class ConcatState final : public SQLAggregateState {
 public:
  SQLResult<void> observe(std::vector<Value> args) override {
    text_ += args.at(0).as_str();
    return {};
  }
  SQLResult<Value> finish() override { return Value::str(text_); }

 private:
  std::string text_;
};
class ConcatFunction final : public SQLAggregateFunction {
 public:
  std::unique_ptr<SQLAggregateState> create_state() const override { return std::make_unique<ConcatState>(); }
};

TEST(AggregateAccumulator, HostAggregateReplaysOrderedInputIntoAFreshState) {
  for (std::uint64_t budget : {1ull, 1ull << 20}) {
    auto acc = AggregateAccumulator::registered_with_budget(std::make_shared<ConcatFunction>(), budget);
    for (auto [s, k] : std::vector<std::pair<std::string, std::int64_t>>{{"c", 3}, {"a", 1}, {"b", 2}})
      ASSERT_TRUE(acc.observe_registered({Value::str(s)}, {{Value::integer(k), false}}));
    auto v = acc.registered_value();
    ASSERT_TRUE(v.has_value() && v->has_value());
    EXPECT_EQ((*v)->as_str(), "abc") << budget;
  }
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
