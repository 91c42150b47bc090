#include "zoq-core/types/temporal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace zoq_core::types::temporal {

void PrintTo(const TemporalValue& v, std::ostream* os) { *os << v.to_debug_string(); }

namespace {

using TV = TemporalValue;
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

std::int64_t hms(std::int64_t h, std::int64_t m, std::int64_t s) {
  return (h * 3600 + m * 60 + s) * kMicrosPerSecond;
}

struct SqlCase {
  TV value;
  std::string text;
};

TEST(TemporalSqlText, EachKind) {
  const SqlCase cases[] = {
      {TV::date(0), "1970-01-01"},
      {TV::date(-1), "1969-12-31"},
      {TV::date(19782), "2024-02-29"},
      {TV::date(kI32Max), "2147483647"},
      {TV::date(kI32Min), "-2147483648"},
      // Years outside 0..9999 carry a sign and at least four digits.
      {TV::date(static_cast<std::int32_t>(*days_from_civil(10000, 1, 1))), "+10000-01-01"},
      {TV::date(static_cast<std::int32_t>(*days_from_civil(-1, 12, 31))), "-0001-12-31"},
      {TV::date(static_cast<std::int32_t>(*days_from_civil(0, 1, 1))), "0000-01-01"},
      {TV::date(static_cast<std::int32_t>(kMinCalendarDay)), "-262144-01-01"},
      {TV::date(static_cast<std::int32_t>(kMaxCalendarDay)), "+262143-12-31"},
      // One day past either end of the calendar falls back to the plain count.
      {TV::date(static_cast<std::int32_t>(kMaxCalendarDay + 1)),
       std::to_string(kMaxCalendarDay + 1)},
      {TV::time(45'296'789'000), "12:34:56.789"},
      {TV::time(0), "00:00:00"},
      {TV::time(kMicrosPerDay), "00:00:00"},
      {TV::time(-1), "23:59:59.999999"},
      {TV::time(hms(12, 0, 0) + 500'000), "12:00:00.5"},
      {TV::time(hms(12, 0, 0) + 123), "12:00:00.000123"},
      {TV::time(kI64Min), "19:59:05.224192"},
      {TV::time_tz(hms(12, 30, 0), 330), "12:30:00+05:30"},
      {TV::time_tz(hms(8, 0, 0), -180), "08:00:00-03:00"},
      {TV::time_tz(hms(10, 0, 0), 0), "10:00:00+00:00"},
      {TV::time_tz(hms(12, 0, 0), -330), "12:00:00-05:30"},
      // An offset of several days keeps growing the hour digits; the most negative offset
      // has no 32-bit magnitude and must still print.
      {TV::time_tz(0, 6000), "00:00:00+100:00"},
      {TV::time_tz(0, kI32Min), "00:00:00-35791394:08"},
      {TV::timestamp(0), "1970-01-01 00:00:00"},
      {TV::timestamp(-1), "1969-12-31 23:59:59.999999"},
      {TV::timestamp(1'709'294'400'250'000), "2024-03-01 12:00:00.25"},
      {TV::timestamp(kI64Max), "9223372036854775807"},
      {TV::timestamp(kI64Min), "-9223372036854775808"},
      {TV::timestamp_tz(0), "1970-01-01 00:00:00+00"},
      {TV::timestamp_tz(1'709'294'400'250'000), "2024-03-01 12:00:00.25+00"},
      {TV::timestamp_tz(kI64Max), "9223372036854775807"},
      {TV::timestamp(kMinCalendarDay * kMicrosPerDay), "-262144-01-01 00:00:00"},
      {TV::timestamp((kMaxCalendarDay + 1) * kMicrosPerDay - 1), "+262143-12-31 23:59:59.999999"},
      {TV::timestamp((kMaxCalendarDay + 1) * kMicrosPerDay),
       std::to_string((kMaxCalendarDay + 1) * kMicrosPerDay)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.to_sql_string(), c.text) << c.value.to_debug_string();
  }
}

struct IntervalCase {
  std::int32_t months;
  std::int32_t days;
  std::int64_t micros;
  const char* text;
};

TEST(TemporalSqlText, Intervals) {
  const IntervalCase cases[] = {
      {0, 0, 0, "00:00:00"},
      {1, 0, 0, "1 mon"},
      {0, -1, 0, "-1 days"},
      {0, 1, -kMicrosPerHour, "1 day -01:00:00"},
      {0, -1, kMicrosPerHour, "-1 days +01:00:00"},
      {14, 3, hms(4, 5, 6), "1 year 2 mons 3 days 04:05:06"},
      {-13, 5, 0, "-1 years -1 mons +5 days"},
      {-14, 0, 0, "-1 years -2 mons"},
      {24, 0, 0, "2 years"},
      {3, 0, 0, "3 mons"},
      {0, 0, -90 * kMicrosPerMinute, "-01:30:00"},
      {0, 1, 1'500'000, "1 day 00:00:01.5"},
      {0, 0, 100 * kMicrosPerHour, "100:00:00"},
      {0, 0, 1, "00:00:00.000001"},
      // A negative part is followed by explicit signs on positive parts, also for months.
      {-12, 0, 5, "-1 years +00:00:00.000005"},
      {kI32Max, kI32Min, kI64Min,
       "178956970 years 7 mons -2147483648 days -2562047788:00:54.775808"},
      {kI32Min, kI32Max, kI64Max,
       "-178956970 years -8 mons +2147483647 days +2562047788:00:54.775807"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_interval(c.months, c.days, c.micros), c.text);
    EXPECT_EQ(TV::interval(c.months, c.days, c.micros).to_sql_string(), c.text);
  }
}

TEST(TemporalDebugText, NamesEveryField) {
  EXPECT_EQ(TV::date(19782).to_debug_string(), "Date { days: 19782 }");
  EXPECT_EQ(TV::time(0).to_debug_string(), "Time { micros: 0 }");
  EXPECT_EQ(TV::time_tz(0, -330).to_debug_string(), "TimeTz { micros: 0, offset_minutes: -330 }");
  EXPECT_EQ(TV::timestamp(-5).to_debug_string(), "Timestamp { micros: -5 }");
  EXPECT_EQ(TV::timestamp_tz(7).to_debug_string(), "TimestampTz { micros: 7 }");
  EXPECT_EQ(TV::interval(14, 3, 0).to_debug_string(),
            "Interval { months: 14, days: 3, micros: 0 }");
}

TEST(TemporalOrder, KindsRankBeforeFields) {
  // Ascending by kind, whatever the fields.
  const std::vector<TV> ascending = {
      TV::date(kI32Max),       TV::time(kI64Min),         TV::time_tz(0, 0),
      TV::timestamp(kI64Max),  TV::timestamp_tz(kI64Min), TV::interval(kI32Min, kI32Min, kI64Min),
  };
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(ascending[i], ascending[i + 1]) << i;
    EXPECT_NE(ascending[i], ascending[i + 1]) << i;
  }
  EXPECT_NE(TV::timestamp(5), TV::timestamp_tz(5));
  EXPECT_NE(TV::date(0), TV::timestamp(0));
}

struct OrderCase {
  TV a;
  TV b;
  std::strong_ordering expected;
};

TEST(TemporalOrder, NormalisedKeys) {
  const OrderCase cases[] = {
      {TV::interval(1, 0, 0), TV::interval(0, 30, 0), std::strong_ordering::equal},
      {TV::interval(1, 0, 0), TV::interval(0, 31, 0), std::strong_ordering::less},
      {TV::interval(0, 1, 0), TV::interval(0, 0, 24 * kMicrosPerHour), std::strong_ordering::equal},
      {TV::interval(0, -1, kMicrosPerHour), TV::interval(0, 0, -23 * kMicrosPerHour),
       std::strong_ordering::equal},
      // Extremes must not overflow: the largest interval is far above the largest micros.
      {TV::interval(kI32Max, kI32Max, kI64Max), TV::interval(kI32Max, kI32Max, kI64Max - 1),
       std::strong_ordering::greater},
      {TV::interval(kI32Min, kI32Min, kI64Min), TV::interval(0, 0, kI64Min),
       std::strong_ordering::less},
      {TV::time(kMicrosPerDay), TV::time(0), std::strong_ordering::equal},
      {TV::time(-1), TV::time(hms(23, 59, 59)), std::strong_ordering::greater},
      {TV::time(kI64Min), TV::time(kI64Min + kMicrosPerDay), std::strong_ordering::equal},
      {TV::time_tz(hms(12, 0, 0), -330), TV::time_tz(hms(17, 30, 0), 0),
       std::strong_ordering::equal},
      {TV::time_tz(hms(12, 0, 0), 60), TV::time_tz(hms(11, 0, 0), 0), std::strong_ordering::equal},
      // 00:30+01:00 is 23:30 UTC, after noon UTC.
      {TV::time_tz(hms(0, 30, 0), 60), TV::time_tz(hms(12, 0, 0), 0),
       std::strong_ordering::greater},
      // Extreme fields: the UTC times of day are 22:07:05.224192 and 01:53:54.775807 (worked
      // out in arbitrary precision), so the first sorts after the second.
      {TV::time_tz(kI64Min, kI32Min), TV::time_tz(kI64Max, kI32Max),
       std::strong_ordering::greater},
      {TV::time_tz(kI64Min, kI32Min), TV::time_tz(79'625'224'192, 0),
       std::strong_ordering::equal},
      {TV::date(-1), TV::date(0), std::strong_ordering::less},
      {TV::timestamp(kI64Min), TV::timestamp(kI64Max), std::strong_ordering::less},
      {TV::timestamp_tz(3), TV::timestamp_tz(3), std::strong_ordering::equal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.cmp(c.b), c.expected) << c.a.to_debug_string() << " vs " << c.b.to_debug_string();
    // The order is antisymmetric and partial_cmp agrees with it.
    const std::strong_ordering reversed = c.expected < 0   ? std::strong_ordering::greater
                                          : c.expected > 0 ? std::strong_ordering::less
                                                           : std::strong_ordering::equal;
    EXPECT_EQ(c.b.cmp(c.a), reversed);
    EXPECT_EQ(c.a.partial_cmp(c.b), c.expected);
    EXPECT_EQ(c.a == c.b, c.expected == std::strong_ordering::equal);
  }
}

TEST(TemporalOrder, SortsMixedValues) {
  std::vector<TV> values = {TV::interval(0, 31, 0), TV::time(5), TV::interval(1, 0, 0),
                            TV::date(3), TV::timestamp(1), TV::date(-3)};
  std::sort(values.begin(), values.end());
  std::vector<std::string> texts;
  for (const auto& v : values) texts.push_back(v.to_debug_string());
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Date { days: -3 }", "Date { days: 3 }", "Time { micros: 5 }",
                       "Timestamp { micros: 1 }", "Interval { months: 1, days: 0, micros: 0 }",
                       "Interval { months: 0, days: 31, micros: 0 }"}));
}

TEST(TemporalValueShape, AccessorsGiveKindAndFields) {
  const TV v = TV::interval(14, 3, 9);
  EXPECT_EQ(v.kind(), TemporalKind::Interval);
  ASSERT_NE(v.get_if<TV::Interval>(), nullptr);
  EXPECT_EQ(v.get_if<TV::Interval>()->months, 14);
  EXPECT_EQ(v.get_if<TV::Interval>()->days, 3);
  EXPECT_EQ(v.get_if<TV::Interval>()->micros, 9);
  EXPECT_EQ(v.get_if<TV::Date>(), nullptr);
  EXPECT_EQ(TV::time_tz(1, 2).kind(), TemporalKind::TimeTz);
  EXPECT_EQ(TV::timestamp_tz(1).kind(), TemporalKind::TimestampTz);
  static_assert(std::is_trivially_copyable_v<TV>);
}

}  // namespace
}  // namespace zoq_core::types::temporal
