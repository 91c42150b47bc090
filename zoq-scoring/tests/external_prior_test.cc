#include "zoq-scoring/external_prior.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/chrono.h>

#include "recency.h"

namespace {

using zoq_core::types::value::Value;
using zoq_core::types::value::ValueMap;
using namespace zoq_scoring::external_prior;

std::chrono::system_clock::time_point at_unix_seconds(std::int64_t s) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(s));
}

// 2024-05-01T12:00:00Z
constexpr std::int64_t kMay1Noon = 1714564800;

TEST(ParseTimestamp, AcceptsRfc3339WithOffsetOnly) {
  struct Case {
    Value value;
    std::optional<Instant> instant;
  };
  const Case cases[] = {
      {Value::str("2024-05-01T12:00:00Z"), Instant{kMay1Noon, 0}},
      {Value::str("2024-05-01T14:00:00+02:00"), Instant{kMay1Noon, 0}},
      {Value::str("2024-05-01t07:30:00-04:30"), Instant{kMay1Noon, 0}},
      {Value::str("2024-05-01T12:00:00.25z"), Instant{kMay1Noon, 250'000'000}},
      {Value::str("2024-05-01T12:00:00.1234567891Z"), Instant{kMay1Noon, 123'456'789}},
      {Value::str("1969-12-31T23:59:59Z"), Instant{-1, 0}},
      {Value::str("2024-02-29T00:00:00Z"), Instant{1709164800, 0}},
      {Value::str("2023-02-29T00:00:00Z"), std::nullopt},
      {Value::str("2024-05-01"), std::nullopt},
      {Value::str("2024-05-01T12:00:00"), std::nullopt},
      {Value::str("2024-05-01 12:00:00Z"), std::nullopt},
      {Value::str("2024-05-01T12:00:00.Z"), std::nullopt},
      {Value::str("2024-05-01T24:00:00Z"), std::nullopt},
      {Value::str("2024-05-01T12:00:00+2:00"), std::nullopt},
      {Value::str("2024-05-01T12:00:00Z "), std::nullopt},
      {Value::str("yesterday"), std::nullopt},
      {Value::str(""), std::nullopt},
      {Value::integer(kMay1Noon), std::nullopt},
      {Value::null(), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_timestamp(c.value);
    EXPECT_EQ(got, c.instant) << (c.value.kind() == zoq_core::types::value::ValueKind::Str ? c.value.as_str() : "");
  }
}

TEST(RecencyPrior, DecaysWithAgeAndIsNeutralWithoutATimestamp) {
  using detail::recency_at;
  const auto now = at_unix_seconds(kMay1Noon + 30 * 86400);
  auto doc = [](Value v) {
    ValueMap m;
    m.emplace("ts", std::move(v));
    return m;
  };
  EXPECT_DOUBLE_EQ(recency_at(doc(Value::str("2024-05-01T12:00:00Z")), "ts", 30.0, now), 0.5 + 0.4 / std::exp(1.0));
  EXPECT_DOUBLE_EQ(recency_at(doc(Value::str("2024-05-01T14:00:00+02:00")), "ts", 30.0, now),
                   0.5 + 0.4 / std::exp(1.0));
  // Stamped now or in the future: age 0.
  EXPECT_EQ(recency_at(doc(Value::str("2024-05-31T12:00:00Z")), "ts", 30.0, now), 0.9);
  EXPECT_EQ(recency_at(doc(Value::str("2999-01-01T00:00:00Z")), "ts", 30.0, now), 0.9);
  EXPECT_NEAR(recency_at(doc(Value::str("2024-03-02T12:00:00Z")), "ts", 30.0, now), 0.5 + 0.4 * std::exp(-3.0), 1e-12);
  // Ages far outside 64-bit nanoseconds still come out right.
  EXPECT_NEAR(recency_at(doc(Value::str("0001-01-01T00:00:00Z")), "ts", 30.0, now), 0.5, 1e-12);
  for (Value v : {Value::str("2024-05-01"), Value::str("yesterday"), Value::integer(kMay1Noon), Value::null(),
                  Value::boolean(true)}) {
    EXPECT_EQ(recency_at(doc(v), "ts", 30.0, now), 0.5);
  }
  EXPECT_EQ(recency_at(ValueMap{}, "ts", 30.0, now), 0.5);
  EXPECT_EQ(recency_at(doc(Value::str("2024-05-01T12:00:00Z")), "TS", 30.0, now), 0.5);
  // tau 0 with a positive age drives the decay to nothing.
  EXPECT_EQ(recency_at(doc(Value::str("2024-05-01T12:00:00Z")), "ts", 0.0, now), 0.5);
}

TEST(RecencyPrior, ReadsTheClock) {
  auto prior = recency_prior("ts", 30.0);
  ValueMap fields;
  fields.emplace("ts", Value::str("2999-01-01T00:00:00Z"));
  EXPECT_EQ((*prior)(fields), 0.9);
  const auto month_ago = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) -
                         std::chrono::days(30);
  fields["ts"] = Value::str(fmt::format("{:%Y-%m-%dT%H:%M:%S}+00:00", month_ago));
  EXPECT_NEAR((*prior)(fields), 0.5 + 0.4 / std::exp(1.0), 1e-6);
}

TEST(AuthorityPrior, MapsLevelTexts) {
  auto defaults = authority_prior("level");
  LevelMap custom{{"1", 0.9}, {"true", 1.5}, {"0.5", 0.1}};
  auto caller = authority_prior("level", custom);
  struct Case {
    const ExternalPrior* prior;
    std::optional<Value> value;
    double expected;
  };
  const Case cases[] = {
      {&defaults, Value::str("high"), 0.8},
      {&defaults, Value::str("medium"), 0.6},
      {&defaults, Value::str("low"), 0.4},
      {&defaults, Value::str("High"), 0.5},
      {&defaults, std::nullopt, 0.5},
      {&defaults, Value::null(), 0.5},
      {&caller, Value::integer(1), 0.9},
      {&caller, Value::str("1"), 0.9},
      {&caller, Value::floating(1.0), 0.9},
      {&caller, Value::floating(0.5), 0.1},
      {&caller, Value::boolean(true), 1.5},  // returned as given, not clamped
      {&caller, Value::boolean(false), 0.5},
      {&caller, Value::str("high"), 0.5},    // the caller's map replaces the defaults
      {&caller, Value::bytes({'1'}), 0.5},
      {&caller, Value::list({Value::integer(1)}), 0.5},
  };
  for (const auto& c : cases) {
    ValueMap fields;
    fields.emplace("other", Value::str("high"));
    if (c.value) fields.emplace("level", *c.value);
    EXPECT_EQ((**c.prior)(fields), c.expected) << (c.value ? c.value->kind_name() : "missing");
  }
}

}  // namespace
