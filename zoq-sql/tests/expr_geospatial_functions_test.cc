#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/scalar_helpers/value_helpers.h"
#include "expr/time/naive_date_time.h"
#include "expr_scalar_cases.h"
#include "zoq-sql/expr/conversion.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr::scalar_geospatial {
namespace {

using namespace zoq_sql::expr::testing;

using Case = CallCase;

// The instant the shared timestamp reader gives, as overlaps compares it.
SQLResult<std::int64_t> timestamp_micros(std::string_view text) {
  auto when = time::parse_timestamp(text);
  if (!when) return std::unexpected(std::move(when.error()));
  return time::micros_from_naive(*when);
}

void run(const std::vector<Case>& cases) { expect_family_calls(eval_geospatial_functions, cases); }

TEST(GeospatialFunctions, PointAndDistance) {
  run({
      {"point", {I(1), I(2)}, ok(L({F(1.0), F(2.0)}))},
      {"point", {S("1.5"), D("2.25")}, ok(L({F(1.5), F(2.25)}))},
      {"point", {N(), I(2)}, err("type mismatch: expected number, got Null", "42804")},
      {"point", {I(1)}, err("type mismatch: point takes 2 args", "42804")},
      {"st_distance", {L({F(0), F(0)}), L({F(3), F(4)})}, ok(F(5.0))},
      {"st_distance", {L({I(0), I(0)}), S("(3,4)")}, ok(F(5.0))},
      {"st_distance", {S("[1, 1]"), S("1,1")}, ok(F(0.0))},
      {"st_distance", {L({F(0), F(0)})}, err("type mismatch: st_distance takes 2 args", "42804")},
      {"st_distance", {I(1), N()}, err("type mismatch: point: not coercible Int(1)", "42804")},
      {"st_distance", {L({F(0), F(0)}), N()}, err("type mismatch: point: not coercible Null", "42804")},
  });
}

TEST(GeospatialFunctions, WithinRadius) {
  const Value origin = L({F(0), F(0)});
  const Value p34 = L({F(3), F(4)});
  run({
      {"st_dwithin", {origin, p34, I(5)}, ok(B(true))},
      {"st_dwithin", {origin, p34, F(4.9)}, ok(B(false))},
      {"st_within", {L({F(1), F(1)}), L({F(1), F(1)})}, ok(B(true))},
      {"st_within", {origin, L({F(0), F(1)})}, ok(B(false))},
      {"st_dwithin", {origin, p34, S("NaN")}, ok(B(false))},
      {"st_dwithin", {origin, S("NaN,0"), F(1e300)}, ok(B(false))},
      {"st_dwithin", {origin, p34, N()}, err("type mismatch: expected number, got Null", "42804")},
      {"st_within", {origin}, err("type mismatch: st_within takes 2-3 args", "42804")},
      {"st_within", {origin, origin, I(1), I(2)}, err("type mismatch: st_within takes 2-3 args", "42804")},
      {"st_dwithin", {origin}, err("type mismatch: st_dwithin takes 2-3 args", "42804")},
  });
}

TEST(GeospatialFunctions, Overlaps) {
  const std::string count_error = err("type mismatch: overlaps takes 4 args (start1, end1, start2, end2)", "42804");
  run({
      {"overlaps", {S("2024-01-01"), S("2024-01-10"), S("2024-01-05"), S("2024-01-20")}, ok(B(true))},
      {"overlaps", {S("2024-01-01"), S("2024-01-05"), S("2024-01-05"), S("2024-01-10")}, ok(B(false))},
      // A pair written end first is the same period.
      {"overlaps", {S("2024-01-10"), S("2024-01-01"), S("2024-01-05"), S("2024-01-20")}, ok(B(true))},
      {"overlaps", {S("2024-01-05"), S("2024-01-01"), S("2024-01-20"), S("2024-01-03")}, ok(B(true))},
      // Periods that start together overlap, even an empty one; an empty one at the end does not.
      {"overlaps", {S("2024-01-05"), S("2024-01-05"), S("2024-01-05"), S("2024-01-05")}, ok(B(true))},
      {"overlaps", {S("2024-01-05"), S("2024-01-05"), S("2024-01-01"), S("2024-01-10")}, ok(B(true))},
      {"overlaps", {S("2024-01-01"), S("2024-01-05"), S("2024-01-05"), S("2024-01-05")}, ok(B(false))},
      {"overlaps", {S("2024-01-01"), S("2024-01-02"), S("2024-01-03"), S("2024-01-04")}, ok(B(false))},
      // Temporal values are read through their SQL text.
      {"overlaps", {Date(0), Date(10), S("1970-01-05 12:00:00"), S("1970-02-01T00:00:00Z")}, ok(B(true))},
      {"overlaps", {N(), S("2024-01-10"), S("2024-01-05"), S("2024-01-20")},
       err("type mismatch: cannot parse timestamp \"\"", "42804")},
      {"overlaps", {S("2024-01-01"), S("2024-01-10"), S("2024-01-05")}, count_error},
  });
}

TEST(GeospatialFunctions, ForeignNamesAreNotHandled) { run({{"points", {I(1), I(2)}, "NotHandled"}}); }

std::string point_text(const Value& v) {
  auto r = scalar_helpers::point_xy(v);
  if (!r) return outcome(SQLResult<Value>(std::unexpected(r.error())));
  return "(" + conversion::float_to_text(r->first) + ", " + conversion::float_to_text(r->second) + ")";
}

TEST(PointXy, ReadsListsAndText) {
  const std::pair<Value, std::string> cases[] = {
      {S("(1, 2)"), "(1, 2)"},
      {S("[1,2]"), "(1, 2)"},
      {S("((1e3 , -2.5))"), "(1000, -2.5)"},
      {S("inf,NaN"), "(inf, NaN)"},
      {S(" (1,2)"), err("type mismatch: point.x: invalid float literal", "42804")},
      {S("1,2,3"), err("type mismatch: point: cannot parse \"1,2,3\"", "42804")},
      {S("1"), err("type mismatch: point: cannot parse \"1\"", "42804")},
      {S("(,2)"), err("type mismatch: point.x: cannot parse float from empty string", "42804")},
      {S("1,0x10"), err("type mismatch: point.y: invalid float literal", "42804")},
      {L({I(1), I(2)}), "(1, 2)"},
      {L({S("a"), I(2)}), err("invalid input syntax for type double precision: \"a\"", "22P02")},
      {L({I(1), I(2), I(3)}), err("type mismatch: point: not coercible List([Int(1), Int(2), Int(3)])", "42804")},
      {I(1), err("type mismatch: point: not coercible Int(1)", "42804")},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(point_text(v), expected) << zoq_core::types::value::to_debug_string(v);
}

TEST(TimestampText, ReadingsInOrder) {
  constexpr std::int64_t kHour = 3'600'000'000;
  constexpr std::int64_t kJan1st2024 = 19'723LL * 24 * kHour;
  const std::pair<std::string_view, std::int64_t> accepted[] = {
      {"2024-01-01T10:00:00+02:00", kJan1st2024 + 8 * kHour},
      {"2024-01-01t10:00:00Z", kJan1st2024 + 10 * kHour},
      {"2024-01-01 10:00:00+02", kJan1st2024 + 10 * kHour},
      {"2024-01-01 10:00:00+0230", kJan1st2024 + 10 * kHour},
      {"2024-01-01 10:00:00.25+02:30", kJan1st2024 + 7 * kHour + 30 * 60'000'000 + 250'000},
      {"2024-01-01T10:00:00.123456789", kJan1st2024 + 10 * kHour + 123'456},
      {"2024-01-01 10:00:00", kJan1st2024 + 10 * kHour},
      {"2024-01-01", kJan1st2024},
      {"1969-12-31", -24 * kHour},
  };
  for (const auto& [text, micros] : accepted) {
    auto r = timestamp_micros(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(*r, micros) << text;
  }
  for (std::string_view bad : {"2024-02-30", "2024-01-01 24:00:00", "2024-01-01 10:00", "2024-01-01T10:00:00+2",
                               "2024-01-01 10:00:00.", " 2024-01-01", "x"}) {
    auto r = timestamp_micros(bad);
    ASSERT_FALSE(r) << bad;
    std::string quoted;
    zoq_core::debug_text::append_quoted(quoted, bad);
    EXPECT_EQ(r.error().to_string(), "type mismatch: cannot parse timestamp " + quoted);
  }
}

}  // namespace
}  // namespace zoq_sql::expr::scalar_geospatial
