// The engine's date and time value: dates, times of day with and without a zone offset,
// timestamps with and without zone, and intervals, with their SQL text, debug text, one
// total order, and the readers that take them from text.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zoq-core/types/temporal_calendar.h"

namespace zoq_core::types::temporal {

// The kinds in their order; the order is also the first key of TemporalValue::cmp.
enum class TemporalKind : std::uint8_t { Date, Time, TimeTz, Timestamp, TimestampTz, Interval };

// A value type without heap memory. Fields hold whatever they were built with: nothing
// checks that a time lies within one day or that an interval's parts agree in sign.
class TemporalValue {
 public:
  // Days since 1970-01-01 (negative before it).
  struct Date {
    std::int32_t days = 0;
  };
  // Microseconds since midnight.
  struct Time {
    std::int64_t micros = 0;
  };
  // Local time of day in microseconds and the zone's offset east of UTC; the time is not
  // shifted to UTC.
  struct TimeTz {
    std::int64_t micros = 0;
    std::int32_t offset_minutes = 0;
  };
  // Microseconds since 1970-01-01 00:00:00, no zone.
  struct Timestamp {
    std::int64_t micros = 0;
  };
  // Microseconds since 1970-01-01 00:00:00 UTC.
  struct TimestampTz {
    std::int64_t micros = 0;
  };
  // Three independent parts, never moved into one another.
  struct Interval {
    std::int32_t months = 0;
    std::int32_t days = 0;
    std::int64_t micros = 0;
  };

  using Variant = std::variant<Date, Time, TimeTz, Timestamp, TimestampTz, Interval>;

  constexpr TemporalValue() : v_(Date{}) {}
  constexpr TemporalValue(Date v) : v_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr TemporalValue(Time v) : v_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr TemporalValue(TimeTz v) : v_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr TemporalValue(Timestamp v) : v_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr TemporalValue(TimestampTz v) : v_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr TemporalValue(Interval v) : v_(v) {}  // NOLINT(google-explicit-constructor)

  static constexpr TemporalValue date(std::int32_t days) { return Date{days}; }
  static constexpr TemporalValue time(std::int64_t micros) { return Time{micros}; }
  static constexpr TemporalValue time_tz(std::int64_t micros, std::int32_t offset_minutes) {
    return TimeTz{micros, offset_minutes};
  }
  static constexpr TemporalValue timestamp(std::int64_t micros) { return Timestamp{micros}; }
  static constexpr TemporalValue timestamp_tz(std::int64_t micros) { return TimestampTz{micros}; }
  static constexpr TemporalValue interval(std::int32_t months, std::int32_t days,
                                          std::int64_t micros) {
    return Interval{months, days, micros};
  }

  constexpr TemporalKind kind() const { return static_cast<TemporalKind>(v_.index()); }
  constexpr const Variant& variant() const { return v_; }

  // The payload when the value is of kind T, else null.
  template <typename T>
  constexpr const T* get_if() const {
    return std::get_if<T>(&v_);
  }

  // SQL text: '2024-02-29', '12:30:00+05:30', '2024-03-01 12:00:00.25+00',
  // '1 year 2 mons 3 days 04:05:06'. Never fails.
  std::string to_sql_string() const;

  // The variant name with its fields: 'TimeTz { micros: 0, offset_minutes: -330 }'.
  std::string to_debug_string() const;

  // Total order: by kind first, then by a normalised key (the UTC time of day for a time
  // with zone; 30-day months and 24-hour days for intervals). Allocates nothing.
  std::strong_ordering cmp(const TemporalValue& other) const;

  // Always present; the same answer as cmp.
  std::optional<std::strong_ordering> partial_cmp(const TemporalValue& other) const {
    return cmp(other);
  }

  // Equal exactly when cmp says so: '1 mon' equals '30 days'.
  friend bool operator==(const TemporalValue& a, const TemporalValue& b) {
    return a.cmp(b) == std::strong_ordering::equal;
  }
  friend std::strong_ordering operator<=>(const TemporalValue& a, const TemporalValue& b) {
    return a.cmp(b);
  }

  // Readers of text. Each trims white space at both ends first and gives no value when the
  // text does not hold a value of its kind.
  static std::optional<TemporalValue> parse_date(std::string_view text);
  static std::optional<TemporalValue> parse_time(std::string_view text);
  static std::optional<TemporalValue> parse_time_tz(std::string_view text);
  static std::optional<TemporalValue> parse_timestamp(std::string_view text);
  static std::optional<TemporalValue> parse_timestamp_tz(std::string_view text);
  static std::optional<TemporalValue> parse_interval(std::string_view text);
  // Reads the text as the kind of `kind_of` (its fields are not used).
  static std::optional<TemporalValue> parse_same_kind(const TemporalValue& kind_of,
                                                      std::string_view text);

 private:
  Variant v_;
};

// Time-of-day text of a microsecond count, reduced into one day: '12:00:00.5'.
std::string format_time_micros(std::int64_t micros);

// Timestamp text: '2024-03-01 12:00:00.25', with "+00" appended when with_zone; a count
// whose day lies outside the calendar is written as the plain integer.
std::string format_timestamp_micros(std::int64_t micros, bool with_zone);

// Interval text: '1 year 2 mons 3 days 04:05:06', '-1 days +01:00:00', '00:00:00'.
std::string format_interval(std::int32_t months, std::int32_t days, std::int64_t micros);

}  // namespace zoq_core::types::temporal
