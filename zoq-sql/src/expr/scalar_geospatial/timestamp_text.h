// Reading the text of a timestamp into a point on the time line, for comparisons that only need
// chronological order (the overlaps predicate).
#pragma once

#include <cstdint>
#include <string_view>

#include "zoq-sql/error.h"

namespace zoq_sql::expr::scalar_geospatial {

// Microseconds since 1970-01-01 00:00:00 of the first reading that takes the whole text:
//  1. a date-time with a "T", "t" or space, an optional fraction and a "Z" or ±hh:mm offset,
//     converted to UTC;
//  2. "YYYY-MM-DD HH:MM:SS" or with "T", with an optional fraction of 1 to 9 digits;
//  3. the space form with a fraction optional and an offset +hh, +hhmm or +hh:mm that is read
//     but not applied (the written wall time counts);
//  4. "YYYY-MM-DD", midnight.
// Otherwise TypeMismatch "cannot parse timestamp {}" with the text quoted.
zoq_sql::error::SQLResult<std::int64_t> parse_timestamp_micros(std::string_view text);

}  // namespace zoq_sql::expr::scalar_geospatial
