#include "zoq-core/types/temporal.h"

#include <fmt/format.h>

#include <iterator>

#include "zoq-core/types/temporal_pattern.h"

namespace zoq_core::types::temporal {
namespace {

using Int128 = __int128;

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

// Appends "." and the sub-second microseconds (0 to 999 999) without trailing zeros;
// nothing when they are 0.
void append_fraction(std::string& out, std::int64_t sub_micros) {
  if (sub_micros == 0) return;
  std::string digits = fmt::format("{:06}", sub_micros);
  while (digits.back() == '0') digits.pop_back();
  out.push_back('.');
  out += digits;
}

void append_time_of_day(std::string& out, std::int64_t micros) {
  const std::int64_t m = floor_mod(micros, kMicrosPerDay);
  const std::int64_t seconds = m / kMicrosPerSecond;
  append_pattern(out, "%H:%M:%S", CivilDate{}, static_cast<unsigned>(seconds / 3600),
                 static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  append_fraction(out, m % kMicrosPerSecond);
}

std::string date_text(std::int32_t days) {
  const auto civil = civil_from_days(days);
  if (!civil) return fmt::format("{}", days);
  std::string out;
  append_pattern(out, "%Y-%m-%d", *civil, 0, 0, 0);
  return out;
}

std::string time_tz_text(const TemporalValue::TimeTz& t) {
  std::string out = format_time_micros(t.micros);
  // Widened first: the magnitude of the smallest 32-bit offset does not fit 32 bits.
  const std::int64_t offset = t.offset_minutes;
  const std::int64_t magnitude = offset < 0 ? -offset : offset;
  fmt::format_to(std::back_inserter(out), "{}{:02}:{:02}", offset < 0 ? '-' : '+',
                 magnitude / 60, magnitude % 60);
  return out;
}

// One part of an interval text, such as " +5 days"; a zero part is left out.
void append_interval_part(std::string& out, bool& negative_seen, std::int64_t n,
                          std::string_view unit) {
  if (n == 0) return;
  if (!out.empty()) out.push_back(' ');
  if (n > 0 && negative_seen) out.push_back('+');
  fmt::format_to(std::back_inserter(out), "{} {}{}", n, unit, n == 1 ? "" : "s");
  if (n < 0) negative_seen = true;
}

Int128 sort_key(const TemporalValue::Variant& v) {
  constexpr Int128 kDay = kMicrosPerDay;
  const auto time_of_day = [&](Int128 micros) {
    const Int128 r = micros % kDay;
    return r < 0 ? r + kDay : r;
  };
  return std::visit(
      Overloaded{
          [](const TemporalValue::Date& d) -> Int128 { return d.days; },
          [&](const TemporalValue::Time& t) -> Int128 { return time_of_day(t.micros); },
          [&](const TemporalValue::TimeTz& t) -> Int128 {
            return time_of_day(Int128{t.micros} - Int128{t.offset_minutes} * kMicrosPerMinute);
          },
          [](const TemporalValue::Timestamp& t) -> Int128 { return t.micros; },
          [](const TemporalValue::TimestampTz& t) -> Int128 { return t.micros; },
          [&](const TemporalValue::Interval& i) -> Int128 {
            return (Int128{i.months} * 30 + i.days) * kDay + i.micros;
          },
      },
      v);
}

}  // namespace

std::string format_time_micros(std::int64_t micros) {
  std::string out;
  append_time_of_day(out, micros);
  return out;
}

std::string format_timestamp_micros(std::int64_t micros, bool with_zone) {
  const std::int64_t seconds = floor_div(micros, kMicrosPerSecond);
  const std::int64_t sub = floor_mod(micros, kMicrosPerSecond);
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  const std::int64_t second_of_day = floor_mod(seconds, kSecondsPerDay);
  const auto civil = civil_from_days(days);
  if (!civil) return fmt::format("{}", micros);
  std::string out;
  append_pattern(out, "%Y-%m-%d %H:%M:%S", *civil, static_cast<unsigned>(second_of_day / 3600),
                 static_cast<unsigned>(second_of_day / 60 % 60),
                 static_cast<unsigned>(second_of_day % 60));
  append_fraction(out, sub);
  if (with_zone) out += "+00";
  return out;
}

std::string format_interval(std::int32_t months, std::int32_t days, std::int64_t micros) {
  std::string out;
  bool negative_seen = false;
  append_interval_part(out, negative_seen, months / 12, "year");
  append_interval_part(out, negative_seen, months % 12, "mon");
  append_interval_part(out, negative_seen, days, "day");
  if (micros == 0 && !out.empty()) return out;
  if (!out.empty()) out.push_back(' ');
  // The magnitude is taken unsigned: the smallest 64-bit count has no positive twin.
  std::uint64_t magnitude = static_cast<std::uint64_t>(micros);
  if (micros < 0) {
    out.push_back('-');
    magnitude = 0 - magnitude;
  } else if (micros > 0 && negative_seen) {
    out.push_back('+');
  }
  const std::uint64_t seconds = magnitude / kMicrosPerSecond;
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60,
                 seconds % 60);
  append_fraction(out, static_cast<std::int64_t>(magnitude % kMicrosPerSecond));
  return out;
}

std::string TemporalValue::to_sql_string() const {
  return std::visit(
      Overloaded{
          [](const Date& d) { return date_text(d.days); },
          [](const Time& t) { return format_time_micros(t.micros); },
          [](const TimeTz& t) { return time_tz_text(t); },
          [](const Timestamp& t) { return format_timestamp_micros(t.micros, false); },
          [](const TimestampTz& t) { return format_timestamp_micros(t.micros, true); },
          [](const Interval& i) { return format_interval(i.months, i.days, i.micros); },
      },
      v_);
}

std::string TemporalValue::to_debug_string() const {
  return std::visit(
      Overloaded{
          [](const Date& d) { return fmt::format("Date {{ days: {} }}", d.days); },
          [](const Time& t) { return fmt::format("Time {{ micros: {} }}", t.micros); },
          [](const TimeTz& t) {
            return fmt::format("TimeTz {{ micros: {}, offset_minutes: {} }}", t.micros,
                               t.offset_minutes);
          },
          [](const Timestamp& t) { return fmt::format("Timestamp {{ micros: {} }}", t.micros); },
          [](const TimestampTz& t) {
            return fmt::format("TimestampTz {{ micros: {} }}", t.micros);
          },
          [](const Interval& i) {
            return fmt::format("Interval {{ months: {}, days: {}, micros: {} }}", i.months, i.days,
                               i.micros);
          },
      },
      v_);
}

std::strong_ordering TemporalValue::cmp(const TemporalValue& other) const {
  if (v_.index() != other.v_.index()) return v_.index() <=> other.v_.index();
  const Int128 a = sort_key(v_);
  const Int128 b = sort_key(other.v_);
  if (a < b) return std::strong_ordering::less;
  if (a > b) return std::strong_ordering::greater;
  return std::strong_ordering::equal;
}

}  // namespace zoq_core::types::temporal
