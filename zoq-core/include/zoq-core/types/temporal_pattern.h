// strftime-style reading and writing of dates and times, and RFC 3339 date-times: the
// small date and time library under the temporal readers and the temporal SQL text.
//
// Reading understands these directives:
//   %Y   year: 4 digits, or a sign and at least 4 digits (before year 0 or past 9999)
//   %m   month 1-12, %d day of that month (1 or 2 digits each)
//   %H   hour 0-23, %M minute 0-59 (1 or 2 digits each)
//   %S   second 0-60 (1 or 2 digits); 60 is a leap second and counts as the next second
//   %.f  optionally "." and at least one digit; digits past the ninth are ignored
//   %z, %:z  UTC offset: sign, 2-digit hours, optional ":", 2-digit minutes
//   %#z  as %z, or sign and 2-digit hours alone
// Every other pattern character must appear in the text as written, and the pattern must
// consume the whole text. Writing understands %Y, %m, %d, %H, %M and %S.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zoq-core/types/temporal_calendar.h"

namespace zoq_core::types::temporal {

// What a pattern read. Fields of directives the pattern does not hold keep their defaults
// (the date 1970-01-01, midnight, no offset).
struct PatternFields {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;  // 0 to 60
  std::uint32_t nanos = 0;
  std::optional<std::int32_t> offset_seconds;  // east of UTC positive

  // Days since 1970-01-01; absent when the date does not exist in the calendar.
  std::optional<std::int64_t> days() const;
  // Microseconds since midnight; a leap second reaches 86 400 000 000 at 23:59:60.
  std::int64_t time_of_day_micros() const;
  // Microseconds since 1970-01-01 00:00:00 of the local date and time, then shifted to UTC
  // when an offset was read; absent when the date is invalid or the count overflows.
  std::optional<std::int64_t> timestamp_micros() const;
};

// Reads the whole text with the pattern; absent when it does not match.
std::optional<PatternFields> parse_pattern(std::string_view text, std::string_view pattern);

// Reads an RFC 3339 date-time: "YYYY-MM-DD", "T", "t" or a blank, "hh:mm:ss" with an
// optional fraction, then "Z", "z" or "+hh:mm"/"-hh:mm". The result carries the offset.
std::optional<PatternFields> parse_rfc3339(std::string_view text);

// Appends the year as the SQL text writes it: 4 digits in 0 to 9999, otherwise a sign and
// at least 4 digits.
void append_year(std::string& out, std::int64_t year);

// Appends a date and time of day written with the pattern (%Y, %m, %d, %H, %M, %S, other
// characters as they stand).
void append_pattern(std::string& out, std::string_view pattern, const CivilDate& date,
                    unsigned hour, unsigned minute, unsigned second);

}  // namespace zoq_core::types::temporal
