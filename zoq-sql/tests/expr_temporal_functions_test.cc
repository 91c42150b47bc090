// The temporal family through the function dispatcher, as a statement calls it.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

#include "expr/time/time_ops.h"
#include "expr_values.h"
#include "zoq-sql/expr/families.h"
#include "zoq-sql/expr/scalar_dispatch.h"

namespace zoq_sql::expr::scalar_temporal {
namespace {

using namespace zoq_sql::expr::testing;

Value DT(std::string_view text) { return Value::temporal(*TemporalValue::parse_date(text)); }
Value TS(std::string_view text) { return Value::temporal(*TemporalValue::parse_timestamp(text)); }
Value TSZ(std::string_view text) {
  return Value::temporal(
      TemporalValue::timestamp_tz(TemporalValue::parse_timestamp(text)->get_if<TemporalValue::Timestamp>()->micros));
}
Value TM(std::string_view text) { return Value::temporal(*TemporalValue::parse_time(text)); }
Value IV(std::int32_t months, std::int32_t days, std::int64_t micros) {
  return Value::temporal(TemporalValue::interval(months, days, micros));
}
constexpr std::int64_t kHour = 3'600'000'000;
constexpr std::int64_t kDay = 86'400'000'000;

struct CallCase {
  std::string name;
  std::vector<Value> args;
  std::string expected;
};

std::string call(std::string_view name, const std::vector<Value>& args) {
  return outcome(scalar_dispatch::eval_scalar_function(name, args));
}

void run(const std::vector<CallCase>& cases) {
  for (const auto& c : cases) {
    std::string shown = c.name + "(";
    for (const auto& a : c.args) shown += zoq_core::types::value::to_debug_string(a) + ", ";
    EXPECT_EQ(call(c.name, c.args), c.expected) << shown << ")";
  }
}

TEST(TemporalFunctions, ExtractAndDatePart) {
  run({
      {"extract", {S("SECOND"), TS("2024-01-01 10:00:01.5")}, ok(D("1.500000"))},
      {"date_part", {S("second"), TS("2024-01-01 10:00:01.5")}, ok(F(1.5))},
      {"extract", {S("millisecond"), TS("2024-01-01 10:00:01.5")}, ok(D("1500.000"))},
      {"date_part", {S("microseconds"), TS("2024-01-01 10:00:01.5")}, ok(I(1'500'000))},
      {"date_part", {S("epoch"), DT("1970-01-02")}, ok(I(86400))},
      {"date_part", {S("epoch"), TS("1970-01-01 00:00:00.25")}, ok(F(0.25))},
      {"extract", {S("epoch"), DT("1970-01-02")}, ok(D("86400.000000"))},
      {"extract", {S("epoch"), TS("1969-12-31 23:59:59.5")}, ok(D("-0.500000"))},
      {"extract", {S("dow"), DT("2024-01-07")}, ok(I(0))},
      {"extract", {S("isodow"), DT("2024-01-07")}, ok(I(7))},
      {"extract", {S("week"), DT("2021-01-01")}, ok(I(53))},
      {"extract", {S("isoyear"), DT("2021-01-01")}, ok(I(2020))},
      {"extract", {S("week"), DT("2024-12-30")}, ok(I(1))},
      {"extract", {S("doy"), DT("2024-12-31")}, ok(I(366))},
      {"extract", {S("quarter"), DT("2024-05-01")}, ok(I(2))},
      {"extract", {S("century"), DT("2000-12-31")}, ok(I(20))},
      {"extract", {S("century"), DT("2001-01-01")}, ok(I(21))},
      {"extract", {S("millennium"), DT("2001-01-01")}, ok(I(3))},
      {"extract", {S("decade"), Value::temporal(*TemporalValue::parse_date("-0001-06-01"))}, ok(I(-1))},
      {"extract", {S("hour"), S("2024-01-01 13:30:00")}, ok(I(13))},
      // Intervals: truncation toward zero, remainders with the dividend's sign.
      {"extract", {S("month"), IV(14, 0, 0)}, ok(I(2))},
      {"extract", {S("year"), IV(14, 0, 0)}, ok(I(1))},
      {"extract", {S("month"), IV(-14, 0, 0)}, ok(I(-2))},
      {"extract", {S("year"), IV(-14, 0, 0)}, ok(I(-1))},
      {"extract", {S("quarter"), IV(14, 0, 0)}, ok(I(1))},
      {"date_part", {S("epoch"), IV(1, 0, 0)}, ok(F(2'592'000))},
      {"extract", {S("epoch"), IV(1, 0, 0)}, ok(D("2592000.000000"))},
      {"extract", {S("hours"), IV(0, 0, 25 * kHour)}, ok(I(25))},
      // Times: the stored microseconds, epoch a Float even when whole.
      {"date_part", {S("epoch"), TM("01:00:00")}, ok(F(3600))},
      {"extract", {S("minutes"), TM("01:02:03")}, ok(I(2))},
      // Null source, bad fields.
      {"extract", {S("hour"), N()}, ok(N())},
      {"extract", {N(), TS("2024-01-01 00:00:00")}, err("unsupported SQL feature: EXTRACT field ``", "0A000")},
      {"extract", {S("hours"), TS("2024-01-01 00:00:00")}, err("unsupported SQL feature: EXTRACT field `hours`", "0A000")},
      {"extract", {S("dow"), IV(0, 1, 0)}, err("unsupported SQL feature: EXTRACT field `dow`", "0A000")},
      {"extract", {S("hour"), S("soon")}, err("type mismatch: cannot parse timestamp \"soon\"", "42804")},
      {"extract", {S("hour"), I(1)}, err("type mismatch: expected timestamp, got Int(1)", "42804")},
      {"extract", {S("hour")}, err("type mismatch: extract takes 2 args (field, ts)", "42804")},
      {"date_part", {}, err("type mismatch: date_part takes 2 args (field, ts)", "42804")},
  });
}

TEST(TemporalFunctions, DateTrunc) {
  run({
      {"date_trunc", {S("week"), DT("2024-01-07")}, ok(TS("2024-01-01 00:00:00"))},
      {"date_trunc", {S("Month"), TSZ("2024-05-17 10:11:12")}, ok(TSZ("2024-05-01 00:00:00"))},
      {"date_trunc", {S("century"), DT("2000-12-31")}, ok(TS("1901-01-01 00:00:00"))},
      {"date_trunc", {S("century"), DT("2001-01-01")}, ok(TS("2001-01-01 00:00:00"))},
      {"date_trunc", {S("millennium"), DT("2024-06-01")}, ok(TS("2001-01-01 00:00:00"))},
      {"date_trunc", {S("decade"), DT("2024-06-01")}, ok(TS("2020-01-01 00:00:00"))},
      {"date_trunc", {S("quarter"), DT("2024-06-30")}, ok(TS("2024-04-01 00:00:00"))},
      {"date_trunc", {S("milliseconds"), TS("2024-01-01 10:11:12.345678")}, ok(TS("2024-01-01 10:11:12.345"))},
      {"date_trunc", {S("second"), TS("2024-01-01 10:11:12.345678")}, ok(TS("2024-01-01 10:11:12"))},
      {"date_trunc", {S("minute"), TS("2024-01-01 10:11:12")}, ok(TS("2024-01-01 10:11:00"))},
      {"date_trunc", {S("hour"), TS("1969-12-31 23:59:59")}, ok(TS("1969-12-31 23:00:00"))},
      {"date_trunc", {S("day"), N()}, err("type mismatch: expected timestamp, got Null", "42804")},
      {"date_trunc", {S("hours"), DT("2024-01-01")}, err("unsupported SQL feature: date_trunc unit `hours`", "0A000")},
      {"date_trunc", {S("day"), TM("10:00:00")},
       err("type mismatch: expected date or timestamp, got Time { micros: 36000000000 }", "42804")},
      {"date_trunc", {S("week"), Value::temporal(*TemporalValue::parse_date("-262144-01-01"))},
       err("type mismatch: date_trunc: bad week", "42804")},
      {"date_trunc", {S("day")}, err("type mismatch: date_trunc takes 2 args", "42804")},
  });
}

TEST(TemporalFunctions, ToCharTemplates) {
  run({
      {"to_char", {TS("2024-01-01 13:05:09.123456"), S("YYYY-MM-DD HH24:MI:SS.US")}, ok(S("2024-01-01 13:05:09.123456"))},
      {"to_char", {DT("2024-01-01"), S("Day, DD Month YYYY (Dy Mon) DDD")}, ok(S("Monday, 01 January 2024 (Mon Jan) 001"))},
      {"to_char", {TM("13:05:00"), S("YYYY-MM-DD HH12:MI AM")}, ok(S("1970-01-01 01:05 PM"))},
      {"to_char", {TM("00:00:00.5"), S("MIS")}, ok(S("%3f"))},
      {"to_char", {TS("2024-01-01 00:00:00.5"), S("SS.MS %%")}, ok(S("00.500 %"))},
      {"to_char", {S("2024-02-29"), S("YY/MM/DD")}, ok(S("24/02/29"))},
      {"to_char", {DT("2024-01-01"), S("\"HH\" FM")}, ok(S("\"HH\" FM"))},
      {"to_char", {IV(0, 1, 0), S("DD")}, err("unsupported SQL feature: to_char(interval, text)", "0A000")},
      {"to_char", {DT("2024-01-01"), S("100%")}, err("type mismatch: to_char: unsupported format directive \"%\"", "42804")},
      {"to_char", {DT("2024-01-01"), S("%q")}, err("type mismatch: to_char: unsupported format directive \"%q\"", "42804")},
      // Numbers.
      {"to_char", {F(1234.5), S("9999")}, ok(S("1234"))},
      {"to_char", {I(-5), S("000")}, ok(S("-05"))},
      {"to_char", {F(42.9), S("0000")}, ok(S("0042"))},
      {"to_char", {F(2.5), S("")}, ok(S("2.5"))},
      {"to_char", {F(2.0), S("FM")}, ok(S("2"))},
      {"to_char", {F(1.005), S("9.99")}, ok(S("1.00"))},
      {"to_char", {I(2), S("999.9")}, ok(S("2.0"))},
      {"to_char", {D("3.14159"), S("9.99")}, ok(S("3.14"))},
      {"to_char", {F(1), S(std::string(65536, '9'))},
       err("type mismatch: to_char: template has more than 65535 digit positions", "42804")},
      {"to_char", {F(1), S("9." + std::string(65536, 'x'))},
       err("type mismatch: to_char: template has more than 65535 fraction digits", "42804")},
      // NULL rule and unsupported sources.
      {"to_char", {N(), S("9")}, ok(N())},
      {"to_char", {I(1), N()}, ok(N())},
      {"to_char", {B(true), S("9")}, err("type mismatch: to_char: unsupported source Bool(true)", "42804")},
      {"to_char", {I(1)}, err("type mismatch: to_char takes 2 args", "42804")},
  });
}

TEST(TemporalFunctions, ConversionsFromText) {
  run({
      {"to_date", {S("2024-02-29"), S("YYYY-MM-DD")}, ok(DT("2024-02-29"))},
      {"to_date", {S("05 March 2024"), S("DD Month YYYY")}, ok(DT("2024-03-05"))},
      {"to_date", {S("2024 061"), S("YYYY DDD")}, ok(DT("2024-03-01"))},
      {"to_date", {S("2024-02-30"), S("YYYY-MM-DD")}, err("type mismatch: to_date: no possible date and time matching input", "42804")},
      {"to_date", {S("2024-13-01"), S("YYYY-MM-DD")}, err("type mismatch: to_date: input is out of range", "42804")},
      {"to_date", {S("2024-02"), S("YYYY-MM")}, err("type mismatch: to_date: input is not enough for unique date and time", "42804")},
      {"to_date", {S("2024/02/01"), S("YYYY-MM-DD")}, err("type mismatch: to_date: input contains invalid characters", "42804")},
      {"to_date", {S("2024-02"), S("YYYY-MM-DD")}, err("type mismatch: to_date: premature end of input", "42804")},
      {"to_date", {S("2024-02-01x"), S("YYYY-MM-DD")}, err("type mismatch: to_date: trailing input", "42804")},
      {"to_date", {S("2024"), S("YYYY%q")}, err("type mismatch: to_date: bad or unsupported format string", "42804")},
      {"to_date", {N(), S("YYYY")}, err("type mismatch: to_date: premature end of input", "42804")},
      {"to_number", {S("$1,234.50"), S("L9,999.99")}, ok(D("1234.50"))},
      {"to_number", {S("1e5"), N()}, ok(D("15"))},
      {"to_number", {S("abc"), S("999")}, err("type mismatch: to_number: \"abc\"", "42804")},
      {"to_number", {N(), S("999")}, err("type mismatch: to_number: \"\"", "42804")},
      {"to_timestamp", {F(1.5)}, ok(Value::temporal(TemporalValue::timestamp_tz(1'500'000)))},
      {"to_timestamp", {F(1e300)}, err("timestamp out of range", "22003")},
      {"to_timestamp", {N()}, err("type mismatch: expected number, got Null", "42804")},
      {"to_timestamp", {}, err("type mismatch: to_timestamp takes 1 arg", "42804")},
  });
}

TEST(TemporalFunctions, Constructors) {
  run({
      {"make_date", {I(2024), I(2), I(29)}, ok(DT("2024-02-29"))},
      {"make_date", {I(999), I(2), I(30)}, err("type mismatch: make_date: invalid date 0999-02-30", "42804")},
      {"make_date", {I(2023), I(-1), I(1)}, err("date out of range", "22003")},
      {"make_date", {I(std::int64_t{1} << 40), I(1), I(1)}, err("date out of range", "22003")},
      {"make_date", {N(), I(1), I(1)}, err("type mismatch: expected integer, got Null", "42804")},
      {"make_date", {I(1)}, err("type mismatch: make_date takes 3 args", "42804")},
      {"make_timestamp", {I(2024), I(1), I(1), I(10), I(30), F(15.5)}, ok(TS("2024-01-01 10:30:15.5"))},
      {"make_timestamp", {I(2024), I(1), I(1), I(10), I(59), F(59.9999996), S("ignored")}, ok(TS("2024-01-01 11:00:00"))},
      {"make_timestamp", {I(2024), I(1), I(1), I(24), I(0), I(0)}, err("type mismatch: make_timestamp: bad time", "42804")},
      {"make_timestamp", {I(2024), I(1), I(1), I(0), I(0), I(60)},
       err("type mismatch: make_timestamp: seconds must be finite and between 0 and 60", "42804")},
      {"make_timestamp", {I(2024), I(2), I(30), I(0), I(0), I(0)}, err("type mismatch: make_timestamp: bad date", "42804")},
      {"make_timestamp", {I(2024), I(1), I(1), I(-1), I(0), I(0)}, err("time out of range", "22003")},
      {"make_timestamp", {I(2024), I(1), I(1)}, err("type mismatch: make_timestamp takes 6-7 args", "42804")},
      {"make_interval", {}, ok(IV(0, 0, 0))},
      {"make_interval", {I(0), I(0), I(0), I(0), I(25)}, ok(IV(0, 0, 25 * kHour))},
      {"make_interval", {I(1), I(2), I(1), I(3), I(1), I(1), F(1.5)}, ok(IV(14, 10, kHour + 61'500'000))},
      {"make_interval", {I(200'000'000)}, err("interval out of range", "22003")},
      {"make_interval", {I(0), I(0), I(0), I(0), I(std::numeric_limits<std::int64_t>::max())},
       err("interval out of range", "22003")},
      {"make_interval", {N()}, err("type mismatch: expected integer, got Null", "42804")},
      {"justify_hours", {IV(0, 0, -kHour)}, ok(IV(0, -1, 23 * kHour))},
      {"justify_hours", {IV(3, 1, 50 * kHour)}, ok(IV(3, 3, 2 * kHour))},
      {"justify_hours", {IV(0, std::numeric_limits<std::int32_t>::max(), kDay)}, err("interval out of range", "22003")},
      {"justify_hours", {S("1 day")}, err("type mismatch: justify_hours takes an interval", "42804")},
      {"justify_hours", {}, err("type mismatch: justify_hours takes an interval", "42804")},
  });
}

TEST(TemporalFunctions, AgeIsFiniteAndTypeof) {
  const std::int64_t today = time::now_micros() / kDay;
  run({
      {"age", {TS("2024-03-01 00:00:00"), TS("2024-01-31 00:00:00")}, ok(IV(1, 1, 0))},
      {"age", {S("2024-01-31"), DT("2024-03-01")}, ok(IV(-1, -1, 0))},
      {"age", {N()}, err("type mismatch: expected timestamp, got Null", "42804")},
      {"age", {}, err("type mismatch: age takes 1-2 args", "42804")},
      {"isfinite", {F(std::numeric_limits<double>::infinity())}, ok(B(false))},
      {"isfinite", {F(1.0)}, ok(B(true))},
      {"isfinite", {S("not a date")}, ok(B(true))},
      {"isfinite", {N()}, ok(N())},
      {"isfinite", {Value::bytes({1})}, err("type mismatch: isfinite: unsupported Bytes([1])", "42804")},
      {"pg_typeof", {TSZ("2024-01-01 00:00:00")}, ok(S("timestamp with time zone"))},
      {"typeof", {D("1.5"), I(1)}, ok(S("numeric"))},
      {"typeof", {N()}, ok(S("null"))},
      {"typeof", {}, err("type mismatch: typeof takes 1 arg", "42804")},
  });
  // Yesterday, a day before today's midnight, is a day in the past. The test could straddle
  // midnight, so both answers for the day boundary are accepted.
  auto yesterday = scalar_dispatch::eval_scalar_function("age", std::vector<Value>{Date(static_cast<std::int32_t>(today - 1))});
  ASSERT_TRUE(yesterday);
  const auto& iv = *yesterday->as_temporal().get_if<TemporalValue::Interval>();
  EXPECT_EQ(iv.months, 0);
  EXPECT_TRUE(iv.days == -1 || iv.days == -2) << iv.days;
  EXPECT_EQ(iv.micros, 0);
}

TEST(TemporalFunctions, ClockFunctionsReadUtc) {
  const std::int64_t before = time::now_micros();
  for (std::string_view name : {"now", "current_timestamp", "statement_timestamp", "clock_timestamp"}) {
    auto v = scalar_dispatch::eval_scalar_function(name, std::vector<Value>{I(1)});
    ASSERT_TRUE(v) << name;
    const auto* t = v->as_temporal().get_if<TemporalValue::TimestampTz>();
    ASSERT_NE(t, nullptr) << name;
    EXPECT_GE(t->micros, before);
    EXPECT_LE(t->micros, time::now_micros());
  }
  auto date = scalar_dispatch::eval_scalar_function("current_date", {});
  ASSERT_TRUE(date);
  const std::int32_t days = date->as_temporal().get_if<TemporalValue::Date>()->days;
  EXPECT_TRUE(days == before / kDay || days == before / kDay + 1);

  auto text = scalar_dispatch::eval_scalar_function("timeofday", {});
  ASSERT_TRUE(text);
  // "Wed Dec 16 13:05:01.123456 2026 UTC"
  EXPECT_EQ(text->as_str().size(), 35u) << text->as_str();
  EXPECT_TRUE(text->as_str().ends_with(" UTC")) << text->as_str();
}

TEST(TemporalFunctions, RandomUuidsAreVersionFour) {
  auto a = scalar_dispatch::eval_scalar_function("gen_random_uuid", {});
  auto b = scalar_dispatch::eval_scalar_function("gen_random_uuid", {});
  ASSERT_TRUE(a && b);
  for (const std::string& u : {a->as_str(), b->as_str()}) {
    ASSERT_EQ(u.size(), 36u);
    EXPECT_EQ(u[8], '-');
    EXPECT_EQ(u[13], '-');
    EXPECT_EQ(u[18], '-');
    EXPECT_EQ(u[23], '-');
    EXPECT_EQ(u[14], '4') << u;
    EXPECT_NE(std::string_view("89ab").find(u[19]), std::string_view::npos) << u;
  }
  EXPECT_NE(a->as_str(), b->as_str());
}

TEST(TemporalFunctions, OtherNamesAreNotHandled) {
  auto r = eval_temporal_functions("json_typeof", std::vector<Value>{});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace zoq_sql::expr::scalar_temporal
