// Random values across the whole representable range are written as SQL text and read
// back by the reader of their kind; the fields must come back exactly.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "zoq-core/types/temporal.h"

namespace zoq_core::types::temporal {
namespace {

using TV = TemporalValue;

constexpr int kRounds = 20000;

// A fixed seed keeps failures reproducible; the first draws of each generator are the
// range ends, where arithmetic is most likely to break.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : rng_(seed) {}

  std::int64_t in(std::int64_t lo, std::int64_t hi, int round) {
    if (round == 0) return lo;
    if (round == 1) return hi;
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
  }

 private:
  std::mt19937_64 rng_;
};

void expect_round_trip(const TV& v, std::optional<TV> (*reader)(std::string_view)) {
  const std::string text = v.to_sql_string();
  const auto back = reader(text);
  ASSERT_TRUE(back) << v.to_debug_string() << " wrote '" << text << "'";
  ASSERT_EQ(back->to_debug_string(), v.to_debug_string()) << "text '" << text << "'";
}

constexpr std::int64_t kFirstMicros = kMinCalendarDay * kMicrosPerDay;
constexpr std::int64_t kLastMicros = (kMaxCalendarDay + 1) * kMicrosPerDay - 1;

TEST(TemporalRoundTrip, Dates) {
  Draw draw(1);
  for (int i = 0; i < kRounds; ++i) {
    const auto days = static_cast<std::int32_t>(draw.in(kMinCalendarDay, kMaxCalendarDay, i));
    expect_round_trip(TV::date(days), &TV::parse_date);
  }
}

TEST(TemporalRoundTrip, Times) {
  Draw draw(2);
  for (int i = 0; i < kRounds; ++i) {
    expect_round_trip(TV::time(draw.in(0, kMicrosPerDay - 1, i)), &TV::parse_time);
  }
}

TEST(TemporalRoundTrip, TimesWithZone) {
  Draw draw(3);
  for (int i = 0; i < kRounds; ++i) {
    const std::int64_t micros = draw.in(0, kMicrosPerDay - 1, i);
    const auto offset = static_cast<std::int32_t>(draw.in(-(23 * 60 + 59), 23 * 60 + 59, i));
    expect_round_trip(TV::time_tz(micros, offset), &TV::parse_time_tz);
  }
}

TEST(TemporalRoundTrip, Timestamps) {
  Draw draw(4);
  for (int i = 0; i < kRounds; ++i) {
    expect_round_trip(TV::timestamp(draw.in(kFirstMicros, kLastMicros, i)), &TV::parse_timestamp);
  }
}

TEST(TemporalRoundTrip, TimestampsWithZone) {
  Draw draw(5);
  for (int i = 0; i < kRounds; ++i) {
    expect_round_trip(TV::timestamp_tz(draw.in(kFirstMicros, kLastMicros, i)),
                      &TV::parse_timestamp_tz);
  }
}

TEST(TemporalRoundTrip, Intervals) {
  constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();
  constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
  constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
  constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
  Draw draw(6);
  for (int i = 0; i < kRounds; ++i) {
    // Every third value keeps some parts at zero, where the text leaves them out.
    const auto months = static_cast<std::int32_t>(i % 3 == 2 ? 0 : draw.in(kI32Min, kI32Max, i));
    const auto days = static_cast<std::int32_t>(i % 5 == 4 ? 0 : draw.in(kI32Min, kI32Max, i));
    const std::int64_t micros = i % 7 == 6 ? 0 : draw.in(kI64Min, kI64Max, i);
    expect_round_trip(TV::interval(months, days, micros), &TV::parse_interval);
  }
}

}  // namespace
}  // namespace zoq_core::types::temporal
