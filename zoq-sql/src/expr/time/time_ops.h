// The calendar work of the SQL layer behind the temporal operators and functions: interval
// arithmetic, the calendar difference of `age`, field extraction, the PostgreSQL-style
// templates of to_char/to_date, and the lenient reading of text as a temporal value. Time
// zones play no part: a timestamp with zone is a UTC microsecond count.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "expr/time/naive_date_time.h"
#include "zoq-core/types/temporal.h"
#include "zoq-core/types/temporal_calendar.h"
#include "zoq-core/types/value.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::time {

using zoq_core::types::temporal::CivilDate;
using zoq_core::types::temporal::TemporalValue;
using zoq_core::types::value::Value;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

// ---- Arithmetic ----

// Date(n), or "date out of range" when n does not fit 32 bits.
SQLResult<Value> date_value(std::int64_t days);

// A date, time or timestamp moved by an interval's three fields (months, then days, then
// microseconds). A Date becomes a Timestamp; times wrap within the day and keep their offset.
SQLResult<Value> add_interval_to_temporal(const TemporalValue& v, std::int32_t months, std::int32_t days,
                                          std::int64_t micros);

// Microseconds since the epoch moved by months (the day clamped to the new month's length),
// then days, then microseconds.
SQLResult<std::int64_t> timestamp_plus_interval(std::int64_t t, std::int32_t months, std::int32_t days,
                                                std::int64_t micros);

// An interval multiplied by f, fractions carried downward at 30 days per month and 24 hours
// per day.
SQLResult<Value> scale_interval(std::int32_t months, std::int32_t days, std::int64_t micros, double f);

// ---- Conversions between counts and calendar date-times ----

// Date (at midnight), Timestamp and TimestampTz as microseconds since the epoch.
SQLResult<std::int64_t> temporal_timestamp_micros(const TemporalValue& v);
// The same kinds split into a UTC calendar date-time.
SQLResult<NaiveDateTime> temporal_naive(const TemporalValue& v);

// A Temporal value itself, or a text read as a timestamp, date, time or interval.
SQLResult<TemporalValue> coerce_temporal(const Value& v);

// The calendar difference a minus b as an interval of months, days and microseconds.
SQLResult<Value> age_between(const TemporalValue& a, const TemporalValue& b);

// ---- Fields, construction and text ----

// An EXTRACT field (lower-cased) of a value; decimal mode gives fractional fields as Decimal.
SQLResult<Value> extract_from_value(std::string_view field, const Value& v, bool decimal);

// A Timestamp from its parts, checked in the order seconds, date, time.
SQLResult<Value> make_timestamp(std::int32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                                std::uint32_t minute, double seconds);

// The temporal side of to_char: the value's UTC wall time written with the template.
SQLResult<std::string> format_temporal(const TemporalValue& v, std::string_view pg_template);
// A to_char template with its PostgreSQL patterns replaced by formatter directives.
std::string pg_to_strftime_fmt(std::string_view pg_template);
// The numeric side of to_char.
SQLResult<std::string> format_pg_number(std::string_view pg_template, double x);

// Writes a date-time with formatter directives (%Y %y %B %b %m %A %a %j %d %H %I %M %S %p %%,
// and the fractions %3f %6f %9f %.3f %.6f %.9f); an unknown directive is an error.
SQLResult<std::string> format_directives(const NaiveDateTime& dt, std::string_view directives);
// Reads a calendar date with formatter directives; the error is the reason it does not read.
std::expected<std::int64_t, std::string> parse_date_directives(std::string_view text, std::string_view directives);

// A version-4 UUID text from the operating system's random source.
std::string generate_random_uuid();

// The current instant in microseconds since the epoch (finer digits dropped).
std::int64_t now_micros();

}  // namespace zoq_sql::expr::time
