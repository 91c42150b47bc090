#include "zoq-core/types/temporal_pattern.h"

#include <fmt/format.h>

namespace zoq_core::types::temporal {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A cursor over the text being read.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }

  bool consume(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
  }

  // Reads between min and max digits (as many as stand there, up to max).
  std::optional<std::int64_t> digits(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    std::int64_t value = 0;
    while (n < max && !at_end() && is_digit(peek())) {
      value = value * 10 + (peek() - '0');
      ++pos_;
      ++n;
    }
    if (n < min) return std::nullopt;
    return value;
  }

  // Reads a one-character sign; 0 when none stands there.
  int sign() {
    if (consume('+')) return 1;
    if (consume('-')) return -1;
    return 0;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Year digits beyond this many cannot name a year of the calendar, and stopping here keeps
// the accumulation far from overflow.
constexpr std::size_t kMaxYearDigits = 9;

bool read_year(Reader& r, PatternFields& f) {
  const int sign = r.sign();
  std::optional<std::int64_t> v;
  if (sign == 0) {
    v = r.digits(4, 4);
  } else {
    v = r.digits(4, kMaxYearDigits);
    if (v && is_digit(r.peek())) return false;
  }
  if (!v) return false;
  f.year = sign < 0 ? -*v : *v;
  return f.year >= kMinYear && f.year <= kMaxYear;
}

bool read_ranged(Reader& r, unsigned& out, std::int64_t lo, std::int64_t hi) {
  const auto v = r.digits(1, 2);
  if (!v || *v < lo || *v > hi) return false;
  out = static_cast<unsigned>(*v);
  return true;
}

bool read_fraction(Reader& r, PatternFields& f) {
  if (r.peek() != '.') return true;
  // "." must be followed by a digit to belong to the fraction; otherwise it is left for
  // the rest of the pattern (which then fails, as no pattern continues with a dot).
  Reader probe = r;
  probe.consume('.');
  if (!is_digit(probe.peek())) return true;
  r = probe;
  std::uint32_t nanos = 0;
  std::size_t n = 0;
  while (is_digit(r.peek())) {
    if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(r.peek() - '0');
    ++n;
    r.consume(r.peek());
  }
  for (; n < 9; ++n) nanos *= 10;
  f.nanos = nanos;
  return true;
}

bool set_offset(PatternFields& f, int sign, std::int64_t hours, std::int64_t minutes) {
  if (hours > 23 || minutes > 59) return false;
  f.offset_seconds = static_cast<std::int32_t>(sign * (hours * 3600 + minutes * 60));
  return true;
}

// %z and %:z take "+hhmm" and "+hh:mm"; %#z also "+hh".
bool read_offset(Reader& r, PatternFields& f, bool hours_alone_allowed) {
  const int sign = r.sign();
  if (sign == 0) return false;
  const auto hours = r.digits(2, 2);
  if (!hours) return false;
  const bool colon = r.consume(':');
  if (!colon && hours_alone_allowed && !is_digit(r.peek())) return set_offset(f, sign, *hours, 0);
  const auto minutes = r.digits(2, 2);
  if (!minutes) return false;
  return set_offset(f, sign, *hours, *minutes);
}

}  // namespace

std::optional<std::int64_t> PatternFields::days() const {
  return days_from_civil(year, month, day);
}

std::int64_t PatternFields::time_of_day_micros() const {
  const std::int64_t seconds = std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
  return seconds * kMicrosPerSecond + nanos / 1000;
}

std::optional<std::int64_t> PatternFields::timestamp_micros() const {
  const auto d = days();
  if (!d) return std::nullopt;
  std::int64_t micros = 0;
  if (__builtin_mul_overflow(*d, kMicrosPerDay, &micros)) return std::nullopt;
  if (__builtin_add_overflow(micros, time_of_day_micros(), &micros)) return std::nullopt;
  if (offset_seconds) {
    const std::int64_t shift = std::int64_t{*offset_seconds} * kMicrosPerSecond;
    if (__builtin_sub_overflow(micros, shift, &micros)) return std::nullopt;
  }
  return micros;
}

std::optional<PatternFields> parse_pattern(std::string_view text, std::string_view pattern) {
  Reader r(text);
  PatternFields f;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char p = pattern[i];
    if (p != '%') {
      if (!r.consume(p)) return std::nullopt;
      continue;
    }
    if (++i == pattern.size()) return std::nullopt;
    bool ok = false;
    switch (pattern[i]) {
      case 'Y': ok = read_year(r, f); break;
      case 'm': ok = read_ranged(r, f.month, 1, 12); break;
      case 'd': ok = read_ranged(r, f.day, 1, 31); break;
      case 'H': ok = read_ranged(r, f.hour, 0, 23); break;
      case 'M': ok = read_ranged(r, f.minute, 0, 59); break;
      case 'S': ok = read_ranged(r, f.second, 0, 60); break;
      case 'z': ok = read_offset(r, f, false); break;
      case '.':
        ok = i + 1 < pattern.size() && pattern[++i] == 'f' && read_fraction(r, f);
        break;
      case ':':
        ok = i + 1 < pattern.size() && pattern[++i] == 'z' && read_offset(r, f, false);
        break;
      case '#':
        ok = i + 1 < pattern.size() && pattern[++i] == 'z' && read_offset(r, f, true);
        break;
      default: ok = false;
    }
    if (!ok) return std::nullopt;
  }
  if (!r.at_end()) return std::nullopt;
  // A day that the month lacks (February 30) is refused here, not only when days() is
  // asked, so that a match always names a real date.
  if (!f.days()) return std::nullopt;
  return f;
}

std::optional<PatternFields> parse_rfc3339(std::string_view text) {
  Reader r(text);
  PatternFields f;
  const auto year = r.digits(4, 4);
  if (!year || !r.consume('-')) return std::nullopt;
  f.year = *year;
  const auto month = r.digits(2, 2);
  if (!month || !r.consume('-')) return std::nullopt;
  const auto day = r.digits(2, 2);
  if (!day) return std::nullopt;
  if (!(r.consume('T') || r.consume('t') || r.consume(' '))) return std::nullopt;
  const auto hour = r.digits(2, 2);
  if (!hour || !r.consume(':')) return std::nullopt;
  const auto minute = r.digits(2, 2);
  if (!minute || !r.consume(':')) return std::nullopt;
  const auto second = r.digits(2, 2);
  if (!second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }
  f.month = static_cast<unsigned>(*month);
  f.day = static_cast<unsigned>(*day);
  f.hour = static_cast<unsigned>(*hour);
  f.minute = static_cast<unsigned>(*minute);
  f.second = static_cast<unsigned>(*second);
  if (r.peek() == '.') {
    Reader probe = r;
    probe.consume('.');
    if (!is_digit(probe.peek())) return std::nullopt;
    read_fraction(r, f);
  }
  if (r.consume('Z') || r.consume('z')) {
    f.offset_seconds = 0;
  } else {
    const int sign = r.sign();
    if (sign == 0) return std::nullopt;
    const auto oh = r.digits(2, 2);
    if (!oh || !r.consume(':')) return std::nullopt;
    const auto om = r.digits(2, 2);
    if (!om || !set_offset(f, sign, *oh, *om)) return std::nullopt;
  }
  if (!r.at_end() || !f.days()) return std::nullopt;
  return f;
}

void append_year(std::string& out, std::int64_t year) {
  if (year >= 0 && year <= 9999) {
    fmt::format_to(std::back_inserter(out), "{:04}", year);
  } else {
    // Both signs written; the year never reaches the 64-bit minimum, so negation is safe.
    fmt::format_to(std::back_inserter(out), "{}{:04}", year < 0 ? '-' : '+',
                   year < 0 ? -year : year);
  }
}

void append_pattern(std::string& out, std::string_view pattern, const CivilDate& date,
                    unsigned hour, unsigned minute, unsigned second) {
  auto it = std::back_inserter(out);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out.push_back(pattern[i]);
      continue;
    }
    switch (pattern[++i]) {
      case 'Y': append_year(out, date.year); break;
      case 'm': fmt::format_to(it, "{:02}", date.month); break;
      case 'd': fmt::format_to(it, "{:02}", date.day); break;
      case 'H': fmt::format_to(it, "{:02}", hour); break;
      case 'M': fmt::format_to(it, "{:02}", minute); break;
      case 'S': fmt::format_to(it, "{:02}", second); break;
      default:
        out.push_back('%');
        out.push_back(pattern[i]);
    }
  }
}

}  // namespace zoq_core::types::temporal
