// The proleptic Gregorian calendar over years -262144 to 262143, in day counts since
// 1970-01-01, on which the temporal values' text forms and date arithmetic rest.
#pragma once

#include <cstdint>
#include <optional>

namespace zoq_core::types::temporal {

inline constexpr std::int64_t kMinYear = -262144;
inline constexpr std::int64_t kMaxYear = 262143;

inline constexpr std::int64_t kMicrosPerSecond = 1'000'000;
inline constexpr std::int64_t kMicrosPerMinute = 60'000'000;
inline constexpr std::int64_t kMicrosPerHour = 3'600'000'000;
inline constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
inline constexpr std::int64_t kSecondsPerDay = 86'400;

// A calendar date: year (0 is 1 BC), month 1 to 12, day 1 to 31.
struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;

  friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

constexpr bool is_leap_year(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Length of a month (1 to 12) in the given year; 0 for a month outside 1 to 12.
constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
  constexpr unsigned kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kLengths[month - 1];
}

namespace detail {

// Days since 1970-01-01 of a valid date whose year lies in the calendar. The year is
// shifted to start in March so that the leap day ends it, and counted in 400-year eras of
// 146097 days. With the year bounded every intermediate stays far inside 64 bits.
constexpr std::int64_t days_from_civil_unchecked(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                                   // [0, 399]
  const std::int64_t mp = m > 2 ? m - 3 : m + 9;                            // [0, 11]
  const std::int64_t doy = (153 * mp + 2) / 5 + static_cast<std::int64_t>(d) - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096]
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil_unchecked for a day count inside the calendar.
constexpr CivilDate civil_from_days_unchecked(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                                    // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                  // [0, 11]
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

}  // namespace detail

// First and last day of the calendar, in days since 1970-01-01.
inline constexpr std::int64_t kMinCalendarDay = detail::days_from_civil_unchecked(kMinYear, 1, 1);
inline constexpr std::int64_t kMaxCalendarDay = detail::days_from_civil_unchecked(kMaxYear, 12, 31);

constexpr bool day_in_calendar(std::int64_t days) {
  return days >= kMinCalendarDay && days <= kMaxCalendarDay;
}

// Days since 1970-01-01 of a date; absent when the month or day does not exist or the
// year lies outside the calendar.
constexpr std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month,
                                                      unsigned day) {
  if (year < kMinYear || year > kMaxYear) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return detail::days_from_civil_unchecked(year, month, day);
}

// The date of a day count; absent outside the calendar.
constexpr std::optional<CivilDate> civil_from_days(std::int64_t days) {
  if (!day_in_calendar(days)) return std::nullopt;
  return detail::civil_from_days_unchecked(days);
}

// Floor division and the matching non-negative remainder by a positive divisor, as the
// calendar splits negative counts (-1 microsecond is the last microsecond of the day before).
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b < 0) ? q - 1 : q;
}

constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

}  // namespace zoq_core::types::temporal
