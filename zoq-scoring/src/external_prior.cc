#include "zoq-scoring/external_prior.h"

#include <chrono>
#include <cmath>
#include <string_view>

#include "float_text.h"
#include "recency.h"

namespace zoq_scoring::external_prior {

namespace {

constexpr double kNeutral = 0.5;

// Reads exactly `n` ASCII digits at `pos`.
bool read_digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// date-time = YYYY-MM-DD "T" hh:mm:ss [.frac] ("Z" / ("+" / "-") hh:mm), "T" and "Z" in
// either case.
std::optional<Instant> parse_rfc3339(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!read_digits(s, 0, 4, year) || s.size() < 5 || s[4] != '-') return std::nullopt;
  if (!read_digits(s, 5, 2, month) || s.size() < 8 || s[7] != '-') return std::nullopt;
  if (!read_digits(s, 8, 2, day) || s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return std::nullopt;
  if (!read_digits(s, 11, 2, hour) || s.size() < 14 || s[13] != ':') return std::nullopt;
  if (!read_digits(s, 14, 2, minute) || s.size() < 17 || s[16] != ':') return std::nullopt;
  if (!read_digits(s, 17, 2, second)) return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits beyond nanoseconds are dropped.
      if (digits < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[pos] - '0');
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
    for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  int offset_seconds = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!read_digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':') return std::nullopt;
    if (!read_digits(s, pos + 4, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_seconds = sign * (oh * 3600 + om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // A leap second (60) is accepted as RFC 3339 allows it and lands on the next minute.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days(ymd).time_since_epoch().count();
  const std::int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return Instant{local - offset_seconds, nanos};
}

std::optional<std::string> level_text(const Value& v) {
  using zoq_core::types::value::ValueKind;
  switch (v.kind()) {
    case ValueKind::Str: return v.as_str();
    case ValueKind::Bool: return std::string(v.as_bool() ? "true" : "false");
    case ValueKind::Int: return std::to_string(v.as_int());
    case ValueKind::Float: return zoq_scoring::detail::float_text(v.as_float());
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<Instant> parse_timestamp(const Value& value) {
  if (value.kind() != zoq_core::types::value::ValueKind::Str) return std::nullopt;
  return parse_rfc3339(value.as_str());
}

namespace detail {

double recency_at(const ValueMap& fields, const std::string& field, double tau_days,
                  std::chrono::system_clock::time_point now) {
  auto it = fields.find(field);
  if (it == fields.end()) return kNeutral;
  const auto instant = parse_timestamp(it->second);
  if (!instant) return kNeutral;
  // 128-bit nanoseconds: the difference of two instants years apart does not fit 64 bits.
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  const __int128 then_ns = static_cast<__int128>(instant->unix_seconds) * 1'000'000'000 + instant->nanos;
  const __int128 age_ns = static_cast<__int128>(now_ns) - then_ns;
  // Whole milliseconds, truncated toward zero.
  const auto age_ms = static_cast<std::int64_t>(age_ns / 1'000'000);
  double age_days = static_cast<double>(age_ms) / 1000.0 / 86400.0;
  if (age_days < 0.0) age_days = 0.0;
  return 0.5 + 0.4 * std::exp(-age_days / tau_days);
}

}  // namespace detail

ExternalPrior recency_prior(std::string field, double tau_days) {
  return std::make_shared<const std::function<double(const ValueMap&)>>(
      [field = std::move(field), tau_days](const ValueMap& fields) {
        return detail::recency_at(fields, field, tau_days, std::chrono::system_clock::now());
      });
}

ExternalPrior authority_prior(std::string field, std::optional<LevelMap> levels) {
  LevelMap map = levels ? std::move(*levels) : LevelMap{{"high", 0.8}, {"medium", 0.6}, {"low", 0.4}};
  return std::make_shared<const std::function<double(const ValueMap&)>>(
      [field = std::move(field), map = std::move(map)](const ValueMap& fields) {
        auto it = fields.find(field);
        if (it == fields.end()) return kNeutral;
        const auto text = level_text(it->second);
        if (!text) return kNeutral;
        auto level = map.find(*text);
        return level == map.end() ? kNeutral : level->second;
      });
}

}  // namespace zoq_scoring::external_prior
