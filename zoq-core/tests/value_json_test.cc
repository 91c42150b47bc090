#include "zoq-core/types/value_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "zoq-core/json/describe.h"

namespace zoq_core::types::value {
namespace {

Value I(std::int64_t v) { return Value::integer(v); }
Value F(double v) { return Value::floating(v); }
Value S(std::string v) { return Value::str(std::move(v)); }
Value D(std::string_view text) { return Value::decimal(*DecimalValue::parse(text)); }
Value L(std::vector<Value> v) { return Value::list(std::move(v)); }
Value M(std::vector<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, std::move(v));
  return Value::map(std::move(m));
}
Value T(TemporalValue t) { return Value::temporal(t); }

std::string written(const Value& v) {
  auto out = value_to_json(v);
  EXPECT_TRUE(out.has_value());
  return out ? *out : std::string();
}

TEST(ValueJson, WrittenForms) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value(), "null"},
      {Value::boolean(true), "true"},
      {I(-9223372036854775807 - 1), "-9223372036854775808"},
      {I(9223372036854775807), "9223372036854775807"},
      {F(1.0), "1.0"},
      {F(100.0), "100.0"},
      {F(-0.0), "-0.0"},
      {F(0.00001), "0.00001"},
      {F(123.45), "123.45"},
      {F(1e16), "1e+16"},
      {F(1.5e-7), "1.5e-7"},
      {F(-2.5e300), "-2.5e+300"},
      {F(std::nan("")), "null"},
      {F(std::numeric_limits<double>::infinity()), "null"},
      {F(-std::numeric_limits<double>::infinity()), "null"},
      {S("a\"b\\\n\x01\xC3\xA9"), "\"a\\\"b\\\\\\n\\u0001\xC3\xA9\""},
      {Value::bytes({0x00, 0xff, 0x10}), R"({"$zoq_type":"bytes","hex":"00ff10"})"},
      {Value::bytes({}), R"({"$zoq_type":"bytes","hex":""})"},
      {D("-12.340"), R"({"$zoq_type":"decimal","value":"-12.340"})"},
      {T(TemporalValue::date(19000)), R"({"$zoq_type":"date","days":19000})"},
      {T(TemporalValue::time(5)), R"({"$zoq_type":"time","micros":5})"},
      {T(TemporalValue::time_tz(0, 540)), R"({"$zoq_type":"time_tz","micros":0,"offset_minutes":540})"},
      {T(TemporalValue::timestamp(-1)), R"({"$zoq_type":"timestamp","micros":-1})"},
      {T(TemporalValue::timestamp_tz(7)), R"({"$zoq_type":"timestamp_tz","micros":7})"},
      {T(TemporalValue::interval(1, 2, 3)), R"({"$zoq_type":"interval","months":1,"days":2,"micros":3})"},
      {L({I(1), L({}), M({})}), "[1,[],{}]"},
      {M({{"b", I(1)}, {"a", S("x")}, {"\xC3\xA9", Value()}, {"Z", F(0.5)}}), R"({"Z":0.5,"a":"x","b":1,"é":null})"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(written(v), text) << to_debug_string(v);
}

TEST(ValueJson, ReadForms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "Null"},
      {" true ", "Bool(true)"},
      {"1", "Int(1)"},
      {"1.0", "Float(1.0)"},
      {"1e3", "Float(1000.0)"},
      {"2E-5", "Float(2e-5)"},
      {"-0", "Float(-0.0)"},
      {"-9223372036854775808", "Int(-9223372036854775808)"},
      {"-9223372036854775809", "Float(-9.223372036854776e18)"},
      {"9223372036854775808", "Float(9.223372036854776e18)"},
      {"18446744073709551615", "Float(1.8446744073709552e19)"},
      {"123456789012345678901234567890", "Float(1.2345678901234568e29)"},
      {"\"ab\"", "Str(\"ab\")"},
      {"[1,null]", "List([Int(1), Null])"},
      {R"({"$zoq_type":"bytes","hex":""})", "Bytes([])"},
      {R"({"$zoq_type":"bytes","hex":"0AfF"})", "Bytes([10, 255])"},
      {R"({"$zoq_type":"bytes","hex":"abc"})", R"(Map({"$zoq_type": Str("bytes"), "hex": Str("abc")}))"},
      {R"({"$zoq_type":"bytes","hex":"zz"})", R"(Map({"$zoq_type": Str("bytes"), "hex": Str("zz")}))"},
      {R"({"$zoq_type":"bytes","hex":"00","x":1})", R"(Map({"$zoq_type": Str("bytes"), "hex": Str("00"), "x": Int(1)}))"},
      {R"({"days":5,"$zoq_type":"date"})", "Temporal(Date { days: 5 })"},
      {R"({"$zoq_type":"date","days":5,"note":1})", R"(Map({"$zoq_type": Str("date"), "days": Int(5), "note": Int(1)}))"},
      {R"({"$zoq_type":"date","days":5.0})", R"(Map({"$zoq_type": Str("date"), "days": Float(5.0)}))"},
      {R"({"$zoq_type":"date","days":4294967296})", R"(Map({"$zoq_type": Str("date"), "days": Int(4294967296)}))"},
      {R"({"$zoq_type":"date","days":-2147483648})", "Temporal(Date { days: -2147483648 })"},
      {R"({"$zoq_type":"time","micros":-5})", "Temporal(Time { micros: -5 })"},
      {R"({"$zoq_type":"time_tz","micros":1,"offset_minutes":100000})",
       "Temporal(TimeTz { micros: 1, offset_minutes: 100000 })"},
      {R"({"$zoq_type":"time_tz","micros":1,"offset_minutes":2147483648})",
       R"(Map({"$zoq_type": Str("time_tz"), "micros": Int(1), "offset_minutes": Int(2147483648)}))"},
      {R"({"$zoq_type":"timestamp","micros":9223372036854775807})",
       "Temporal(Timestamp { micros: 9223372036854775807 })"},
      {R"({"$zoq_type":"timestamp_tz","micros":"1"})", R"(Map({"$zoq_type": Str("timestamp_tz"), "micros": Str("1")}))"},
      {R"({"$zoq_type":"interval","months":1,"days":2,"micros":3})",
       "Temporal(Interval { months: 1, days: 2, micros: 3 })"},
      {R"({"$zoq_type":"interval","months":1,"days":2})", R"(Map({"$zoq_type": Str("interval"), "days": Int(2), "months": Int(1)}))"},
      {R"({"$zoq_type":"decimal","value":"1.50","note":1})", "Decimal(DecimalValue { inner: 1.50 })"},
      {R"({"$zoq_type":"decimal","value":"abc"})", R"(Map({"$zoq_type": Str("decimal"), "value": Str("abc")}))"},
      {R"({"$zoq_type":"decimal","value":1.5})", R"(Map({"$zoq_type": Str("decimal"), "value": Float(1.5)}))"},
      {R"({"$zoq_type":"DATE","days":1})", R"(Map({"$zoq_type": Str("DATE"), "days": Int(1)}))"},
      {R"({"$zoq_type":" date","days":1})", R"(Map({"$zoq_type": Str(" date"), "days": Int(1)}))"},
      {R"({"$zoq_type":7})", R"(Map({"$zoq_type": Int(7)}))"},
      {R"({"$zoq_type":"time","micros":5})", "Temporal(Time { micros: 5 })"},
      {R"({"a":1,"a":2})", R"(Map({"a": Int(2)}))"},
      {R"({"$zoq_type":"date","days":1,"$zoq_type":"x"})", R"(Map({"$zoq_type": Str("x"), "days": Int(1)}))"},
      {R"([{"$zoq_type":"date","days":1},{"k":{"$zoq_type":"bytes","hex":"ff"}}])",
       R"(List([Temporal(Date { days: 1 }), Map({"k": Bytes([255])})]))"},
  };
  for (const auto& [text, debug] : cases) {
    auto v = value_from_json(text);
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error().display();
    EXPECT_EQ(to_debug_string(*v), debug) << text;
    // The same mapping from a parsed tree.
    auto tree = json::parse(text);
    ASSERT_TRUE(tree.has_value()) << text;
    auto from_tree = value_from_content(*tree);
    ASSERT_TRUE(from_tree.has_value()) << text;
    EXPECT_EQ(to_debug_string(*from_tree), debug) << text;
  }
}

TEST(ValueJson, ReadErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"01", "at line 1 column"},
      {"1e999", "number out of range at line 1 column"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"tru", "at line 1 column"},
  };
  for (const auto& [text, message] : cases) {
    auto v = value_from_json(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_NE(v.error().display().find(message), std::string::npos) << text << ": " << v.error().display();
  }
}

std::string nested_arrays(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

TEST(ValueJson, NestingBudget) {
  EXPECT_TRUE(value_from_json(nested_arrays(127)).has_value());
  auto too_deep = value_from_json(nested_arrays(128));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_NE(too_deep.error().display().find("recursion limit exceeded"), std::string::npos);
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_FALSE(value_from_json(objects).has_value());
}

TEST(ValueJson, ListAndMapEntryPoints) {
  auto list = values_from_json(R"([1,"a",{"$zoq_type":"date","days":2}])");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(to_debug_string((*list)[2]), "Temporal(Date { days: 2 })");
  EXPECT_FALSE(values_from_json("{}").has_value());
  EXPECT_FALSE(values_from_json("[1] x").has_value());
  std::string big = "[";
  for (int i = 0; i < 1000; ++i) big += (i ? ",": "") + std::to_string(i);
  big += "]";
  auto many = values_from_json(big);
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(many->back(), I(999));

  auto map = value_map_from_json(R"({"$zoq_type":"date","days":1})");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->size(), 2u);
  EXPECT_EQ(to_debug_string(Value::map(*map)), R"(Map({"$zoq_type": Str("date"), "days": Int(1)}))");
  EXPECT_EQ(to_debug_string(*value_from_json(R"({"$zoq_type":"date","days":1})")), "Temporal(Date { days: 1 })");
  auto not_map = value_map_from_json("[1]");
  ASSERT_FALSE(not_map.has_value());
  EXPECT_NE(not_map.error().display().find("invalid type: sequence"), std::string::npos);

  ValueList values = {I(1), Value::bytes({1})};
  EXPECT_EQ(*values_to_json(values), R"([1,{"$zoq_type":"bytes","hex":"01"}])");
  EXPECT_EQ(*value_map_to_json(ValueMap{{"b", I(2)}, {"a", I(1)}}), R"({"a":1,"b":2})");
}

TEST(ValueJson, TaggedLookingUserMapDoesNotRoundTrip) {
  const Value user = M({{"$zoq_type", S("time")}, {"micros", I(5)}});
  EXPECT_EQ(written(user), R"({"$zoq_type":"time","micros":5})");
  EXPECT_EQ(to_debug_string(*value_from_json(written(user))), "Temporal(Time { micros: 5 })");
}

TEST(ValueJson, TaggedMapDecoding) {
  ValueMap m{{"$zoq_type", S("bytes")}, {"hex", S("0a")}};
  auto decoded = value_from_tagged_map("bytes", m);
  ASSERT_TRUE(decoded.has_value() && decoded->has_value());
  EXPECT_EQ(to_debug_string(**decoded), "Bytes([10])");
  auto unknown = value_from_tagged_map("bytea", m);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_FALSE(unknown->has_value());
}

TEST(ValueJson, NonFiniteFloatsComeBackAsNull) {
  EXPECT_TRUE(value_from_json(written(F(std::nan(""))))->is_null());
}

TEST(ValueJson, SortKeys) {
  std::vector<SortKey> keys;
  keys.emplace_back(T(TemporalValue::date(3)), true);
  keys.emplace_back(S("b"), false);
  const std::string text = *sort_keys_to_json(keys);
  EXPECT_EQ(text, R"([[{"$zoq_type":"date","days":3},true],["b",false]])");
  auto back = sort_keys_from_json(text);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].first, T(TemporalValue::date(3)));
  EXPECT_TRUE((*back)[0].second);

  auto one = sort_keys_from_json("[[1,true]]");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(to_debug_string((*one)[0].first), "Int(1)");
  EXPECT_TRUE((*one)[0].second);
  for (const char* bad : {"[[1]]", "[[1,true,0]]", "[[1,\"yes\"]]", "[[1,1]]", "[1]"}) {
    EXPECT_FALSE(sort_keys_from_json(bad).has_value()) << bad;
  }
}

// A record elsewhere holding values reads and writes them through the codec.
struct Literal {
  std::string name;
  Value value;
  ValueList values;
};
constexpr auto json_describe(json::Type<Literal>) {
  return json::record<Literal>("Literal", json::field("name", &Literal::name), json::field("value", &Literal::value),
                               json::field("values", &Literal::values));
}

TEST(ValueJson, InsideDeclaredRecords) {
  Literal lit{"x", D("2.50"), {I(1), Value::bytes({255})}};
  const std::string text = json::to_json(lit);
  EXPECT_EQ(text, R"({"name":"x","value":{"$zoq_type":"decimal","value":"2.50"},"values":[1,{"$zoq_type":"bytes","hex":"ff"}]})");
  auto back = json::from_json<Literal>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(to_debug_string(back->value), "Decimal(DecimalValue { inner: 2.50 })");
  EXPECT_EQ(back->values.size(), 2u);
  auto tree = json::parse(text);
  auto from_tree = json::from_content<Literal>(*tree);
  ASSERT_TRUE(from_tree.has_value());
  EXPECT_EQ(to_debug_string(from_tree->values[1]), "Bytes([255])");
}

// Generated values of every kind (no non-finite floats and no user maps shaped like tagged
// objects, the two things the form deliberately does not keep).
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  Value value(int depth) {
    const int kind = pick(depth < 4 ? 10 : 8);
    switch (kind) {
      case 0: return Value();
      case 1: return Value::boolean(pick(2) == 1);
      case 2: return I(static_cast<std::int64_t>(rng_()) >> pick(64));
      case 3: return F(finite_float());
      case 4: return S(text());
      case 5: {
        Value::Bytes b(static_cast<std::size_t>(pick(6)));
        for (auto& x : b) x = static_cast<std::uint8_t>(rng_());
        return Value::bytes(std::move(b));
      }
      case 6: return T(temporal());
      case 7: return decimal();
      case 8: {
        ValueList l;
        for (int i = pick(4); i > 0; --i) l.push_back(value(depth + 1));
        return L(std::move(l));
      }
      default: {
        ValueMap m;
        for (int i = pick(4); i > 0; --i) m.insert_or_assign(text(), value(depth + 1));
        return Value::map(std::move(m));
      }
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  double finite_float() {
    switch (pick(4)) {
      case 0: return static_cast<double>(pick(1000)) / 8.0;
      case 1: return -0.0;
      default: {
        double d;
        do {
          const std::uint64_t bits = rng_();
          std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        return d;
      }
    }
  }
  std::string text() {
    static const std::vector<std::string> pieces = {"a", "b", "Z", "\xC3\xA9", "\"", "\\", "\n", "\x01", " ", "$", "\xF0\x9F\x98\x80"};
    std::string s;
    for (int i = pick(4); i > 0; --i) s += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
    return s;
  }
  TemporalValue temporal() {
    const auto i64 = static_cast<std::int64_t>(rng_());
    const auto i32 = static_cast<std::int32_t>(rng_());
    switch (pick(6)) {
      case 0: return TemporalValue::date(i32);
      case 1: return TemporalValue::time(i64);
      case 2: return TemporalValue::time_tz(i64, i32);
      case 3: return TemporalValue::timestamp(i64);
      case 4: return TemporalValue::timestamp_tz(i64);
      default: return TemporalValue::interval(i32, static_cast<std::int32_t>(rng_()), i64);
    }
  }
  Value decimal() {
    const decimal::Uint128 mag = (decimal::Uint128{rng_() & 0xffffffffu} << 64) | rng_();
    return Value::decimal(*DecimalValue::from_parts(pick(2) == 1, static_cast<std::uint32_t>(pick(29)), mag));
  }

  std::mt19937_64 rng_;
};

TEST(ValueJson, RoundTripOfGeneratedValues) {
  Generator gen(20261217);
  for (int i = 0; i < 3000; ++i) {
    const Value v = gen.value(0);
    const std::string text = written(v);
    auto back = value_from_json(text);
    ASSERT_TRUE(back.has_value()) << text << ": " << back.error().display();
    // Equal in the order, and the same kinds and scales all the way down.
    EXPECT_EQ(*back, v) << text;
    EXPECT_EQ(to_debug_string(*back), to_debug_string(v)) << text;
    EXPECT_EQ(written(*back), text);
  }
}

TEST(ValueJson, DeepValuesWriteWithoutRecursion) {
  Value v = I(1);
  for (int i = 0; i < 100000; ++i) {
    ValueList l;
    l.push_back(std::move(v));
    v = L(std::move(l));
  }
  const std::string text = written(v);
  EXPECT_EQ(text.size(), 200001u);
  // Deeper than the reading budget: refused, not crashed.
  EXPECT_FALSE(value_from_json(text).has_value());
}

}  // namespace
}  // namespace zoq_core::types::value
