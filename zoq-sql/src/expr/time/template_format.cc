// The to_char and to_date templates: PostgreSQL patterns rewritten into formatter directives,
// the directive writer and reader, and the numeric templates.
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "expr/time/time_ops.h"
#include "zoq-core/debug_text.h"
#include "zoq-core/types/temporal_pattern.h"
#include "zoq-sql/expr/conversion.h"

namespace zoq_sql::expr::time {

namespace {

namespace tc = zoq_core::types::temporal;

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                           "May",     "June",     "July",      "August",
                                                           "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                            "Thursday", "Friday", "Saturday"};

// Widths past this are refused: they come only from absurd templates.
constexpr std::size_t kMaxNumberWidth = 65535;

std::int64_t weekday_from_sunday(std::int64_t days) { return tc::floor_mod(days + 4, 7); }

void append_padded(std::string& out, std::int64_t n, int width) { out += fmt::format("{:0{}}", n, width); }

// The fraction directives: "%3f", "%6f", "%9f" and the same after a point.
std::optional<int> fraction_digits(char c) {
  switch (c) {
    case '3': return 3;
    case '6': return 6;
    case '9': return 9;
    default: return std::nullopt;
  }
}

void append_fraction(std::string& out, std::int64_t nanos, int digits) {
  std::int64_t v = nanos;
  for (int i = digits; i < 9; ++i) v /= 10;
  append_padded(out, v, digits);
}

SQLError bad_directive(std::string_view directive) {
  std::string message = "to_char: unsupported format directive ";
  zoq_core::debug_text::append_quoted(message, directive);
  return SQLError::type_mismatch(std::move(message));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The reader behind to_date. Fields it does not see keep no value; a date needs a year and
// either a month and a day or a day of the year.
class DateReader {
 public:
  DateReader(std::string_view text, std::string_view directives) : s_(text), f_(directives) {}

  std::expected<std::int64_t, std::string> run() {
    while (fi_ < f_.size()) {
      const char c = f_[fi_];
      if (is_space(c)) {
        ++fi_;
        while (si_ < s_.size() && is_space(s_[si_])) ++si_;
        continue;
      }
      if (c != '%') {
        if (si_ >= s_.size()) return fail(kTooShort);
        if (s_[si_] != c) return fail(kInvalid);
        ++si_;
        ++fi_;
        continue;
      }
      if (fi_ + 1 >= f_.size()) return fail(kBadFormat);
      if (auto st = directive(); !st) return std::unexpected(st.error());
    }
    if (si_ < s_.size()) return fail(kTooLong);
    return finish();
  }

 private:
  static constexpr std::string_view kOutOfRange = "input is out of range";
  static constexpr std::string_view kImpossible = "no possible date and time matching input";
  static constexpr std::string_view kNotEnough = "input is not enough for unique date and time";
  static constexpr std::string_view kInvalid = "input contains invalid characters";
  static constexpr std::string_view kTooShort = "premature end of input";
  static constexpr std::string_view kTooLong = "trailing input";
  static constexpr std::string_view kBadFormat = "bad or unsupported format string";

  using Status = std::expected<void, std::string>;

  static std::unexpected<std::string> fail(std::string_view reason) { return std::unexpected(std::string(reason)); }

  // A run of 1 to max_digits digits, with an optional sign when allowed.
  std::expected<std::int64_t, std::string> number(std::size_t max_digits, bool signed_ok) {
    if (si_ >= s_.size()) return fail(kTooShort);
    bool negative = false;
    if (signed_ok && (s_[si_] == '+' || s_[si_] == '-')) {
      negative = s_[si_] == '-';
      ++si_;
    }
    std::int64_t v = 0;
    std::size_t n = 0;
    while (si_ < s_.size() && n < max_digits && s_[si_] >= '0' && s_[si_] <= '9') {
      if (v > 100'000'000'000'000'000) return fail(kOutOfRange);
      v = v * 10 + (s_[si_] - '0');
      ++si_;
      ++n;
    }
    if (n == 0) return fail(si_ >= s_.size() ? kTooShort : kInvalid);
    return negative ? -v : v;
  }

  // A name, full or abbreviated to three letters, in any letter case; its index.
  template <std::size_t N>
  std::expected<std::int64_t, std::string> name(const std::array<std::string_view, N>& names) {
    if (si_ >= s_.size()) return fail(kTooShort);
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view full = names[i];
      if (s_.size() - si_ >= full.size() && ascii_iequal(s_.substr(si_, full.size()), full)) {
        si_ += full.size();
        return static_cast<std::int64_t>(i);
      }
    }
    for (std::size_t i = 0; i < N; ++i) {
      const std::string_view abbr = names[i].substr(0, 3);
      if (s_.size() - si_ >= 3 && ascii_iequal(s_.substr(si_, 3), abbr)) {
        si_ += 3;
        return static_cast<std::int64_t>(i);
      }
    }
    return fail(kInvalid);
  }

  // Sets a field, refusing a second reading that disagrees with the first.
  Status set(std::optional<std::int64_t>& field, std::int64_t v) {
    if (field && *field != v) return fail(kImpossible);
    field = v;
    return {};
  }

  Status ranged(std::optional<std::int64_t>& field, std::expected<std::int64_t, std::string> v, std::int64_t lo,
                std::int64_t hi) {
    if (!v) return std::unexpected(v.error());
    if (*v < lo || *v > hi) return fail(kOutOfRange);
    return set(field, *v);
  }

  Status directive() {
    char d = f_[fi_ + 1];
    fi_ += 2;
    switch (d) {
      case 'Y': return ranged(year_, number(SIZE_MAX, true), tc::kMinYear, tc::kMaxYear);
      case 'y': return ranged(year2_, number(2, false), 0, 99);
      case 'm': return ranged(month_, number(2, false), 1, 12);
      case 'd': return ranged(day_, number(2, false), 1, 31);
      case 'j': return ranged(ordinal_, number(3, false), 1, 366);
      case 'H': return ranged(hour_, number(2, false), 0, 23);
      case 'I': return ranged(hour12_, number(2, false), 1, 12);
      case 'M': return ranged(minute_, number(2, false), 0, 59);
      case 'S': return ranged(second_, number(2, false), 0, 60);
      case 'B':
      case 'b': {
        auto m = name(kMonthNames);
        if (!m) return std::unexpected(m.error());
        return set(month_, *m + 1);
      }
      case 'A':
      case 'a': {
        auto w = name(kWeekdayNames);
        if (!w) return std::unexpected(w.error());
        return set(weekday_, *w);
      }
      case 'p': {
        if (s_.size() - si_ < 2) return fail(kTooShort);
        const std::string_view ap = s_.substr(si_, 2);
        if (!ascii_iequal(ap, "am") && !ascii_iequal(ap, "pm")) return fail(kInvalid);
        si_ += 2;
        return set(pm_, ascii_iequal(ap, "pm") ? 1 : 0);
      }
      case '%':
        if (si_ >= s_.size()) return fail(kTooShort);
        if (s_[si_] != '%') return fail(kInvalid);
        ++si_;
        return {};
      case '.':
        if (fi_ >= f_.size() || !fraction_digits(f_[fi_]) || fi_ + 1 >= f_.size() || f_[fi_ + 1] != 'f') {
          return fail(kBadFormat);
        }
        fi_ += 2;
        if (si_ >= s_.size()) return fail(kTooShort);
        if (s_[si_] != '.') return fail(kInvalid);
        ++si_;
        return digits(*fraction_digits(f_[fi_ - 2]));
      default:
        if (auto n = fraction_digits(d); n && fi_ < f_.size() && f_[fi_] == 'f') {
          ++fi_;
          return digits(*n);
        }
        return fail(kBadFormat);
    }
  }

  // Exactly n digits of a fraction, read and dropped (a date has no time of day).
  Status digits(int n) {
    for (int i = 0; i < n; ++i) {
      if (si_ >= s_.size()) return fail(kTooShort);
      if (s_[si_] < '0' || s_[si_] > '9') return fail(kInvalid);
      ++si_;
    }
    return {};
  }

  std::expected<std::int64_t, std::string> finish() {
    if (hour_ && hour12_ && (*hour_ % 12 == 0 ? 12 : *hour_ % 12) != *hour12_) return fail(kImpossible);
    std::optional<std::int64_t> year = year_;
    if (!year && year2_) year = *year2_ < 70 ? 2000 + *year2_ : 1900 + *year2_;
    if (year && year_ && year2_ && tc::floor_mod(*year_, 100) != *year2_) return fail(kImpossible);
    if (!year) return fail(kNotEnough);
    std::optional<std::int64_t> days;
    if (month_ && day_) {
      days = tc::days_from_civil(*year, static_cast<unsigned>(*month_), static_cast<unsigned>(*day_));
      if (!days) return fail(kImpossible);
    }
    if (ordinal_) {
      const std::int64_t length = tc::is_leap_year(*year) ? 366 : 365;
      if (*ordinal_ > length) return fail(kImpossible);
      const std::int64_t from_ordinal = tc::detail::days_from_civil_unchecked(*year, 1, 1) + *ordinal_ - 1;
      if (days && *days != from_ordinal) return fail(kImpossible);
      days = from_ordinal;
    }
    if (!days) return fail(kNotEnough);
    if (weekday_ && weekday_from_sunday(*days) != *weekday_) return fail(kImpossible);
    return *days;
  }

  std::string_view s_;
  std::string_view f_;
  std::size_t si_ = 0;
  std::size_t fi_ = 0;
  std::optional<std::int64_t> year_, year2_, month_, day_, ordinal_, hour_, hour12_, minute_, second_, weekday_, pm_;
};

}  // namespace

SQLResult<std::string> format_directives(const NaiveDateTime& dt, std::string_view directives) {
  std::string out;
  out.reserve(directives.size() + 16);
  const std::int64_t hour = dt.seconds / 3600;
  const std::int64_t weekday = weekday_from_sunday(dt.days);
  for (std::size_t i = 0; i < directives.size(); ++i) {
    const char c = directives[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= directives.size()) return std::unexpected(bad_directive("%"));
    const char d = directives[++i];
    switch (d) {
      case 'Y': tc::append_year(out, dt.date.year); break;
      case 'y': append_padded(out, tc::floor_mod(dt.date.year, 100), 2); break;
      case 'B': out += kMonthNames[dt.date.month - 1]; break;
      case 'b': out += kMonthNames[dt.date.month - 1].substr(0, 3); break;
      case 'm': append_padded(out, dt.date.month, 2); break;
      case 'A': out += kWeekdayNames[weekday]; break;
      case 'a': out += kWeekdayNames[weekday].substr(0, 3); break;
      case 'j':
        append_padded(out, dt.days - tc::detail::days_from_civil_unchecked(dt.date.year, 1, 1) + 1, 3);
        break;
      case 'd': append_padded(out, dt.date.day, 2); break;
      case 'H': append_padded(out, hour, 2); break;
      case 'I': append_padded(out, hour % 12 == 0 ? 12 : hour % 12, 2); break;
      case 'M': append_padded(out, (dt.seconds / 60) % 60, 2); break;
      case 'S': append_padded(out, dt.seconds % 60, 2); break;
      case 'p': out += hour < 12 ? "AM" : "PM"; break;
      case '%': out += '%'; break;
      case '.': {
        if (i + 2 < directives.size() && fraction_digits(directives[i + 1]) && directives[i + 2] == 'f') {
          out += '.';
          append_fraction(out, dt.nanos, *fraction_digits(directives[i + 1]));
          i += 2;
          break;
        }
        return std::unexpected(bad_directive(directives.substr(i - 1, std::min<std::size_t>(4, directives.size() - i + 1))));
      }
      default:
        if (auto n = fraction_digits(d); n && i + 1 < directives.size() && directives[i + 1] == 'f') {
          append_fraction(out, dt.nanos, *n);
          ++i;
          break;
        }
        return std::unexpected(bad_directive(directives.substr(i - 1, 2)));
    }
  }
  return out;
}

std::expected<std::int64_t, std::string> parse_date_directives(std::string_view text, std::string_view directives) {
  return DateReader(text, directives).run();
}

std::string pg_to_strftime_fmt(std::string_view pg_template) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kSteps = {{
      {"YYYY", "%Y"}, {"YY", "%y"},   {"Month", "%B"}, {"Mon", "%b"}, {"MM", "%m"},  {"Day", "%A"},
      {"Dy", "%a"},   {"DDD", "%j"},  {"DD", "%d"},    {"HH24", "%H"}, {"HH12", "%I"}, {"MI", "%M"},
      {"SS", "%S"},   {"US", "%6f"},  {"MS", "%3f"},   {"AM", "%p"},  {"PM", "%p"},
  }};
  std::string text(pg_template);
  for (const auto& [from, to] : kSteps) {
    if (text.find(from) == std::string::npos) continue;
    std::string next;
    next.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
      next.append(text, pos, hit - pos);
      next += to;
      pos = hit + from.size();
    }
    next.append(text, pos);
    text = std::move(next);
  }
  return text;
}

SQLResult<std::string> format_temporal(const TemporalValue& v, std::string_view pg_template) {
  NaiveDateTime dt;
  if (const auto* t = v.get_if<TemporalValue::Time>()) {
    const std::int64_t m = tc::floor_mod(t->micros, tc::kMicrosPerDay);
    dt = NaiveDateTime{0, CivilDate{}, m / tc::kMicrosPerSecond, (m % tc::kMicrosPerSecond) * 1000};
  } else if (const auto* tz = v.get_if<TemporalValue::TimeTz>()) {
    const std::int64_t m = tc::floor_mod(tz->micros, tc::kMicrosPerDay);
    dt = NaiveDateTime{0, CivilDate{}, m / tc::kMicrosPerSecond, (m % tc::kMicrosPerSecond) * 1000};
  } else if (v.get_if<TemporalValue::Interval>()) {
    return std::unexpected(SQLError::unsupported("to_char(interval, text)"));
  } else {
    auto naive = temporal_naive(v);
    if (!naive) return std::unexpected(std::move(naive.error()));
    dt = *naive;
  }
  return format_directives(dt, pg_to_strftime_fmt(pg_template));
}

SQLResult<std::string> format_pg_number(std::string_view pg_template, double x) {
  std::size_t k = 0;
  for (char c : pg_template) k += (c == '9' || c == '0') ? 1 : 0;
  if (k == 0) return conversion::float_to_text(x);
  if (k > kMaxNumberWidth) {
    return std::unexpected(SQLError::type_mismatch("to_char: template has more than 65535 digit positions"));
  }
  if (const auto point = pg_template.find('.'); point != std::string_view::npos) {
    const auto next = pg_template.find('.', point + 1);
    const std::size_t p = (next == std::string_view::npos ? pg_template.size() : next) - point - 1;
    if (p > kMaxNumberWidth) {
      return std::unexpected(SQLError::type_mismatch("to_char: template has more than 65535 fraction digits"));
    }
    return fmt::format("{:.{}f}", x, p);
  }
  return fmt::format("{:0{}.0f}", std::trunc(x), k);
}

}  // namespace zoq_sql::expr::time
