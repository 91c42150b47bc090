#include "zoq-core/types/temporal_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zoq-core/json/describe.h"

namespace zoq_core::types::temporal {
namespace {

std::string written(const TemporalValue& v) {
  std::string out;
  serialize(v, out);
  return out;
}

// Reads from all four sources; `buffered_only` marks inputs that only buffered content takes.
struct Sources {
  json::JsonResult<TemporalValue> text, bytes, tree, buffered;
};

Sources read_all(std::string_view text) {
  auto content = json::parse(text);
  EXPECT_TRUE(content.has_value()) << text;
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return {deserialize(text), deserialize(std::span<const std::uint8_t>(data, text.size())), deserialize_tree(*content),
          deserialize_buffered(*content)};
}

TEST(TemporalJson, WrittenFormsReadBackFromEverySource) {
  const std::vector<std::pair<TemporalValue, std::string>> cases = {
      {TemporalValue::date(365), R"({"$zoq_type":"date","days":365})"},
      {TemporalValue::time(0), R"({"$zoq_type":"time","micros":0})"},
      {TemporalValue::time_tz(0, 540), R"({"$zoq_type":"time_tz","micros":0,"offset_minutes":540})"},
      {TemporalValue::timestamp(-86400000000), R"({"$zoq_type":"timestamp","micros":-86400000000})"},
      {TemporalValue::timestamp_tz(1), R"({"$zoq_type":"timestamp_tz","micros":1})"},
      {TemporalValue::interval(14, 3, 0), R"({"$zoq_type":"interval","months":14,"days":3,"micros":0})"},
      // Out-of-day times and offsets are carried unchanged.
      {TemporalValue::time(-5), R"({"$zoq_type":"time","micros":-5})"},
      {TemporalValue::time_tz(100000000000, 100000), R"({"$zoq_type":"time_tz","micros":100000000000,"offset_minutes":100000})"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(written(v), text);
    const auto r = read_all(text);
    for (const auto* got : {&r.text, &r.bytes, &r.tree, &r.buffered}) {
      ASSERT_TRUE(got->has_value()) << text << ": " << got->error().display();
      EXPECT_EQ(got->value().to_debug_string(), v.to_debug_string()) << text;
    }
  }
}

TEST(TemporalJson, AcceptedShapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"days":365,"$zoq_type":"date"})", "Date { days: 365 }"},
      {R"(["date",365])", "Date { days: 365 }"},
      {R"(["interval",14,3,0])", "Interval { months: 14, days: 3, micros: 0 }"},
      {R"({"offset_minutes":-60,"$zoq_type":"time_tz","micros":2})", "TimeTz { micros: 2, offset_minutes: -60 }"},
      {R"({"$zoq_type":"date","days":2147483647})", "Date { days: 2147483647 }"},
      {R"({"$zoq_type":"date","days":-2147483648})", "Date { days: -2147483648 }"},
      {R"({"$zoq_type":"time","micros":9223372036854775807})", "Time { micros: 9223372036854775807 }"},
      {R"(  {"$zoq_type":"date","days":1})", "Date { days: 1 }"},
  };
  for (const auto& [text, debug] : cases) {
    const auto r = read_all(text);
    for (const auto* got : {&r.text, &r.bytes, &r.tree, &r.buffered}) {
      ASSERT_TRUE(got->has_value()) << text << ": " << got->error().display();
      EXPECT_EQ(got->value().to_debug_string(), debug) << text;
    }
  }
}

TEST(TemporalJson, RefusedShapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "missing field `$zoq_type`"},
      {R"(["date"])", "invalid length 0, expected struct variant TemporalValue::Date with 1 element"},
      {R"(["time_tz",0])", "invalid length 1, expected struct variant TemporalValue::TimeTz with 2 elements"},
      {R"(["date",365,1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["time_tz",0,60,1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["interval",1,2,3,4])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"$zoq_type":"date","days":365,"note":1})", "unknown field `note`, expected `days`"},
      {R"({"$zoq_type":"time_tz","note":1})", "unknown field `note`, expected `micros` or `offset_minutes`"},
      {R"({"$zoq_type":"interval","x":1})", "unknown field `x`, expected one of `months`, `days`, `micros`"},
      {R"({"$zoq_type":"Date","days":365})",
       "unknown variant `Date`, expected one of `date`, `time`, `time_tz`, `timestamp`, `timestamp_tz`, `interval`"},
      {R"({"$zoq_type":"date","$zoq_type":"date","days":1})", "duplicate field `$zoq_type`"},
      {R"({"$zoq_type":"date","days":1,"days":2})", "duplicate field `days`"},
      {R"({"$zoq_type":"time_tz","micros":0})", "missing field `offset_minutes`"},
      {R"({"$zoq_type":"interval","micros":0})", "missing field `months`"},
      {R"({"days":1})", "missing field `$zoq_type`"},
      {R"({"$zoq_type":"date","days":365.0})", "invalid type: floating point `365.0`, expected i32"},
      {R"({"$zoq_type":"date","days":3.65e2})", "invalid type: floating point `365.0`, expected i32"},
      {R"({"$zoq_type":"date","days":"365"})", "invalid type: string \"365\", expected i32"},
      {R"({"$zoq_type":"date","days":-0})", "invalid type: floating point `-0.0`, expected i32"},
      {R"({"$zoq_type":"date","days":null})", "invalid type: null, expected i32"},
      {R"({"$zoq_type":"date","days":[1]})", "invalid type: sequence, expected i32"},
      {R"({"$zoq_type":"date","days":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"$zoq_type":"date","days":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"$zoq_type":"time","micros":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"$zoq_type":true,"days":1})", "invalid type: boolean `true`, expected variant identifier"},
      {R"("2024-01-01")", "invalid type: string \"2024-01-01\", expected internally tagged enum TemporalValue"},
      {"365", "invalid type: integer `365`, expected internally tagged enum TemporalValue"},
      {"null", "invalid type: null, expected internally tagged enum TemporalValue"},
  };
  for (const auto& [text, message] : cases) {
    const auto r = read_all(text);
    for (const auto* got : {&r.text, &r.bytes, &r.tree, &r.buffered}) {
      ASSERT_FALSE(got->has_value()) << text;
      EXPECT_EQ(got->error().message, message) << text;
    }
    EXPECT_TRUE(r.text.error().has_position()) << text;
  }
}

TEST(TemporalJson, IntegerTagOnlyInBufferedContent) {
  const std::string text = R"({"$zoq_type":0,"days":365})";
  const auto r = read_all(text);
  ASSERT_TRUE(r.buffered.has_value());
  EXPECT_EQ(r.buffered->to_debug_string(), "Date { days: 365 }");
  for (const auto* got : {&r.text, &r.bytes, &r.tree}) {
    ASSERT_FALSE(got->has_value());
    EXPECT_EQ(got->error().message, "invalid type: integer `0`, expected variant identifier");
  }
  auto r6 = read_all(R"({"$zoq_type":6,"days":365})");
  ASSERT_FALSE(r6.buffered.has_value());
  EXPECT_EQ(r6.buffered.error().message, "invalid value: integer `6`, expected variant index 0 <= i < 6");
  auto interval = read_all(R"([5,1,2,3])");
  ASSERT_TRUE(interval.buffered.has_value());
  EXPECT_EQ(interval.buffered->to_debug_string(), "Interval { months: 1, days: 2, micros: 3 }");
}

TEST(TemporalJson, MalformedHeldEntryIsASyntaxError) {
  auto r = deserialize(std::string_view(R"({"note":[1,},"$zoq_type":"date","days":1})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, json::JsonErrorKind::Syntax);
}

TEST(TemporalJson, ReaderStopsAfterTheValue) {
  json::Reader reader(std::string_view(R"({"$zoq_type":"date","days":1} , 7)"));
  auto v = deserialize(reader);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->to_debug_string(), "Date { days: 1 }");
  // What follows is the caller's.
  EXPECT_FALSE(reader.finish().has_value());
}

// A stored record holding a temporal as a member: the enclosing writer places it.
struct Stored {
  std::string kind;
  TemporalValue value;
};
constexpr auto json_describe(json::Type<Stored>) {
  return json::record<Stored>("Stored", json::field("kind", &Stored::kind), json::field("value", &Stored::value));
}

TEST(TemporalJson, AsAMemberOfAnEnclosingRecord) {
  const Stored s{"date", TemporalValue::date(3)};
  const std::string text = json::to_json(s);
  EXPECT_EQ(text, R"({"kind":"date","value":{"$zoq_type":"date","days":3}})");
  auto back = json::from_json<Stored>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->value, TemporalValue::date(3));
}

}  // namespace
}  // namespace zoq_core::types::temporal
