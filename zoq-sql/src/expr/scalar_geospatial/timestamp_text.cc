#include "expr/scalar_geospatial/timestamp_text.h"

#include <optional>
#include <string>

#include "zoq-core/debug_text.h"
#include "zoq-core/types/temporal_calendar.h"

namespace zoq_sql::expr::scalar_geospatial {

namespace {

namespace cal = zoq_core::types::temporal;
using zoq_sql::error::SQLError;
using zoq_sql::error::SQLResult;

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// A left-to-right reader over the text; every reading starts afresh from the beginning.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  bool eat(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) return ++pos_, true;
    return false;
  }
  std::optional<char> eat_any(std::string_view chars) {
    if (pos_ < text_.size() && chars.find(text_[pos_]) != std::string_view::npos) return text_[pos_++];
    return std::nullopt;
  }
  // Between min and max ASCII digits as a number.
  std::optional<std::int64_t> digits(std::size_t min, std::size_t max) {
    std::size_t start = pos_;
    std::int64_t n = 0;
    while (pos_ < text_.size() && pos_ - start < max && text_[pos_] >= '0' && text_[pos_] <= '9') {
      n = n * 10 + (text_[pos_++] - '0');
    }
    if (pos_ - start < min) return std::nullopt;
    return n;
  }
  // A fraction of a second after an optional point: 1 to 9 digits, as microseconds (digits
  // past the sixth are dropped). Nothing when no point follows.
  std::optional<std::int64_t> optional_fraction(bool& ok) {
    ok = true;
    if (!eat('.')) return 0;
    std::size_t start = pos_;
    std::int64_t micros = 0;
    std::int64_t scale = 100'000;
    while (pos_ < text_.size() && pos_ - start < 9 && text_[pos_] >= '0' && text_[pos_] <= '9') {
      micros += (text_[pos_++] - '0') * scale;
      scale /= 10;
    }
    if (pos_ == start) ok = false;
    return micros;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// "YYYY-MM-DD" as days since the epoch.
std::optional<std::int64_t> read_date(Cursor& c) {
  auto year = c.digits(4, 6);
  if (!year || !c.eat('-')) return std::nullopt;
  auto month = c.digits(1, 2);
  if (!month || !c.eat('-')) return std::nullopt;
  auto day = c.digits(1, 2);
  if (!day) return std::nullopt;
  return cal::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

// "HH:MM:SS" with an optional fraction, as microseconds since midnight.
std::optional<std::int64_t> read_time(Cursor& c) {
  auto hour = c.digits(1, 2);
  if (!hour || *hour > 23 || !c.eat(':')) return std::nullopt;
  auto minute = c.digits(1, 2);
  if (!minute || *minute > 59 || !c.eat(':')) return std::nullopt;
  auto second = c.digits(1, 2);
  if (!second || *second > 59) return std::nullopt;
  bool ok = true;
  auto fraction = c.optional_fraction(ok);
  if (!ok) return std::nullopt;
  return ((*hour * 60 + *minute) * 60 + *second) * kMicrosPerSecond + *fraction;
}

// The date, one separator from `separators`, and the time, as a wall-clock instant.
std::optional<std::int64_t> read_date_time(Cursor& c, std::string_view separators) {
  auto days = read_date(c);
  if (!days || !c.eat_any(separators)) return std::nullopt;
  auto time = read_time(c);
  if (!time) return std::nullopt;
  return *days * kMicrosPerDay + *time;
}

// A date-time with a "T" and a "Z" or ±hh:mm offset, in UTC.
std::optional<std::int64_t> read_utc_date_time(std::string_view text) {
  Cursor c(text);
  auto wall = read_date_time(c, "Tt");
  if (!wall) return std::nullopt;
  std::int64_t offset_minutes = 0;
  if (!c.eat_any("Zz")) {
    auto sign = c.eat_any("+-");
    if (!sign) return std::nullopt;
    auto hours = c.digits(2, 2);
    if (!hours || *hours > 23 || !c.eat(':')) return std::nullopt;
    auto minutes = c.digits(2, 2);
    if (!minutes || *minutes > 59) return std::nullopt;
    offset_minutes = (*hours * 60 + *minutes) * (*sign == '-' ? -1 : 1);
  }
  if (!c.at_end()) return std::nullopt;
  return *wall - offset_minutes * 60 * kMicrosPerSecond;
}

std::optional<std::int64_t> read_naive_date_time(std::string_view text) {
  Cursor c(text);
  auto wall = read_date_time(c, " T");
  if (!wall || !c.at_end()) return std::nullopt;
  return wall;
}

// The space form followed by +hh, +hhmm or +hh:mm; the offset is checked, not applied.
std::optional<std::int64_t> read_date_time_with_ignored_offset(std::string_view text) {
  Cursor c(text);
  auto wall = read_date_time(c, " ");
  if (!wall || !c.eat_any("+-")) return std::nullopt;
  auto hours = c.digits(2, 2);
  if (!hours || *hours > 23) return std::nullopt;
  bool colon = c.eat(':');
  if (colon || !c.at_end()) {
    auto minutes = c.digits(2, 2);
    if (!minutes || *minutes > 59) return std::nullopt;
  }
  if (!c.at_end()) return std::nullopt;
  return wall;
}

std::optional<std::int64_t> read_midnight(std::string_view text) {
  Cursor c(text);
  auto days = read_date(c);
  if (!days || !c.at_end()) return std::nullopt;
  return *days * kMicrosPerDay;
}

}  // namespace

SQLResult<std::int64_t> parse_timestamp_micros(std::string_view text) {
  if (auto t = read_utc_date_time(text)) return *t;
  if (auto t = read_naive_date_time(text)) return *t;
  if (auto t = read_date_time_with_ignored_offset(text)) return *t;
  if (auto t = read_midnight(text)) return *t;
  std::string quoted;
  zoq_core::debug_text::append_quoted(quoted, text);
  return std::unexpected(SQLError::type_mismatch("cannot parse timestamp " + quoted));
}

}  // namespace zoq_sql::expr::scalar_geospatial
