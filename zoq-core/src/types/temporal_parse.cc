// The readers of temporal values from text. Dates and times go through the date and time
// patterns; the zone of a time with zone and the whole interval syntax are read here.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "zoq-core/types/temporal.h"
#include "zoq-core/types/temporal_pattern.h"

namespace zoq_core::types::temporal {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The first of the patterns that reads the whole text.
template <std::size_t N>
std::optional<PatternFields> first_match(std::string_view text,
                                         const std::array<std::string_view, N>& patterns) {
  for (std::string_view p : patterns) {
    if (auto f = parse_pattern(text, p)) return f;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 2> kTimePatterns = {"%H:%M:%S%.f", "%H:%M"};

std::optional<std::int64_t> time_micros(std::string_view text) {
  const auto f = first_match(text, kTimePatterns);
  if (!f) return std::nullopt;
  return f->time_of_day_micros();
}

// A non-empty run of decimal digits as a 64-bit integer; absent on any other character or
// on overflow.
std::optional<std::int64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) {
      return std::nullopt;
    }
  }
  return v;
}

// "+05:30", "+5:30" or "+0530" as signed minutes east of UTC.
std::optional<std::int32_t> parse_offset(std::string_view text) {
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  const std::string_view body = text.substr(1);
  std::optional<std::int64_t> hours;
  std::optional<std::int64_t> minutes;
  if (const auto colon = body.find(':'); colon != std::string_view::npos) {
    hours = parse_digits(body.substr(0, colon));
    minutes = parse_digits(body.substr(colon + 1));
  } else if (body.size() == 4) {
    hours = parse_digits(body.substr(0, 2));
    minutes = parse_digits(body.substr(2, 2));
  }
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return static_cast<std::int32_t>(sign * (*hours * 60 + *minutes));
}

// ---- Interval reading -------------------------------------------------------------------

constexpr double kTwoTo63 = 9223372036854775808.0;

// Rounds half away from zero; absent when the result leaves the 64-bit range.
std::optional<std::int64_t> round_i64(double x) {
  const double r = std::round(x);
  if (!(r >= -kTwoTo63 && r < kTwoTo63)) return std::nullopt;
  return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> trunc_i64(double x) {
  const double t = std::trunc(x);
  if (!(t >= -kTwoTo63 && t < kTwoTo63)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

// A decimal floating-point number filling the whole token (sign, digits, point, exponent);
// absent when it does not parse or is not finite.
std::optional<double> parse_number(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && body[0] == '+') {
    body.remove_prefix(1);
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v,
                                         std::chars_format::general);
  if (ec != std::errc{} || end != body.data() + body.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

enum class Unit { Micro, Milli, Second, Minute, Hour, Day, Week, Month, Year, Decade, Century,
                  Millennium };

std::optional<Unit> find_unit(std::string_view t) {
  struct Name {
    std::string_view name;
    Unit unit;
  };
  static constexpr Name kUnits[] = {
      {"us", Unit::Micro},          {"microsecond", Unit::Micro},
      {"microseconds", Unit::Micro}, {"ms", Unit::Milli},
      {"millisecond", Unit::Milli}, {"milliseconds", Unit::Milli},
      {"s", Unit::Second},          {"sec", Unit::Second},
      {"secs", Unit::Second},       {"second", Unit::Second},
      {"seconds", Unit::Second},    {"m", Unit::Minute},
      {"min", Unit::Minute},        {"mins", Unit::Minute},
      {"minute", Unit::Minute},     {"minutes", Unit::Minute},
      {"h", Unit::Hour},            {"hr", Unit::Hour},
      {"hrs", Unit::Hour},          {"hour", Unit::Hour},
      {"hours", Unit::Hour},        {"d", Unit::Day},
      {"day", Unit::Day},           {"days", Unit::Day},
      {"w", Unit::Week},            {"week", Unit::Week},
      {"weeks", Unit::Week},        {"mon", Unit::Month},
      {"mons", Unit::Month},        {"month", Unit::Month},
      {"months", Unit::Month},      {"y", Unit::Year},
      {"yr", Unit::Year},           {"yrs", Unit::Year},
      {"year", Unit::Year},         {"years", Unit::Year},
      {"decade", Unit::Decade},     {"decades", Unit::Decade},
      {"century", Unit::Century},   {"centuries", Unit::Century},
      {"millennium", Unit::Millennium}, {"millennia", Unit::Millennium},
      {"millenniums", Unit::Millennium},
  };
  if (t.empty() || t.size() > 12) return std::nullopt;
  for (const Name& n : kUnits) {
    if (n.name == t) return n.unit;
  }
  return std::nullopt;
}

// The three running totals; every step is checked and a failed step fails the parse.
class IntervalSum {
 public:
  bool add_months(std::int64_t n) { return !__builtin_add_overflow(months_, n, &months_); }
  bool add_days(std::int64_t n) { return !__builtin_add_overflow(days_, n, &days_); }
  bool add_micros(std::int64_t n) { return !__builtin_add_overflow(micros_, n, &micros_); }

  bool add_rounded_micros(double x) {
    const auto r = round_i64(x);
    return r && add_micros(*r);
  }
  bool add_rounded_months(double x) {
    const auto r = round_i64(x);
    return r && add_months(*r);
  }

  // Whole days, and the fraction of a day as microseconds.
  bool add_fractional_days(double n) {
    const auto whole = trunc_i64(n);
    if (!whole || !add_days(*whole)) return false;
    return add_rounded_micros((n - std::trunc(n)) * static_cast<double>(kMicrosPerDay));
  }

  bool add_unit(Unit unit, double n) {
    switch (unit) {
      case Unit::Micro: return add_rounded_micros(n);
      case Unit::Milli: return add_rounded_micros(n * 1'000.0);
      case Unit::Second: return add_rounded_micros(n * 1'000'000.0);
      case Unit::Minute: return add_rounded_micros(n * 60'000'000.0);
      case Unit::Hour: return add_rounded_micros(n * 3'600'000'000.0);
      case Unit::Day: return add_fractional_days(n);
      case Unit::Week: return add_fractional_days(n * 7.0);
      case Unit::Month: {
        const auto whole = trunc_i64(n);
        if (!whole || !add_months(*whole)) return false;
        const auto days = round_i64((n - std::trunc(n)) * 30.0);
        return days && add_days(*days);
      }
      case Unit::Year: return add_rounded_months(n * 12.0);
      case Unit::Decade: return add_rounded_months(n * 120.0);
      case Unit::Century: return add_rounded_months(n * 1'200.0);
      case Unit::Millennium: return add_rounded_months(n * 12'000.0);
    }
    return false;
  }

  bool negate() {
    return !__builtin_sub_overflow(std::int64_t{0}, months_, &months_) &&
           !__builtin_sub_overflow(std::int64_t{0}, days_, &days_) &&
           !__builtin_sub_overflow(std::int64_t{0}, micros_, &micros_);
  }

  std::optional<TemporalValue> finish() const {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    if (months_ < kMin || months_ > kMax || days_ < kMin || days_ > kMax) return std::nullopt;
    return TemporalValue::interval(static_cast<std::int32_t>(months_),
                                   static_cast<std::int32_t>(days_), micros_);
  }

 private:
  std::int64_t months_ = 0;
  std::int64_t days_ = 0;
  std::int64_t micros_ = 0;
};

// Splits off a leading "+" or "-"; returns -1, 0 or 1.
int take_sign(std::string_view& s) {
  if (s.empty()) return 0;
  if (s[0] == '+' || s[0] == '-') {
    const int sign = s[0] == '-' ? -1 : 1;
    s.remove_prefix(1);
    return sign;
  }
  return 0;
}

// "[+-]h:mm[:ss[.fff]]" as signed microseconds. Each part is given the sign before it is
// summed, so that the most negative count is reachable without passing through its
// unrepresentable magnitude.
std::optional<std::int64_t> parse_time_token(std::string_view token) {
  const int sign = take_sign(token) < 0 ? -1 : 1;
  // Two or three fields: hours, minutes and optional seconds.
  const std::size_t first = token.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find(':', first + 1);
  if (second != std::string_view::npos && token.find(':', second + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view fields[3] = {
      token.substr(0, first),
      token.substr(first + 1, second == std::string_view::npos ? second : second - first - 1),
      second == std::string_view::npos ? std::string_view{} : token.substr(second + 1)};
  const bool has_seconds = second != std::string_view::npos;
  const auto hours = parse_digits(fields[0]);
  const auto minutes = parse_digits(fields[1]);
  if (!hours || !minutes || *minutes > 59) return std::nullopt;
  std::int64_t second_micros = 0;
  if (has_seconds) {
    const std::string_view s = fields[2];
    bool any_digit = false;
    for (char c : s) {
      if (!is_digit(c) && c != '.') return std::nullopt;
      any_digit = any_digit || is_digit(c);
    }
    if (!any_digit) return std::nullopt;
    double seconds = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), seconds,
                                           std::chars_format::fixed);
    if (ec != std::errc{} || end != s.data() + s.size() || !(seconds >= 0 && seconds < 60)) {
      return std::nullopt;
    }
    second_micros = static_cast<std::int64_t>(std::round(seconds * 1'000'000.0));
  }
  std::int64_t total = 0;
  if (__builtin_mul_overflow(*hours, sign * kMicrosPerHour, &total) ||
      __builtin_add_overflow(total, sign * *minutes * kMicrosPerMinute, &total) ||
      __builtin_add_overflow(total, sign * second_micros, &total)) {
    return std::nullopt;
  }
  return total;
}

// A token of the shape "[+-]years-months" with months 0 to 11. A token of another shape
// is not one (it may still be a number, such as "1e-5"); one of this shape whose value
// overflows fails the whole parse.
struct YearMonthToken {
  bool matched = false;
  std::optional<std::int64_t> months;
};

YearMonthToken parse_year_month_token(std::string_view token) {
  const int sign = take_sign(token) < 0 ? -1 : 1;
  const std::size_t dash = token.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 >= token.size()) return {};
  const std::string_view years_text = token.substr(0, dash);
  for (char c : years_text) {
    if (!is_digit(c)) return {};
  }
  const auto months = parse_digits(token.substr(dash + 1));
  if (!months || *months > 11) return {};
  const auto years = parse_digits(years_text);
  std::int64_t total = 0;
  if (!years || __builtin_mul_overflow(*years, sign * 12, &total) ||
      __builtin_add_overflow(total, sign * *months, &total)) {
    return {.matched = true, .months = std::nullopt};
  }
  return {.matched = true, .months = total};
}

}  // namespace

std::optional<TemporalValue> TemporalValue::parse_date(std::string_view text) {
  const auto f = parse_pattern(trim(text), "%Y-%m-%d");
  if (!f) return std::nullopt;
  // Every calendar day fits 32 bits (about ±96 million days).
  return date(static_cast<std::int32_t>(*f->days()));
}

std::optional<TemporalValue> TemporalValue::parse_time(std::string_view text) {
  const auto micros = time_micros(trim(text));
  if (!micros) return std::nullopt;
  return time(*micros);
}

std::optional<TemporalValue> TemporalValue::parse_time_tz(std::string_view text) {
  text = trim(text);
  std::int32_t offset = 0;
  std::string_view time_part;
  if (!text.empty() && text.back() == 'Z') {
    time_part = text.substr(0, text.size() - 1);
  } else {
    const std::size_t at = text.find_last_of("+-");
    if (at == std::string_view::npos) return std::nullopt;
    const auto parsed = parse_offset(text.substr(at));
    if (!parsed) return std::nullopt;
    offset = *parsed;
    time_part = text.substr(0, at);
  }
  const auto micros = time_micros(trim(time_part));
  if (!micros) return std::nullopt;
  return time_tz(*micros, offset);
}

std::optional<TemporalValue> TemporalValue::parse_timestamp(std::string_view text) {
  text = trim(text);
  static constexpr std::array<std::string_view, 5> kPatterns = {
      "%Y-%m-%d", "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M",
      "%Y-%m-%dT%H:%M"};
  const auto f = first_match(text, kPatterns);
  if (!f) return std::nullopt;
  const auto micros = f->timestamp_micros();
  if (!micros) return std::nullopt;
  return timestamp(*micros);
}

std::optional<TemporalValue> TemporalValue::parse_timestamp_tz(std::string_view text) {
  text = trim(text);
  static constexpr std::array<std::string_view, 11> kPatterns = {
      "%Y-%m-%d %H:%M:%S%.f%:z", "%Y-%m-%d %H:%M:%S%.f %:z", "%Y-%m-%dT%H:%M:%S%.f%:z",
      "%Y-%m-%d %H:%M%:z",       "%Y-%m-%d %H:%M %:z",       "%Y-%m-%dT%H:%M%:z",
      "%Y-%m-%d %H:%M:%S%.f%z",  "%Y-%m-%d %H:%M:%S%.f %z",  "%Y-%m-%dT%H:%M:%S%.f%z",
      "%Y-%m-%d %H:%M:%S%.f%#z", "%Y-%m-%dT%H:%M:%S%.f%#z"};
  auto f = parse_rfc3339(text);
  if (!f) f = first_match(text, kPatterns);
  if (f) {
    const auto micros = f->timestamp_micros();
    if (!micros) return std::nullopt;
    return timestamp_tz(*micros);
  }
  const auto naive = parse_timestamp(text);
  if (!naive) return std::nullopt;
  return timestamp_tz(naive->get_if<Timestamp>()->micros);
}

std::optional<TemporalValue> TemporalValue::parse_interval(std::string_view text) {
  std::string lowered(trim(text));
  if (lowered.empty()) return std::nullopt;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::string_view rest = lowered;
  bool ago = false;
  if (rest.size() > 2 && rest.ends_with("ago")) {
    rest.remove_suffix(3);
    while (!rest.empty() && is_space(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    ago = true;
  }

  IntervalSum sum;
  std::optional<double> pending;
  std::size_t pos = 0;
  while (true) {
    while (pos < rest.size() && is_space(rest[pos])) ++pos;
    if (pos == rest.size()) break;
    std::size_t end = pos;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const std::string_view token = rest.substr(pos, end - pos);
    pos = end;

    if (token.find(':') != std::string_view::npos) {
      const auto micros = parse_time_token(token);
      if (!micros) return std::nullopt;
      // A number before a time is a count of days: '1 12:00:00' is a day and a half.
      if (pending && !sum.add_fractional_days(*pending)) return std::nullopt;
      pending.reset();
      if (!sum.add_micros(*micros)) return std::nullopt;
      continue;
    }
    if (const auto year_month = parse_year_month_token(token); year_month.matched) {
      if (!year_month.months || !sum.add_months(*year_month.months)) return std::nullopt;
      continue;
    }
    if (const auto number = parse_number(token)) {
      // Two numbers in a row: the earlier one was a count of seconds.
      if (pending && !sum.add_unit(Unit::Second, *pending)) return std::nullopt;
      pending = *number;
      continue;
    }
    // Anything else must be a unit; a word that reads as a number that is not finite
    // ('inf', 'nan') lands here and is refused as well.
    const auto unit = find_unit(token);
    if (!unit || !sum.add_unit(*unit, pending.value_or(1.0))) return std::nullopt;
    pending.reset();
  }
  if (pending && !sum.add_unit(Unit::Second, *pending)) return std::nullopt;
  if (ago && !sum.negate()) return std::nullopt;
  return sum.finish();
}

std::optional<TemporalValue> TemporalValue::parse_same_kind(const TemporalValue& kind_of,
                                                            std::string_view text) {
  switch (kind_of.kind()) {
    case TemporalKind::Date: return parse_date(text);
    case TemporalKind::Time: return parse_time(text);
    case TemporalKind::TimeTz: return parse_time_tz(text);
    case TemporalKind::Timestamp: return parse_timestamp(text);
    case TemporalKind::TimestampTz: return parse_timestamp_tz(text);
    case TemporalKind::Interval: return parse_interval(text);
  }
  return std::nullopt;
}

}  // namespace zoq_core::types::temporal
