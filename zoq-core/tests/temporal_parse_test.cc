#include <gtest/gtest.h>

#include <limits>

#include "zoq-core/types/temporal.h"

namespace zoq_core::types::temporal {
namespace {

using TV = TemporalValue;
using Reader = std::optional<TV> (*)(std::string_view);

std::int64_t hms(std::int64_t h, std::int64_t m, std::int64_t s) {
  return (h * 3600 + m * 60 + s) * kMicrosPerSecond;
}

// Results are compared by debug text so that the exact fields are checked, not only the
// order's normalised key ('1 mon' would equal '30 days').
std::string read(Reader reader, std::string_view text) {
  const auto v = reader(text);
  return v ? v->to_debug_string() : "none";
}

struct ParseCase {
  Reader reader;
  const char* text;
  std::string expected;  // debug text, or "none"
};

std::string date(std::int64_t days) {
  return TV::date(static_cast<std::int32_t>(days)).to_debug_string();
}
std::string time(std::int64_t micros) { return TV::time(micros).to_debug_string(); }
std::string time_tz(std::int64_t micros, std::int32_t offset) {
  return TV::time_tz(micros, offset).to_debug_string();
}
std::string ts(std::int64_t micros) { return TV::timestamp(micros).to_debug_string(); }
std::string tstz(std::int64_t micros) { return TV::timestamp_tz(micros).to_debug_string(); }
std::string iv(std::int32_t months, std::int32_t days, std::int64_t micros) {
  return TV::interval(months, days, micros).to_debug_string();
}

constexpr std::int64_t kJan2 = 19724;  // 2024-01-02
constexpr std::int64_t kJan2Micros = kJan2 * kMicrosPerDay;

void run(const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(read(c.reader, c.text), c.expected) << "text: '" << c.text << "'";
  }
}

TEST(TemporalParse, Dates) {
  const auto d = &TV::parse_date;
  run({
      {d, "2024-02-29", date(19782)},
      {d, "  1970-01-01  ", date(0)},
      {d, "\t1970-01-02\n", date(1)},
      {d, "1969-12-31", date(-1)},
      {d, "0000-03-01", date(-719468)},
      {d, "-0001-12-31", date(-719529)},
      {d, "+10000-01-01", date(2932897)},
      {d, "+2024-02-29", date(19782)},
      {d, "-262144-01-01", date(kMinCalendarDay)},
      {d, "+262143-12-31", date(kMaxCalendarDay)},
      {d, "2024-1-5", date(19727)},
      {d, "2023-02-29", "none"},
      {d, "2024-13-01", "none"},
      {d, "2024-00-01", "none"},
      {d, "2024-04-31", "none"},
      {d, "2024/01/01", "none"},
      {d, "10000-01-01", "none"},   // five digits need a sign
      {d, "-262145-12-31", "none"},  // before the calendar
      {d, "+262144-01-01", "none"},  // after it
      {d, "+9999999999-01-01", "none"},
      {d, "24-01-01", "none"},
      {d, "2024-01-01x", "none"},
      {d, "2024-01-02 03:04", "none"},
      {d, "", "none"},
  });
}

TEST(TemporalParse, Times) {
  const auto t = &TV::parse_time;
  run({
      {t, "12:34", time(45'240'000'000)},
      {t, "12:34:56", time(hms(12, 34, 56))},
      // Digits past the microsecond are dropped, not rounded; past the ninth, ignored.
      {t, "12:34:56.1234569", time(hms(12, 34, 56) + 123'456)},
      {t, "12:34:56.5", time(hms(12, 34, 56) + 500'000)},
      {t, "00:00:00.000000999999", time(0)},
      {t, "23:59:60", time(86'400'000'000)},
      {t, " 23:59:59.999999 ", time(kMicrosPerDay - 1)},
      {t, "24:00:00", "none"},
      {t, "12:60", "none"},
      {t, "12:00:61", "none"},
      {t, "12:00:00.", "none"},
      {t, "12", "none"},
      {t, "12:00:00Z", "none"},
      {t, "", "none"},
  });
}

TEST(TemporalParse, TimesWithZone) {
  const auto t = &TV::parse_time_tz;
  const std::int64_t noon = hms(12, 0, 0);
  run({
      {t, "12:00:00Z", time_tz(noon, 0)},
      {t, "12:00:00 Z", time_tz(noon, 0)},
      {t, "12:00:00+05:30", time_tz(noon, 330)},
      {t, "12:00:00+0530", time_tz(noon, 330)},
      {t, "12:00:00 +5:30", time_tz(noon, 330)},
      {t, "12:00:00-08:00", time_tz(noon, -480)},
      {t, "12:00-08:00", time_tz(noon, -480)},
      {t, "12:00:00.25+00:00", time_tz(noon + 250'000, 0)},
      {t, "12:00:00+23:59", time_tz(noon, 1439)},
      {t, "12:00:00+05", "none"},
      {t, "12:00:00", "none"},
      {t, "12:00:00z", "none"},
      {t, "12:00:00+24:00", "none"},
      {t, "12:00:00+05:60", "none"},
      {t, "12:00:00+053", "none"},
      {t, "12:00:00+05:30:00", "none"},
      {t, "12:00:00+99999999999999999999:00", "none"},
      {t, "+05:30", "none"},
      {t, "Z", "none"},
  });
}

TEST(TemporalParse, Timestamps) {
  const auto t = &TV::parse_timestamp;
  run({
      {t, "2024-01-02", ts(kJan2Micros)},
      {t, "2024-01-02T03:04:05.5", ts(kJan2Micros + hms(3, 4, 5) + 500'000)},
      {t, "2024-01-02 03:04:05", ts(kJan2Micros + hms(3, 4, 5))},
      {t, "2024-01-02 03:04", ts(kJan2Micros + hms(3, 4, 0))},
      {t, "2024-01-02T03:04", ts(kJan2Micros + hms(3, 4, 0))},
      {t, "1969-12-31 23:59:59.999999", ts(-1)},
      // A leap second rolls into the next day.
      {t, "2024-01-01 23:59:60", ts(kJan2Micros)},
      {t, "-262144-01-01 00:00:00", ts(kMinCalendarDay * kMicrosPerDay)},
      {t, "+262143-12-31 23:59:59.999999", ts((kMaxCalendarDay + 1) * kMicrosPerDay - 1)},
      {t, "2024-01-02 03", "none"},
      {t, "2024-01-02t03:04", "none"},
      {t, "2024-01-02 03:04:05Z", "none"},
      {t, "2024-01-02  03:04", "none"},
      {t, "9223372036854775807", "none"},
  });
}

TEST(TemporalParse, TimestampsWithZone) {
  const auto t = &TV::parse_timestamp_tz;
  const std::int64_t utc = kJan2Micros + hms(3, 4, 5);
  run({
      {t, "2024-01-02T03:04:05Z", tstz(utc)},
      {t, "2024-01-02t03:04:05z", tstz(utc)},
      {t, "2024-01-02 03:04:05Z", tstz(utc)},
      {t, "2024-01-02 08:34:05+05:30", tstz(utc)},
      {t, "2024-01-02 08:34:05 +0530", tstz(utc)},
      {t, "2024-01-02 08:34:05 +05:30", tstz(utc)},
      {t, "2024-01-02T08:34:05+0530", tstz(utc)},
      {t, "2024-01-01T22:04:05.000-05:00", tstz(utc)},
      {t, "2024-01-02 08:34+05:30", tstz(utc - 5 * kMicrosPerSecond)},
      {t, "2024-01-02 08:34 +05:30", tstz(utc - 5 * kMicrosPerSecond)},
      {t, "2024-01-02T08:34+0530", tstz(utc - 5 * kMicrosPerSecond)},
      // An hour-only offset is whole hours: +05 is five hours east, so 08:34:05+05 is
      // 03:34:05 UTC, half an hour after 08:34:05+05:30.
      {t, "2024-01-02 08:34:05+05", tstz(utc + 30 * kMicrosPerMinute)},
      {t, "2024-01-02T08:04:05+05", tstz(utc)},
      {t, "2024-01-02 03:04:05+00", tstz(utc)},
      {t, "2024-01-02 03:04:05", tstz(utc)},
      {t, "2024-01-02", tstz(kJan2Micros)},
      {t, "2024-01-02 05:30:00+05:30", tstz(kJan2Micros)},
      {t, "-0001-12-31 23:59:59+00", tstz((*days_from_civil(0, 1, 1) * kSecondsPerDay - 1) *
                                          kMicrosPerSecond)},
      {t, "2024-01-02 08:34:05+24:00", "none"},
      {t, "2024-01-02 08:34:05+5", "none"},
      {t, "2024-01-02 08:34+05", "none"},
      {t, "2024-01-02 03:04:05 Z", "none"},
      {t, "not a time", "none"},
      // The offset may carry an instant to just before the calendar's first day; the count
      // still holds it.
      {t, "-262144-01-01 00:00:00+01:00", tstz(kMinCalendarDay * kMicrosPerDay - kMicrosPerHour)},
  });
}

TEST(TemporalParse, Intervals) {
  const auto t = &TV::parse_interval;
  const std::int64_t half_day = kMicrosPerDay / 2;
  run({
      {t, "1 day", iv(0, 1, 0)},
      {t, "DAY", iv(0, 1, 0)},
      {t, "1 year 2 months", iv(14, 0, 0)},
      {t, "1.5 years", iv(18, 0, 0)},
      {t, "0.5 month", iv(0, 15, 0)},
      {t, "1.5 days", iv(0, 1, half_day)},
      {t, "2 weeks", iv(0, 14, 0)},
      {t, "1 12:00:00", iv(0, 1, half_day)},
      {t, "1:30", iv(0, 0, 90 * kMicrosPerMinute)},
      {t, "-1:30", iv(0, 0, -90 * kMicrosPerMinute)},
      {t, "5", iv(0, 0, 5 * kMicrosPerSecond)},
      {t, "3 days ago", iv(0, -3, 0)},
      {t, "3 DAYS AGO", iv(0, -3, 0)},
      {t, "1-2", iv(14, 0, 0)},
      {t, "-1-2", iv(-14, 0, 0)},
      {t, "+1-11", iv(23, 0, 0)},
      {t, "1 2", iv(0, 0, 3 * kMicrosPerSecond)},  // the first number becomes seconds
      {t, "250 ms 7 us", iv(0, 0, 250'007)},
      {t, "1.5 h 2 m 3 s", iv(0, 0, hms(1, 32, 3))},
      {t, "1 decade 1 century 1 millennium", iv(120 + 1200 + 12000, 0, 0)},
      {t, "1e1 days", iv(0, 10, 0)},
      {t, "1e-6 seconds", iv(0, 0, 1)},
      {t, "0.5 us", iv(0, 0, 1)},     // halves round away from zero
      {t, "-0.5 us", iv(0, 0, -1)},
      {t, "1 day 2 days", iv(0, 3, 0)},
      {t, "1 year 2 mons 3 days 04:05:06", iv(14, 3, hms(4, 5, 6))},
      {t, "-1 years -1 mons +5 days", iv(-13, 5, 0)},
      {t, "1 day -01:00:00", iv(0, 1, -kMicrosPerHour)},
      {t, "00:00:01.5", iv(0, 0, 1'500'000)},
      {t, "100:00:00", iv(0, 0, 100 * kMicrosPerHour)},
      {t, "  2   hours  ", iv(0, 0, 2 * kMicrosPerHour)},
      {t, "1 mon ago", iv(-1, 0, 0)},
      {t, "5ago", iv(0, 0, -5 * kMicrosPerSecond)},
      // The most negative micros count is reachable through a time token.
      {t, "-2562047788:00:54.775808", iv(0, 0, std::numeric_limits<std::int64_t>::min())},
      {t, "2147483647 mons -2147483648 days", iv(2147483647, -2147483648, 0)},
      {t, "", "none"},
      {t, "   ", "none"},
      {t, "ago", "none"},
      {t, "  ago", "none"},
      {t, "5days", "none"},
      {t, "P1D", "none"},
      {t, "1 fortnight", "none"},
      {t, "1:60", "none"},
      {t, "1:00:60", "none"},
      {t, "1:00:-1", "none"},
      {t, "1:2:3:4", "none"},
      {t, ":30", "none"},
      {t, "1-12", "none"},
      {t, "inf seconds", "none"},
      {t, "nan seconds", "none"},
      {t, "1e400 seconds", "none"},
      {t, "2147483648 mons", "none"},
      {t, "178956971 years", "none"},
      {t, "-2147483649 days", "none"},
      {t, "9223372036854775807 hours", "none"},
      {t, "2562047789:00:00", "none"},
      {t, "99999999999999999999:00", "none"},
      {t, "99999999999999999999-1", "none"},
      {t, "-2562047788:00:54.775808 ago", "none"},  // negating -2^63 overflows
      {t, "2562047788 hours 1 hour", "none"},  // the sum passes 2^63
      {t, "1 day day", iv(0, 2, 0)},
  });
}

TEST(TemporalParse, SameKindFollowsTheGivenKind) {
  const TV date = TV::date(123);
  EXPECT_EQ(read([](std::string_view s) { return TV::parse_same_kind(TV::date(123), s); },
                 "2024-01-02"),
            TV::date(static_cast<std::int32_t>(kJan2)).to_debug_string());
  EXPECT_FALSE(TV::parse_same_kind(date, "2024-01-02 03:04"));
  struct Case {
    TV kind_of;
    const char* text;
    TemporalKind expected;
  };
  const Case cases[] = {
      {TV::time(9), "12:00", TemporalKind::Time},
      {TV::time_tz(9, 9), "12:00Z", TemporalKind::TimeTz},
      {TV::timestamp(9), "2024-01-02", TemporalKind::Timestamp},
      {TV::timestamp_tz(9), "2024-01-02", TemporalKind::TimestampTz},
      {TV::interval(9, 9, 9), "1 day", TemporalKind::Interval},
  };
  for (const auto& c : cases) {
    const auto v = TV::parse_same_kind(c.kind_of, c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind(), c.expected) << c.text;
  }
  EXPECT_FALSE(TV::parse_same_kind(TV::time(0), "1 day"));
  EXPECT_FALSE(TV::parse_same_kind(TV::interval(0, 0, 0), "2024-01-02"));
}

}  // namespace
}  // namespace zoq_core::types::temporal
