#include "zoq-core/predicate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zoq_core::predicate {
namespace {

using types::temporal::TemporalValue;

Value date(std::string_view text) { return Value::temporal(*TemporalValue::parse_date(text)); }
Value ts(std::string_view text) { return Value::temporal(*TemporalValue::parse_timestamp(text)); }
Value S(std::string v) { return Value::str(std::move(v)); }
Value I(std::int64_t v) { return Value::integer(v); }

struct Case {
  std::string name;
  Predicate p;
  std::optional<Value> v;
  bool expected;
};

TEST(Predicate, Evaluate) {
  using P = Predicate;
  ValueSet mixed{S("x"), date("2024-01-02")};
  const std::vector<Case> cases = {
      {"is null, no value", {P::IsNull{}}, std::nullopt, true},
      {"is null, Null", {P::IsNull{}}, Value(), true},
      {"is null, 0", {P::IsNull{}}, I(0), false},
      {"is not null, 0", {P::IsNotNull{}}, I(0), true},
      {"is not null, Null", {P::IsNotNull{}}, Value(), false},
      {"not equals, no value", {P::NotEquals{I(1)}}, std::nullopt, false},
      {"not equals, Null", {P::NotEquals{I(1)}}, Value(), false},
      {"equals Null constant, Null", {P::Equals{Value()}}, Value(), false},
      {"date equals its text", {P::Equals{S("2024-01-02")}}, date("2024-01-02"), true},
      {"text equals date constant", {P::Equals{date("2024-01-02")}}, S("2024-01-02"), true},
      {"date vs non-date text", {P::Equals{S("2024-01-02 03:04")}}, date("2024-01-02"), false},
      {"date not-equals non-date text", {P::NotEquals{S("2024-01-02 03:04")}}, date("2024-01-02"), true},
      {"unreadable text > date", {P::GreaterThan{date("2024-01-02")}}, S("soon"), false},
      {"unreadable text < date", {P::LessThan{date("2024-01-02")}}, S("soon"), true},
      {"date > unreadable text constant", {P::GreaterThan{S("soon")}}, date("2024-01-02"), true},
      {"date > earlier date text", {P::GreaterThan{S("2024-01-01")}}, date("2024-01-02"), true},
      {"timestamp >= bare date text", {P::GreaterThanOrEqual{S("2024-01-02")}}, ts("2024-01-02 00:00:00"), true},
      {"timestamp <= bare date text", {P::LessThanOrEqual{S("2024-01-02")}}, ts("2024-01-02 00:00:00"), true},
      {"empty set", {P::InSet{}}, I(1), false},
      {"set through the date member", {P::InSet{mixed}}, S("2024-01-02"), true},
      {"set miss", {P::InSet{mixed}}, S("y"), false},
      {"between low", {P::Between{I(1), I(3)}}, I(1), true},
      {"between high", {P::Between{I(1), I(3)}}, I(3), true},
      {"between above", {P::Between{I(1), I(3)}}, Value::floating(3.5), false},
      {"between reversed", {P::Between{I(3), I(1)}}, I(2), false},
      {"between reversed at bound", {P::Between{I(3), I(1)}}, I(3), false},
      {"int equals float", {P::Equals{Value::floating(1.0)}}, I(1), true},
      {"text before number?", {P::LessThan{I(5)}}, S("a"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.p.evaluate(c.v ? &*c.v : nullptr), c.expected) << c.name;
  }
}

TEST(Predicate, CompareValuesFallsBackToTheValueOrder) {
  EXPECT_EQ(compare_values(S("2024-01-03"), date("2024-01-02")), std::strong_ordering::greater);
  EXPECT_EQ(compare_values(S("zzz"), date("2024-01-02")), std::strong_ordering::less);
  EXPECT_EQ(compare_values(date("2024-01-02"), S("zzz")), std::strong_ordering::greater);
  EXPECT_EQ(compare_values(I(2), Value::floating(1.5)), std::strong_ordering::greater);
}

TEST(Predicate, EqualityAndDebugText) {
  const Predicate a{Predicate::InSet{ValueSet{I(1), S("x")}}};
  const Predicate b{Predicate::InSet{ValueSet{Value::floating(1.0), S("x")}}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, (Predicate{Predicate::InSet{ValueSet{I(1)}}}));
  EXPECT_NE((Predicate{Predicate::Equals{I(1)}}), (Predicate{Predicate::NotEquals{I(1)}}));
  EXPECT_EQ(debug_text::to_debug_string(a), "InSet({Int(1), Str(\"x\")})");
  EXPECT_EQ(debug_text::to_debug_string(Predicate{Predicate::Between{I(1), I(3)}}),
            "Between { low: Int(1), high: Int(3) }");
  EXPECT_EQ(debug_text::to_debug_string(Predicate{Predicate::Equals{I(1)}}), "Equals(Int(1))");
  EXPECT_EQ(debug_text::to_debug_string(Predicate{Predicate::IsNull{}}), "IsNull");
}

}  // namespace
}  // namespace zoq_core::predicate
