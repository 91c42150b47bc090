// EXTRACT fields of dates, timestamps, times and intervals, the lenient reading of text as a
// temporal value, and building a timestamp from its parts.
#include <cmath>

#include <fmt/format.h>

#include "expr/time/time_ops.h"
#include "zoq-core/debug_text.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::time {

namespace {

namespace tc = zoq_core::types::temporal;
using binary::out_of_range;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalKind;
using zoq_core::types::value::ValueKind;

SQLError unknown_field(std::string_view field) {
  return SQLError::unsupported(fmt::format("EXTRACT field `{}`", field));
}

// n / 10^scale: a Float in plain mode; in decimal mode a Decimal showing exactly `scale`
// places, written from the integer itself so that no float rounding enters.
Value scaled(__int128 n, int scale, bool decimal) {
  __int128 unit = 1;
  for (int i = 0; i < scale; ++i) unit *= 10;
  const double x = static_cast<double>(n) / static_cast<double>(unit);
  if (!decimal) return Value::floating(x);
  const bool negative = n < 0;
  unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  if (digits.size() <= static_cast<std::size_t>(scale)) digits.insert(0, scale + 1 - digits.size(), '0');
  std::string text = negative ? "-" : "";
  text += digits.substr(0, digits.size() - scale);
  if (scale > 0) text += "." + digits.substr(digits.size() - scale);
  if (auto d = DecimalValue::parse(text)) return Value::decimal(*d);
  return Value::floating(x);
}

std::int64_t weekday_from_sunday(std::int64_t days) { return tc::floor_mod(days + 4, 7); }  // 1970-01-01: Thursday

struct IsoWeek {
  std::int64_t year;
  std::int64_t week;
};

// The week of ISO 8601 is the one holding its Thursday; its year is that Thursday's year.
IsoWeek iso_week(std::int64_t days) {
  const std::int64_t dow = weekday_from_sunday(days);
  const std::int64_t isodow = dow == 0 ? 7 : dow;
  const std::int64_t thursday = days - isodow + 4;
  const std::int64_t year = tc::detail::civil_from_days_unchecked(thursday).year;
  const std::int64_t jan1 = tc::detail::days_from_civil_unchecked(year, 1, 1);
  return {year, (thursday - jan1) / 7 + 1};
}

SQLResult<Value> extract_point_in_time(std::string_view field, const TemporalValue& v, bool decimal) {
  auto naive = temporal_naive(v);
  if (!naive) return std::unexpected(std::move(naive.error()));
  const NaiveDateTime& dt = *naive;
  const std::int64_t year = dt.date.year;
  const std::int64_t micros_in_minute = (dt.seconds % 60) * tc::kMicrosPerSecond + dt.nanos / 1000;
  if (field == "year") return Value::integer(year);
  if (field == "month") return Value::integer(dt.date.month);
  if (field == "day") return Value::integer(dt.date.day);
  if (field == "hour") return Value::integer(dt.seconds / 3600);
  if (field == "minute") return Value::integer((dt.seconds / 60) % 60);
  if (field == "second") return scaled(micros_in_minute, 6, decimal);
  if (field == "millisecond" || field == "milliseconds") {
    return scaled(micros_in_minute, 3, decimal);  // micros / 1000 with three places is exact
  }
  if (field == "microsecond" || field == "microseconds") return Value::integer(micros_in_minute);
  if (field == "epoch") {
    const std::int64_t micros = micros_from_naive(dt);
    if (!decimal && micros % tc::kMicrosPerSecond == 0) return Value::integer(micros / tc::kMicrosPerSecond);
    return scaled(micros, 6, decimal);
  }
  if (field == "dow") return Value::integer(weekday_from_sunday(dt.days));
  if (field == "isodow") {
    const std::int64_t dow = weekday_from_sunday(dt.days);
    return Value::integer(dow == 0 ? 7 : dow);
  }
  if (field == "doy") return Value::integer(dt.days - tc::detail::days_from_civil_unchecked(year, 1, 1) + 1);
  if (field == "week") return Value::integer(iso_week(dt.days).week);
  if (field == "isoyear") return Value::integer(iso_week(dt.days).year);
  if (field == "quarter") return Value::integer((dt.date.month - 1) / 3 + 1);
  if (field == "decade") return Value::integer(tc::floor_div(year, 10));
  if (field == "century") return Value::integer(tc::floor_div(year + 99, 100));
  if (field == "millennium") return Value::integer(tc::floor_div(year + 999, 1000));
  return std::unexpected(unknown_field(field));
}

SQLResult<Value> extract_time(std::string_view field, std::int64_t m, bool decimal) {
  if (field == "hour" || field == "hours") return Value::integer(m / tc::kMicrosPerHour);
  if (field == "minute" || field == "minutes") return Value::integer((m % tc::kMicrosPerHour) / tc::kMicrosPerMinute);
  if (field == "second" || field == "seconds") return scaled(m % tc::kMicrosPerMinute, 6, decimal);
  if (field == "millisecond" || field == "milliseconds") return scaled(m % tc::kMicrosPerMinute, 3, decimal);
  if (field == "microsecond" || field == "microseconds") return Value::integer(m % tc::kMicrosPerMinute);
  if (field == "epoch") return scaled(m, 6, decimal);
  return std::unexpected(unknown_field(field));
}

SQLResult<Value> extract_interval(std::string_view field, const TemporalValue::Interval& iv, bool decimal) {
  const std::int64_t months = iv.months;
  const std::int64_t u = iv.micros;
  if (field == "year" || field == "years") return Value::integer(months / 12);
  if (field == "month" || field == "months" || field == "mon" || field == "mons") return Value::integer(months % 12);
  if (field == "day" || field == "days") return Value::integer(iv.days);
  if (field == "hour" || field == "hours") return Value::integer(u / tc::kMicrosPerHour);
  if (field == "minute" || field == "minutes") return Value::integer((u % tc::kMicrosPerHour) / tc::kMicrosPerMinute);
  if (field == "second" || field == "seconds") return scaled(u % tc::kMicrosPerMinute, 6, decimal);
  if (field == "millisecond" || field == "milliseconds") return scaled(u % tc::kMicrosPerMinute, 3, decimal);
  if (field == "microsecond" || field == "microseconds") return Value::integer(u % tc::kMicrosPerMinute);
  if (field == "quarter") return Value::integer((months % 12) / 3 + 1);
  if (field == "epoch") {
    // Extreme fields would overflow 64 bits; 128 bits hold every interval exactly.
    const __int128 total = (static_cast<__int128>(months) * 30 + iv.days) * tc::kMicrosPerDay + u;
    return scaled(total, 6, decimal);
  }
  return std::unexpected(unknown_field(field));
}

}  // namespace

SQLResult<TemporalValue> coerce_temporal(const Value& v) {
  if (v.kind() == ValueKind::Temporal) return v.as_temporal();
  if (v.kind() == ValueKind::Str) {
    const std::string& text = v.as_str();
    if (auto t = TemporalValue::parse_timestamp(text)) return *t;
    if (auto t = TemporalValue::parse_date(text)) return *t;
    if (auto t = TemporalValue::parse_time(text)) return *t;
    if (auto t = TemporalValue::parse_interval(text)) return *t;
    std::string message = "cannot parse timestamp ";
    zoq_core::debug_text::append_quoted(message, text);
    return std::unexpected(SQLError::type_mismatch(std::move(message)));
  }
  return std::unexpected(
      SQLError::type_mismatch("expected timestamp, got " + zoq_core::types::value::to_debug_string(v)));
}

SQLResult<Value> extract_from_value(std::string_view field, const Value& v, bool decimal) {
  if (v.is_null()) return Value::null();
  auto t = coerce_temporal(v);
  if (!t) return std::unexpected(std::move(t.error()));
  switch (t->kind()) {
    case TemporalKind::Date:
    case TemporalKind::Timestamp:
    case TemporalKind::TimestampTz: return extract_point_in_time(field, *t, decimal);
    case TemporalKind::Time: return extract_time(field, t->get_if<TemporalValue::Time>()->micros, decimal);
    case TemporalKind::TimeTz: return extract_time(field, t->get_if<TemporalValue::TimeTz>()->micros, decimal);
    case TemporalKind::Interval: return extract_interval(field, *t->get_if<TemporalValue::Interval>(), decimal);
  }
  return std::unexpected(unknown_field(field));
}

SQLResult<Value> make_timestamp(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                                std::uint32_t minute, double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds >= 60.0) {
    return std::unexpected(SQLError::type_mismatch("make_timestamp: seconds must be finite and between 0 and 60"));
  }
  auto days = tc::days_from_civil(year, month, day);
  if (!days) return std::unexpected(SQLError::type_mismatch("make_timestamp: bad date"));
  if (hour > 23 || minute > 59) return std::unexpected(SQLError::type_mismatch("make_timestamp: bad time"));
  auto us = conversion::float_to_i64_rounded(seconds * 1e6, "time");
  if (!us) return std::unexpected(std::move(us.error()));
  // Inside the calendar the count stays far inside 64 bits; rounding may carry a minute on.
  const std::int64_t micros = *days * tc::kMicrosPerDay + static_cast<std::int64_t>(hour) * tc::kMicrosPerHour +
                              static_cast<std::int64_t>(minute) * tc::kMicrosPerMinute + *us;
  if (!tc::day_in_calendar(tc::floor_div(micros, tc::kMicrosPerDay))) {
    return std::unexpected(out_of_range("timestamp"));
  }
  return Value::temporal(TemporalValue::timestamp(micros));
}

}  // namespace zoq_sql::expr::time
