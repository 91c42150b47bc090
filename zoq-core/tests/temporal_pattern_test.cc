#include "zoq-core/types/temporal_pattern.h"

#include <gtest/gtest.h>

namespace zoq_core::types::temporal {
namespace {

// The fields a pattern read, as one line, or "none".
std::string show(const std::optional<PatternFields>& f) {
  if (!f) return "none";
  std::string out;
  append_pattern(out, "%Y-%m-%d %H:%M:%S", CivilDate{f->year, f->month, f->day}, f->hour,
                 f->minute, f->second);
  out += " ns=" + std::to_string(f->nanos);
  if (f->offset_seconds) out += " off=" + std::to_string(*f->offset_seconds);
  return out;
}

struct Case {
  const char* pattern;
  const char* text;
  const char* expected;
};

TEST(TemporalPattern, Directives) {
  const Case cases[] = {
      {"%Y-%m-%d", "2024-02-29", "2024-02-29 00:00:00 ns=0"},
      {"%Y-%m-%d", "+12345-06-07", "+12345-06-07 00:00:00 ns=0"},
      {"%Y-%m-%d", "-0044-03-15", "-0044-03-15 00:00:00 ns=0"},
      {"%Y-%m-%d", "-044-03-15", "none"},
      {"%Y-%m-%d", "02024-01-01", "none"},
      {"%Y-%m-%d", "2023-02-29", "none"},
      {"%Y-%m-%d", "2024-02-30", "none"},
      {"%Y", "2024", "2024-01-01 00:00:00 ns=0"},
      {"%H:%M:%S", "23:59:60", "1970-01-01 23:59:60 ns=0"},
      {"%H:%M:%S", "23:59:61", "none"},
      {"%H:%M", "7:05", "1970-01-01 07:05:00 ns=0"},
      {"%H:%M", "07:5", "1970-01-01 07:05:00 ns=0"},
      {"%H:%M", "007:05", "none"},
      {"%S%.f", "1.000000001", "1970-01-01 00:00:01 ns=1"},
      {"%S%.f", "1.5", "1970-01-01 00:00:01 ns=500000000"},
      {"%S%.f", "1.1234567891", "1970-01-01 00:00:01 ns=123456789"},
      {"%S%.f", "1", "1970-01-01 00:00:01 ns=0"},
      {"%S%.f", "1.", "none"},
      {"%S%.fZ", "1.Z", "none"},
      {"%H%z", "01+0530", "1970-01-01 01:00:00 ns=0 off=19800"},
      {"%H%z", "01+05:30", "1970-01-01 01:00:00 ns=0 off=19800"},
      {"%H%:z", "01-0530", "1970-01-01 01:00:00 ns=0 off=-19800"},
      {"%H%:z", "01-05:30", "1970-01-01 01:00:00 ns=0 off=-19800"},
      {"%H%z", "01+05", "none"},
      {"%H%:z", "01+05", "none"},
      {"%H%#z", "01+05", "1970-01-01 01:00:00 ns=0 off=18000"},
      {"%H%#z", "01-05", "1970-01-01 01:00:00 ns=0 off=-18000"},
      {"%H%#z", "01+0530", "1970-01-01 01:00:00 ns=0 off=19800"},
      {"%H%#z", "01+05:30", "1970-01-01 01:00:00 ns=0 off=19800"},
      {"%H%#z", "01+05:", "none"},
      {"%H%#z", "01+053", "none"},
      {"%H%#z", "01+5", "none"},
      {"%H%z", "01+24:00", "none"},
      {"%H%z", "01+00:60", "none"},
      {"%H%z", "01Z", "none"},
      // Literal characters must stand as written, and the text must be used up.
      {"%Y-%m-%dT%H:%M", "2024-01-02t03:04", "none"},
      {"%Y-%m-%d %H:%M", "2024-01-02  03:04", "none"},
      {"%Y-%m-%d", "2024-01-02 ", "none"},
      {"%Y-%m-%d", "2024-01", "none"},
      {"%Q", "x", "none"},
      {"%", "", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_pattern(c.text, c.pattern)), c.expected)
        << "pattern '" << c.pattern << "' text '" << c.text << "'";
  }
}

TEST(TemporalPattern, Rfc3339) {
  const Case cases[] = {
      {"", "2024-01-02T03:04:05Z", "2024-01-02 03:04:05 ns=0 off=0"},
      {"", "2024-01-02t03:04:05z", "2024-01-02 03:04:05 ns=0 off=0"},
      {"", "2024-01-02 03:04:05.123+05:30", "2024-01-02 03:04:05 ns=123000000 off=19800"},
      {"", "2024-01-02T03:04:05-00:01", "2024-01-02 03:04:05 ns=0 off=-60"},
      {"", "2016-12-31T23:59:60Z", "2016-12-31 23:59:60 ns=0 off=0"},
      {"", "2024-01-02T03:04:05+0530", "none"},
      {"", "2024-01-02T03:04:05+05", "none"},
      {"", "2024-01-02T03:04:05", "none"},
      {"", "2024-01-02T03:04Z", "none"},
      {"", "2024-1-02T03:04:05Z", "none"},
      {"", "2024-02-30T03:04:05Z", "none"},
      {"", "2024-01-02T24:00:00Z", "none"},
      {"", "2024-01-02T03:04:05.Z", "none"},
      {"", "2024-01-02T03:04:05+24:00", "none"},
      {"", "+2024-01-02T03:04:05Z", "none"},
      {"", "2024-01-02T03:04:05Zx", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(parse_rfc3339(c.text)), c.expected) << c.text;
  }
}

TEST(TemporalPattern, TimestampMicrosAppliesTheOffset) {
  const auto f = parse_rfc3339("1970-01-01T05:30:00.000001+05:30");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->timestamp_micros(), 1);
  const auto leap = parse_pattern("1970-01-01 23:59:60", "%Y-%m-%d %H:%M:%S");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->timestamp_micros(), kMicrosPerDay);
}

TEST(TemporalPattern, Writing) {
  std::string out;
  append_pattern(out, "%Y-%m-%d %H:%M:%S", CivilDate{-1, 12, 31}, 23, 5, 9);
  EXPECT_EQ(out, "-0001-12-31 23:05:09");
  out.clear();
  append_pattern(out, "%H:%M:%S", CivilDate{}, 0, 0, 0);
  EXPECT_EQ(out, "00:00:00");
  struct YearCase {
    std::int64_t year;
    const char* text;
  };
  const YearCase years[] = {{0, "0000"},         {9999, "9999"},         {10000, "+10000"},
                            {-1, "-0001"},       {-262144, "-262144"},   {262143, "+262143"},
                            {42, "0042"}};
  for (const auto& y : years) {
    out.clear();
    append_year(out, y.year);
    EXPECT_EQ(out, y.text);
  }
}

}  // namespace
}  // namespace zoq_core::types::temporal
