// Temporal operands under + - * /, through the operator entry that statements use.
#include <gtest/gtest.h>

#include <limits>

#include "expr/time/time_ops.h"
#include "expr_values.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_sql::expr::time {
namespace {

using namespace zoq_sql::expr::testing;
using zoq_sql::ast::expressions::BinaryOp;

Value DT(std::string_view text) { return Value::temporal(*TemporalValue::parse_date(text)); }
Value TS(std::string_view text) { return Value::temporal(*TemporalValue::parse_timestamp(text)); }
Value TSZ(std::string_view text) {
  return Value::temporal(TemporalValue::timestamp_tz(TemporalValue::parse_timestamp(text)->get_if<TemporalValue::Timestamp>()->micros));
}
Value TM(std::string_view text) { return Value::temporal(*TemporalValue::parse_time(text)); }
Value IV(std::int32_t months, std::int32_t days, std::int64_t micros) {
  return Value::temporal(TemporalValue::interval(months, days, micros));
}
constexpr std::int64_t kHour = 3'600'000'000;

struct ArithCase {
  Value lhs;
  BinaryOp op;
  Value rhs;
  std::string expected;
};

TEST(TemporalArith, Table) {
  constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
  const ArithCase cases[] = {
      // Months clamp the day to the new month's length.
      {DT("2024-01-31"), BinaryOp::Add, IV(1, 0, 0), ok(TS("2024-02-29 00:00:00"))},
      {DT("2023-01-31"), BinaryOp::Add, IV(1, 0, 0), ok(TS("2023-02-28 00:00:00"))},
      {DT("2024-02-29"), BinaryOp::Add, IV(12, 0, 0), ok(TS("2025-02-28 00:00:00"))},
      {IV(1, 0, 0), BinaryOp::Add, DT("2024-01-31"), ok(TS("2024-02-29 00:00:00"))},
      {TS("2024-03-31 10:00:00"), BinaryOp::Subtract, IV(1, 0, 0), ok(TS("2024-02-29 10:00:00"))},
      {TSZ("2024-03-31 10:00:00"), BinaryOp::Add, IV(0, 1, kHour), ok(TSZ("2024-04-01 11:00:00"))},
      {TS("1969-12-31 23:00:00"), BinaryOp::Add, IV(0, 0, 2 * kHour), ok(TS("1970-01-01 01:00:00"))},
      // Dates and integers.
      {DT("2024-03-01"), BinaryOp::Subtract, DT("2024-02-01"), ok(I(29))},
      {DT("2024-03-01"), BinaryOp::Add, I(1), ok(DT("2024-03-02"))},
      {I(1), BinaryOp::Add, DT("2024-03-01"), ok(DT("2024-03-02"))},
      {DT("2024-03-01"), BinaryOp::Subtract, I(1), ok(DT("2024-02-29"))},
      {DT("1970-01-01"), BinaryOp::Add, I(2147483648), err("date out of range", "22003")},
      {Date(kI32Min), BinaryOp::Subtract, I(std::numeric_limits<std::int64_t>::max()), err("date out of range", "22003")},
      // Timestamp differences: whole days apart from the rest, sign kept.
      {TS("2024-03-01 00:00:00"), BinaryOp::Subtract, TS("2024-02-29 12:00:00"), ok(IV(0, 0, 12 * kHour))},
      {TS("2024-02-29 12:00:00"), BinaryOp::Subtract, TS("2024-03-01 00:00:00"), ok(IV(0, 0, -12 * kHour))},
      {TS("2024-03-03 01:00:00"), BinaryOp::Subtract, DT("2024-03-01"), ok(IV(0, 2, kHour))},
      {TSZ("2024-01-01 00:00:00"), BinaryOp::Subtract, TS("2023-12-31 23:00:00"), ok(IV(0, 0, kHour))},
      // Times wrap within the day.
      {TM("23:00:00"), BinaryOp::Add, IV(0, 0, 2 * kHour), ok(TM("01:00:00"))},
      {TM("01:00:00"), BinaryOp::Subtract, IV(5, 5, 2 * kHour), ok(TM("23:00:00"))},
      {TM("01:00:00"), BinaryOp::Subtract, TM("23:00:00"), ok(IV(0, 0, -22 * kHour))},
      {Value::temporal(TemporalValue::time_tz(0, 120)), BinaryOp::Add, IV(0, 0, std::numeric_limits<std::int64_t>::max()),
       ok(Value::temporal(TemporalValue::time_tz(std::numeric_limits<std::int64_t>::max() % 86'400'000'000, 120)))},
      {TM("01:00:00"), BinaryOp::Subtract, TS("2024-01-01 00:00:00"),
       err("type mismatch: expected date or timestamp, got Time { micros: 3600000000 }", "42804")},
      // Intervals with intervals and numbers.
      {IV(1, 2, 3), BinaryOp::Add, IV(1, 1, 1), ok(IV(2, 3, 4))},
      {IV(1, 2, 3), BinaryOp::Subtract, IV(1, 1, 1), ok(IV(0, 1, 2))},
      {IV(kI32Max, 0, 0), BinaryOp::Add, IV(1, 0, 0), err("interval out of range", "22003")},
      {TS("2024-01-01 00:00:00"), BinaryOp::Subtract, IV(kI32Min, 0, 0), err("interval out of range", "22003")},
      {IV(1, 0, 0), BinaryOp::Multiply, F(1.5), ok(IV(1, 15, 0))},
      {I(2), BinaryOp::Multiply, IV(0, 1, 0), ok(IV(0, 2, 0))},
      {IV(0, 1, 0), BinaryOp::Divide, I(2), ok(IV(0, 0, 12 * kHour))},
      {IV(0, 1, 0), BinaryOp::Divide, I(0), err("division by zero", "22012")},
      {IV(0, 1, 0), BinaryOp::Multiply, F(1e300), err("interval out of range", "22003")},
      {IV(0, 1, 0), BinaryOp::Multiply, S("x"),
       err("invalid input syntax for type double precision: \"x\"", "22P02")},
      // Pairs without a meaning.
      {DT("1970-01-01"), BinaryOp::Add, DT("1970-01-02"),
       err("type mismatch: unsupported temporal arithmetic: Temporal(Date { days: 0 }) Add Temporal(Date { days: 1 })",
           "42804")},
      {IV(0, 1, 0), BinaryOp::Divide, IV(0, 1, 0),
       err("type mismatch: unsupported temporal arithmetic: Temporal(Interval { months: 0, days: 1, micros: 0 }) Divide "
           "Temporal(Interval { months: 0, days: 1, micros: 0 })",
           "42804")},
      // A date whose midnight does not fit 64 bits is refused, not wrapped.
      {Date(kI32Max), BinaryOp::Add, IV(0, 0, 1), err("timestamp out of range", "22003")},
      {Date(200'000'000), BinaryOp::Subtract, DT("1970-01-01"), ok(I(200'000'000))},
      {Date(200'000'000), BinaryOp::Subtract, TS("1970-01-01 00:00:00"), err("timestamp out of range", "22003")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(binary::arith(c.lhs, c.rhs, c.op)), c.expected)
        << zoq_core::types::value::to_debug_string(c.lhs) << " " << static_cast<int>(c.op) << " "
        << zoq_core::types::value::to_debug_string(c.rhs);
  }
}

TEST(TemporalArith, AgeBetweenBorrowsFromTheEarlierMonth) {
  const auto age = [](std::string_view a, std::string_view b) {
    return outcome(age_between(TS(a).as_temporal(), TS(b).as_temporal()));
  };
  EXPECT_EQ(age("2024-03-01", "2024-01-31"), ok(IV(1, 1, 0)));
  EXPECT_EQ(age("2024-01-31", "2024-03-01"), ok(IV(-1, -1, 0)));
  EXPECT_EQ(age("2024-03-01 01:00:00", "2023-02-28 02:00:00"), ok(IV(12, 0, 23 * kHour)));
  EXPECT_EQ(outcome(age_between(TM("01:00:00").as_temporal(), TS("2024-01-01").as_temporal())),
            err("type mismatch: expected date or timestamp, got Time { micros: 3600000000 }", "42804"));
}

TEST(TemporalArith, ParseTimestampAppliesOnlyRfc3339Offsets) {
  const auto read = [](std::string_view text) -> std::string {
    auto dt = parse_timestamp(text);
    if (!dt) return dt.error().to_string();
    return zoq_core::types::temporal::format_timestamp_micros(micros_from_naive(*dt), false);
  };
  EXPECT_EQ(read("2024-01-01T10:00:00+02:00"), "2024-01-01 08:00:00");
  EXPECT_EQ(read("2024-01-01 10:00:00+02"), "2024-01-01 10:00:00");
  EXPECT_EQ(read("2024-01-01 10:00:00.5"), "2024-01-01 10:00:00.5");
  EXPECT_EQ(read("2024-01-01"), "2024-01-01 00:00:00");
  EXPECT_EQ(read("yesterday"), "type mismatch: cannot parse timestamp \"yesterday\"");
}

}  // namespace
}  // namespace zoq_sql::expr::time
