// The temporal family: the clock functions, EXTRACT and date_part, date_trunc, age, the
// to_char/to_date/to_number/to_timestamp conversions, the make_ constructors, justify_hours,
// isfinite, and the type-name and UUID functions that live here.
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "expr/scalar_helpers/value_helpers.h"
#include "expr/time/time_ops.h"
#include "zoq-core/debug_text.h"
#include "zoq-sql/expr/binary.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_temporal {

namespace {

namespace tc = zoq_core::types::temporal;
using binary::out_of_range;
using conversion::to_f64;
using conversion::to_i64;
using conversion::value_to_string;
using time::NaiveDateTime;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalKind;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::ValueKind;

constexpr std::array<std::string_view, 22> kNames = {
    "now",       "current_timestamp", "statement_timestamp", "clock_timestamp", "current_date",  "timeofday",
    "gen_random_uuid", "typeof",      "pg_typeof",           "age",             "extract",       "date_part",
    "date_trunc", "to_char",          "to_date",             "to_timestamp",    "to_number",     "make_date",
    "make_timestamp", "make_interval", "justify_hours",      "isfinite"};

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return text;
}

std::string debug(const Value& v) { return zoq_core::types::value::to_debug_string(v); }

SQLResult<Value> timeofday() {
  auto now = time::naive_from_micros(time::now_micros());
  if (!now) return std::unexpected(std::move(now.error()));
  auto text = time::format_directives(*now, "%a %b %d %H:%M:%S%.6f %Y UTC");
  if (!text) return std::unexpected(std::move(text.error()));
  return Value::str(std::move(*text));
}

SQLResult<Value> age(std::span<const Value> args) {
  if (args.empty() || args.size() > 2) return std::unexpected(wrong_arg_count("age", "1-2"));
  auto a = time::coerce_temporal(args[0]);
  if (!a) return std::unexpected(std::move(a.error()));
  if (args.size() == 1) {
    const std::int64_t midnight = tc::floor_div(time::now_micros(), tc::kMicrosPerDay) * tc::kMicrosPerDay;
    return time::age_between(*a, TemporalValue::timestamp(midnight));
  }
  auto b = time::coerce_temporal(args[1]);
  if (!b) return std::unexpected(std::move(b.error()));
  return time::age_between(*a, *b);
}

SQLResult<Value> extract(std::span<const Value> args, std::string_view name, bool decimal) {
  if (args.size() != 2) return std::unexpected(SQLError::type_mismatch(fmt::format("{} takes 2 args (field, ts)", name)));
  return time::extract_from_value(lower_ascii(value_to_string(args[0])), args[1], decimal);
}

SQLResult<Value> date_trunc(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("date_trunc", "2"));
  const std::string unit = lower_ascii(value_to_string(args[0]));
  auto source = time::coerce_temporal(args[1]);
  if (!source) return std::unexpected(std::move(source.error()));
  auto naive = time::temporal_naive(*source);
  if (!naive) return std::unexpected(std::move(naive.error()));
  const NaiveDateTime& dt = *naive;
  const std::int64_t year = dt.date.year;

  std::optional<std::int64_t> days = dt.days;
  std::int64_t time_micros = 0;
  const std::int64_t seconds_micros = dt.seconds * tc::kMicrosPerSecond;
  if (unit == "microseconds") {
    time_micros = seconds_micros + dt.nanos / 1000;
  } else if (unit == "milliseconds") {
    time_micros = seconds_micros + dt.nanos / 1'000'000 * 1000;
  } else if (unit == "second") {
    time_micros = seconds_micros;
  } else if (unit == "minute") {
    time_micros = dt.seconds / 60 * tc::kMicrosPerMinute;
  } else if (unit == "hour") {
    time_micros = dt.seconds / 3600 * tc::kMicrosPerHour;
  } else if (unit == "day") {
  } else if (unit == "week") {
    const std::int64_t monday_based = tc::floor_mod(dt.days + 3, 7);  // 1970-01-01 was a Thursday
    days = dt.days - monday_based;
    if (!tc::day_in_calendar(*days)) days.reset();
  } else if (unit == "month") {
    days = tc::days_from_civil(year, dt.date.month, 1);
  } else if (unit == "quarter") {
    days = tc::days_from_civil(year, (dt.date.month - 1) / 3 * 3 + 1, 1);
  } else if (unit == "year") {
    days = tc::days_from_civil(year, 1, 1);
  } else if (unit == "decade") {
    days = tc::days_from_civil(year / 10 * 10, 1, 1);
  } else if (unit == "century") {
    days = tc::days_from_civil((year - 1) / 100 * 100 + 1, 1, 1);
  } else if (unit == "millennium") {
    days = tc::days_from_civil((year - 1) / 1000 * 1000 + 1, 1, 1);
  } else {
    return std::unexpected(SQLError::unsupported(fmt::format("date_trunc unit `{}`", unit)));
  }
  if (!days) return std::unexpected(SQLError::type_mismatch(fmt::format("date_trunc: bad {}", unit)));
  const std::int64_t micros = *days * tc::kMicrosPerDay + time_micros;
  if (source->kind() == TemporalKind::TimestampTz) return Value::temporal(TemporalValue::timestamp_tz(micros));
  return Value::temporal(TemporalValue::timestamp(micros));
}

SQLResult<Value> to_char(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("to_char", "2"));
  const Value& v = args[0];
  if (v.is_null() || args[1].is_null()) return Value::null();
  const std::string pg_template = value_to_string(args[1]);
  SQLResult<std::string> text;
  switch (v.kind()) {
    case ValueKind::Int: text = time::format_pg_number(pg_template, static_cast<double>(v.as_int())); break;
    case ValueKind::Float: text = time::format_pg_number(pg_template, v.as_float()); break;
    case ValueKind::Decimal: {
      auto x = v.as_decimal().to_f64();
      if (!x) return std::unexpected(SQLError::type_mismatch("to_char: numeric out of range"));
      text = time::format_pg_number(pg_template, *x);
      break;
    }
    case ValueKind::Str: {
      auto t = time::coerce_temporal(v);
      if (!t) return std::unexpected(std::move(t.error()));
      text = time::format_temporal(*t, pg_template);
      break;
    }
    case ValueKind::Temporal: text = time::format_temporal(v.as_temporal(), pg_template); break;
    default: return std::unexpected(SQLError::type_mismatch("to_char: unsupported source " + debug(v)));
  }
  if (!text) return std::unexpected(std::move(text.error()));
  return Value::str(std::move(*text));
}

SQLResult<Value> to_date(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("to_date", "2"));
  const std::string directives = time::pg_to_strftime_fmt(value_to_string(args[1]));
  auto days = time::parse_date_directives(value_to_string(args[0]), directives);
  if (!days) return std::unexpected(SQLError::type_mismatch("to_date: " + days.error()));
  return time::date_value(*days);
}

SQLResult<Value> to_number(std::span<const Value> args) {
  if (args.size() != 2) return std::unexpected(wrong_arg_count("to_number", "2"));
  const std::string text = value_to_string(args[0]);
  std::string kept;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') kept += c;
  }
  if (auto d = DecimalValue::parse(kept)) return Value::decimal(*d);
  std::string message = "to_number: ";
  zoq_core::debug_text::append_quoted(message, text);
  return std::unexpected(SQLError::type_mismatch(std::move(message)));
}

SQLResult<Value> to_timestamp(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(wrong_arg_count("to_timestamp", "1"));
  auto seconds = to_f64(args[0]);
  if (!seconds) return std::unexpected(std::move(seconds.error()));
  auto micros = conversion::float_to_i64_rounded(*seconds * 1e6, "timestamp");
  if (!micros) return std::unexpected(std::move(micros.error()));
  return Value::temporal(TemporalValue::timestamp_tz(*micros));
}

struct DateParts {
  std::int32_t year;
  std::uint32_t month;
  std::uint32_t day;
};

SQLResult<DateParts> date_parts(std::span<const Value> args) {
  std::int64_t parts[3];
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = to_i64(args[i]);
    if (!n) return std::unexpected(std::move(n.error()));
    parts[i] = *n;
  }
  constexpr std::int64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  if (parts[0] < std::numeric_limits<std::int32_t>::min() || parts[0] > std::numeric_limits<std::int32_t>::max() ||
      parts[1] < 0 || parts[1] > kU32Max || parts[2] < 0 || parts[2] > kU32Max) {
    return std::unexpected(out_of_range("date"));
  }
  return DateParts{static_cast<std::int32_t>(parts[0]), static_cast<std::uint32_t>(parts[1]),
                   static_cast<std::uint32_t>(parts[2])};
}

SQLResult<Value> make_date(std::span<const Value> args) {
  if (args.size() != 3) return std::unexpected(wrong_arg_count("make_date", "3"));
  auto p = date_parts(args);
  if (!p) return std::unexpected(std::move(p.error()));
  auto days = tc::days_from_civil(p->year, p->month, p->day);
  if (!days) {
    return std::unexpected(
        SQLError::type_mismatch(fmt::format("make_date: invalid date {:04}-{:02}-{:02}", p->year, p->month, p->day)));
  }
  return Value::temporal(TemporalValue::date(static_cast<std::int32_t>(*days)));
}

SQLResult<Value> make_timestamp(std::span<const Value> args) {
  if (args.size() != 6 && args.size() != 7) return std::unexpected(wrong_arg_count("make_timestamp", "6-7"));
  auto p = date_parts(args);
  if (!p) return std::unexpected(std::move(p.error()));
  std::uint32_t hm[2];
  for (std::size_t i = 0; i < 2; ++i) {
    auto n = to_i64(args[3 + i]);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n < 0 || *n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(out_of_range("time"));
    hm[i] = static_cast<std::uint32_t>(*n);
  }
  auto seconds = to_f64(args[5]);
  if (!seconds) return std::unexpected(std::move(seconds.error()));
  return time::make_timestamp(p->year, p->month, p->day, hm[0], hm[1], *seconds);
}

SQLResult<Value> make_interval(std::span<const Value> args) {
  std::int64_t n[6] = {0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 6 && i < args.size(); ++i) {
    auto v = to_i64(args[i]);
    if (!v) return std::unexpected(std::move(v.error()));
    n[i] = *v;
  }
  double secs = 0;
  if (args.size() > 6) {
    auto s = to_f64(args[6]);
    if (!s) return std::unexpected(std::move(s.error()));
    secs = *s;
  }
  const auto [years, months_in, weeks, days_in, hours, mins] = n;
  std::int64_t months = 0, days = 0, clock = 0, micros = 0;
  const bool overflow =
      __builtin_mul_overflow(years, 12, &months) || __builtin_add_overflow(months, months_in, &months) ||
      __builtin_mul_overflow(weeks, 7, &days) || __builtin_add_overflow(days, days_in, &days) ||
      __builtin_mul_overflow(hours, 3600, &clock) || __builtin_mul_overflow(mins, 60, &micros) ||
      __builtin_add_overflow(clock, micros, &clock) || __builtin_mul_overflow(clock, tc::kMicrosPerSecond, &clock);
  if (overflow) return std::unexpected(out_of_range("interval"));
  auto sec_micros = conversion::float_to_i64_rounded(secs * 1e6, "interval");
  if (!sec_micros) return std::unexpected(std::move(sec_micros.error()));
  if (__builtin_add_overflow(clock, *sec_micros, &micros) || months < std::numeric_limits<std::int32_t>::min() ||
      months > std::numeric_limits<std::int32_t>::max() || days < std::numeric_limits<std::int32_t>::min() ||
      days > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(out_of_range("interval"));
  }
  return Value::temporal(
      TemporalValue::interval(static_cast<std::int32_t>(months), static_cast<std::int32_t>(days), micros));
}

SQLResult<Value> justify_hours(std::span<const Value> args) {
  const TemporalValue::Interval* iv = nullptr;
  if (!args.empty() && args[0].kind() == ValueKind::Temporal) iv = args[0].as_temporal().get_if<TemporalValue::Interval>();
  if (!iv) return std::unexpected(SQLError::type_mismatch("justify_hours takes an interval"));
  const std::int64_t days = iv->days + tc::floor_div(iv->micros, tc::kMicrosPerDay);
  if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max()) {
    return std::unexpected(out_of_range("interval"));
  }
  return Value::temporal(TemporalValue::interval(iv->months, static_cast<std::int32_t>(days),
                                                 tc::floor_mod(iv->micros, tc::kMicrosPerDay)));
}

SQLResult<Value> isfinite(std::span<const Value> args) {
  if (args.size() != 1) return std::unexpected(wrong_arg_count("isfinite", "1"));
  const Value& v = args[0];
  switch (v.kind()) {
    case ValueKind::Null: return Value::null();
    case ValueKind::Float: return Value::boolean(std::isfinite(v.as_float()));
    case ValueKind::Int:
    case ValueKind::Str:
    case ValueKind::Temporal:
    case ValueKind::Decimal: return Value::boolean(true);
    default: return std::unexpected(SQLError::type_mismatch("isfinite: unsupported " + debug(v)));
  }
}

SQLResult<Value> evaluate(std::string_view name, std::span<const Value> args) {
  if (name == "now" || name == "current_timestamp" || name == "statement_timestamp" || name == "clock_timestamp") {
    return Value::temporal(TemporalValue::timestamp_tz(time::now_micros()));
  }
  if (name == "current_date") return time::date_value(tc::floor_div(time::now_micros(), tc::kMicrosPerDay));
  if (name == "timeofday") return timeofday();
  if (name == "gen_random_uuid") return Value::str(time::generate_random_uuid());
  if (name == "typeof" || name == "pg_typeof") {
    if (args.empty()) return std::unexpected(wrong_arg_count(name, "1"));
    return Value::str(std::string(scalar_helpers::typeof_value(args[0])));
  }
  if (name == "age") return age(args);
  if (name == "extract") return extract(args, name, true);
  if (name == "date_part") return extract(args, name, false);
  if (name == "date_trunc") return date_trunc(args);
  if (name == "to_char") return to_char(args);
  if (name == "to_date") return to_date(args);
  if (name == "to_timestamp") return to_timestamp(args);
  if (name == "to_number") return to_number(args);
  if (name == "make_date") return make_date(args);
  if (name == "make_timestamp") return make_timestamp(args);
  if (name == "make_interval") return make_interval(args);
  if (name == "justify_hours") return justify_hours(args);
  if (name == "isfinite") return isfinite(args);
  return std::unexpected(SQLError::internal(
      "entered unreachable code: function family membership was checked before dispatch"));
}

}  // namespace

CallOutcome eval_temporal_functions(std::string_view name, std::span<const Value> args) {
  if (!in_table(kNames, name)) return not_handled();
  auto v = evaluate(name, args);
  if (!v) return std::unexpected(std::move(v.error()));
  return handled(std::move(*v));
}

}  // namespace zoq_sql::expr::scalar_temporal
