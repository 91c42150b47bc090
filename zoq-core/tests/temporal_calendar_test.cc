#include "zoq-core/types/temporal_calendar.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace zoq_core::types::temporal {
namespace {

// An independent, deliberately plain calendar: the checks below count days one at a time
// instead of trusting any closed formula.
bool naive_leap(std::int64_t y) {
  if (y % 400 == 0) return true;
  if (y % 100 == 0) return false;
  return y % 4 == 0;
}

unsigned naive_month_length(std::int64_t y, unsigned m) {
  switch (m) {
    case 2: return naive_leap(y) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    default: return 31;
  }
}

// Days from 1970-01-01 to January 1 of `year`, by adding up whole years.
std::int64_t naive_days_to_year(std::int64_t year) {
  std::int64_t days = 0;
  for (std::int64_t y = 1970; y < year; ++y) days += naive_leap(y) ? 366 : 365;
  for (std::int64_t y = year; y < 1970; ++y) days -= naive_leap(y) ? 366 : 365;
  return days;
}

// Walks day by day from January 1 of `first_year` through December 31 of `last_year`,
// checking both conversions at every step.
void walk_years(std::int64_t first_year, std::int64_t last_year) {
  std::int64_t days = naive_days_to_year(first_year);
  for (std::int64_t y = first_year; y <= last_year; ++y) {
    for (unsigned m = 1; m <= 12; ++m) {
      for (unsigned d = 1; d <= naive_month_length(y, m); ++d, ++days) {
        const auto forward = days_from_civil(y, m, d);
        const auto back = civil_from_days(days);
        if (!forward || *forward != days || !back || *back != CivilDate{y, m, d}) {
          FAIL() << y << "-" << m << "-" << d << " expected day " << days;
        }
      }
    }
  }
}

TEST(TemporalCalendar, RangeEndsMatchYearCounting) {
  EXPECT_EQ(kMinCalendarDay, naive_days_to_year(kMinYear));
  EXPECT_EQ(kMaxCalendarDay, naive_days_to_year(kMaxYear + 1) - 1);
  EXPECT_EQ(civil_from_days(kMinCalendarDay), (CivilDate{kMinYear, 1, 1}));
  EXPECT_EQ(civil_from_days(kMaxCalendarDay), (CivilDate{kMaxYear, 12, 31}));
  EXPECT_FALSE(civil_from_days(kMinCalendarDay - 1));
  EXPECT_FALSE(civil_from_days(kMaxCalendarDay + 1));
  EXPECT_FALSE(days_from_civil(kMinYear - 1, 12, 31));
  EXPECT_FALSE(days_from_civil(kMaxYear + 1, 1, 1));
  // Every day of the calendar fits a 32-bit day count, and every instant 64-bit micros.
  EXPECT_GT(kMinCalendarDay, std::numeric_limits<std::int32_t>::min());
  EXPECT_LT(kMaxCalendarDay, std::numeric_limits<std::int32_t>::max());
  EXPECT_LT(kMaxCalendarDay + 1, INT64_MAX / kMicrosPerDay);
  EXPECT_GT(kMinCalendarDay, INT64_MIN / kMicrosPerDay);
}

TEST(TemporalCalendar, DayByDayAroundTheEpoch) { walk_years(-1200, 2800); }

TEST(TemporalCalendar, DayByDayAtBothEnds) {
  walk_years(kMinYear, kMinYear + 800);
  walk_years(kMaxYear - 800, kMaxYear);
}

TEST(TemporalCalendar, AgreesWithKnownDates) {
  // Day counts from an independent date implementation (Python's datetime).
  struct Known {
    std::int64_t y;
    unsigned m;
    unsigned d;
    std::int64_t days;
  };
  const Known cases[] = {
      {1, 1, 1, -719162},       {100, 2, 28, -682945},  {100, 3, 1, -682944},
      {400, 2, 29, -573372},    {1582, 10, 4, -141438}, {1582, 10, 15, -141427},
      {1600, 2, 29, -135081},   {1700, 3, 1, -98556},   {1899, 12, 31, -25568},
      {1900, 3, 1, -25508},     {2000, 2, 29, 11016},   {2038, 1, 19, 24855},
      {2100, 2, 28, 47540},     {2400, 2, 29, 157113},  {5000, 7, 4, 1106869},
      {9999, 12, 31, 2932896},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(civil_from_days(c.days), (CivilDate{c.y, c.m, c.d})) << c.days;
  }
}

TEST(TemporalCalendar, AgreesWithDateLibraryOverItsRange) {
  // The date library covers years -32767 to 32767; check a few days of every year.
  for (int y = -32767; y <= 32767; ++y) {
    for (const auto& [m, d] : {std::pair{1u, 1u}, {2u, 28u}, {3u, 1u}, {7u, 15u}, {12u, 31u}}) {
      const date::year_month_day ymd{date::year{y}, date::month{m}, date::day{d}};
      const std::int64_t expected = date::sys_days{ymd}.time_since_epoch().count();
      ASSERT_EQ(days_from_civil(y, m, d), expected) << y << "-" << m << "-" << d;
      ASSERT_EQ(civil_from_days(expected), (CivilDate{y, m, d}));
    }
  }
}

TEST(TemporalCalendar, RefusesDatesThatDoNotExist) {
  struct Case {
    std::int64_t y;
    unsigned m;
    unsigned d;
  };
  const Case cases[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 0, 1},
                        {2024, 13, 1}, {2024, 1, 0},  {2024, 1, 32}, {INT64_MIN, 1, 1},
                        {INT64_MAX, 1, 1}};
  for (const auto& c : cases) EXPECT_FALSE(days_from_civil(c.y, c.m, c.d)) << c.y << "-" << c.m;
  EXPECT_TRUE(days_from_civil(2000, 2, 29));
  EXPECT_FALSE(civil_from_days(INT64_MIN));
  EXPECT_FALSE(civil_from_days(INT64_MAX));
}

TEST(TemporalCalendar, FloorDivisionSplitsNegativeCounts) {
  EXPECT_EQ(floor_div(-1, kMicrosPerDay), -1);
  EXPECT_EQ(floor_mod(-1, kMicrosPerDay), kMicrosPerDay - 1);
  EXPECT_EQ(floor_div(-kMicrosPerDay, kMicrosPerDay), -1);
  EXPECT_EQ(floor_mod(-kMicrosPerDay, kMicrosPerDay), 0);
  EXPECT_EQ(floor_div(INT64_MIN, kMicrosPerSecond), -9223372036855);
  EXPECT_EQ(floor_mod(INT64_MIN, kMicrosPerSecond), 224192);
  EXPECT_EQ(floor_div(INT64_MAX, kMicrosPerSecond), 9223372036854);
}

}  // namespace
}  // namespace zoq_core::types::temporal
