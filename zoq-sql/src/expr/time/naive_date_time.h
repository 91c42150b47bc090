// A calendar date-time without zone and the lenient reading of timestamp text into one: the
// form in which the temporal and geospatial families read timestamps written as text.
#pragma once

#include <cstdint>
#include <string_view>

#include "zoq-core/types/temporal_calendar.h"
#include "zoq-sql/error.h"

namespace zoq_sql::expr::time {

using zoq_core::types::temporal::CivilDate;
using zoq_sql::error::SQLResult;

// A UTC calendar date with the seconds of its day and the nanoseconds of its second.
struct NaiveDateTime {
  std::int64_t days = 0;  // since 1970-01-01, always inside the calendar
  CivilDate date;
  std::int64_t seconds = 0;  // 0 to 86 399
  std::int64_t nanos = 0;    // 0 to 999 999 999
};

// A microsecond count split into a calendar date-time ("timestamp out of range" outside it).
SQLResult<NaiveDateTime> naive_from_micros(std::int64_t micros);
std::int64_t micros_from_naive(const NaiveDateTime& dt);

// The lenient timestamp reader: RFC 3339 with offset (converted to UTC), the plain forms
// with or without fraction, a written offset that is read but not applied, or a bare date.
SQLResult<NaiveDateTime> parse_timestamp(std::string_view text);

}  // namespace zoq_sql::expr::time
