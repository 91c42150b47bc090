#include "zoq-core/types/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "zoq-core/types/graph.h"

namespace zoq_core::types::value {
namespace {

Value I(std::int64_t v) { return Value::integer(v); }
Value F(double v) { return Value::floating(v); }
Value B(bool v) { return Value::boolean(v); }
Value S(std::string v) { return Value::str(std::move(v)); }
Value D(std::string_view text) { return Value::decimal(*DecimalValue::parse(text)); }
Value L(std::vector<Value> v) { return Value::list(std::move(v)); }
Value M(std::vector<std::pair<std::string, Value>> entries) {
  ValueMap m;
  for (auto& [k, v] : entries) m.insert_or_assign(k, std::move(v));
  return Value::map(std::move(m));
}
Value Date(std::int32_t days) { return Value::temporal(TemporalValue::date(days)); }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

int sign(std::strong_ordering o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); }

struct OrderCase {
  std::string name;
  Value a;
  Value b;
  int expected;  // -1: a < b, 0: equal, 1: a > b
};

TEST(ValueOrder, DocumentedPairs) {
  const std::vector<OrderCase> cases = {
      {"null below false", Value(), B(false), -1},
      {"false below empty str", B(false), S(""), -1},
      {"int below empty str", I(5), S(""), -1},
      {"empty str below empty bytes", S(""), Value::bytes({}), -1},
      {"empty bytes below temporal", Value::bytes({}), Date(0), -1},
      {"temporal above int", Date(0), I(5), 1},
      {"temporal below empty list", Date(100000), L({}), -1},
      {"empty list below empty map", L({}), M({}), -1},
      {"nan below empty str", F(kNaN), S(""), -1},
      {"two nulls", Value(), Value(), 0},
      {"int 1 = float 1.0", I(1), F(1.0), 0},
      {"int 1 = bool true", I(1), B(true), 0},
      {"int 1 = decimal 1.00", I(1), D("1.00"), 0},
      {"float 1.0 = decimal 1.00", F(1.0), D("1.00"), 0},
      {"bool true = decimal 1.00", B(true), D("1.00"), 0},
      {"float 1.0 = bool true", F(1.0), B(true), 0},
      {"int 0 = float -0.0", I(0), F(-0.0), 0},
      {"nan = nan", F(kNaN), F(kNaN), 0},
      {"nan above +inf", F(kNaN), F(kInf), 1},
      {"nan above int max", F(kNaN), I(kMax), 1},
      {"nan above true", F(kNaN), B(true), 1},
      {"nan above big decimal", F(kNaN), D("79228162514264337593543950335"), 1},
      {"2^63 above int max", F(9223372036854775808.0), I(kMax), 1},
      {"-2^63 = int min", F(-9223372036854775808.0), I(kMin), 0},
      {"2^53 below 2^53+1", F(9007199254740992.0), I(9007199254740993), -1},
      {"0.5 above 0", F(0.5), I(0), 1},
      {"-0.5 below 0", F(-0.5), I(0), -1},
      {"-1.5 below -1", F(-1.5), I(-1), -1},
      {"2.5 above 2", F(2.5), I(2), 1},
      {"-2.5 below -2", F(-2.5), I(-2), -1},
      {"-inf below int min", F(-kInf), I(kMin), -1},
      {"float 0.1 = decimal 0.1", F(0.1), D("0.1"), 0},
      {"1e30 above largest decimal", F(1e30), D("79228162514264337593543950335"), 1},
      {"1e30 above negative decimal", F(1e30), D("-5"), 1},
      {"1e-30 above decimal 0", F(1e-30), D("0"), 1},
      {"1e-30 below decimal 0.0000001", F(1e-30), D("0.0000001"), -1},
      {"-1e-30 below decimal 0", F(-1e-30), D("0"), -1},
      {"-1e-30 above decimal -0.0000001", F(-1e-30), D("-0.0000001"), 1},
      {"decimal 1.5 above int 1", D("1.5"), I(1), 1},
      {"decimal int-min = int min", D("-9223372036854775808"), I(kMin), 0},
      {"decimal 1.5 = 1.50", D("1.5"), D("1.50"), 0},
      {"decimal 0.5 above false", D("0.5"), B(false), 1},
      {"str ab above a", S("ab"), S("a"), 1},
      {"str ab below b", S("ab"), S("b"), -1},
      {"str Z below a", S("Z"), S("a"), -1},
      {"str e-acute above z", S("\xC3\xA9"), S("z"), 1},
      {"bytes by unsigned byte", Value::bytes({0x7f}), Value::bytes({0x80}), -1},
      {"bytes prefix shorter", Value::bytes({1}), Value::bytes({1, 0}), -1},
      {"list [1] below [1, null]", L({I(1)}), L({I(1), Value()}), -1},
      {"list [2] above [1, 5]", L({I(2)}), L({I(1), I(5)}), 1},
      {"list [1] = [1.0]", L({I(1)}), L({F(1.0)}), 0},
      {"map {a:1} below {b:0}", M({{"a", I(1)}}), M({{"b", I(0)}}), -1},
      {"map {a:1} below {a:1,b:0}", M({{"a", I(1)}}), M({{"a", I(1)}, {"b", I(0)}}), -1},
      {"map {a:2} above {a:1,z:0}", M({{"a", I(2)}}), M({{"a", I(1)}, {"z", I(0)}}), 1},
      {"map {a:1} = {a:1.0}", M({{"a", I(1)}}), M({{"a", F(1.0)}}), 0},
      {"date order", Date(1), Date(2), -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sign(Value::cmp(c.a, c.b)), c.expected) << c.name;
    EXPECT_EQ(sign(Value::cmp(c.b, c.a)), -c.expected) << c.name << " (mirrored)";
    EXPECT_EQ(c.a == c.b, c.expected == 0) << c.name;
    EXPECT_EQ(*c.a.partial_cmp(c.b), Value::cmp(c.a, c.b)) << c.name;
  }
}

TEST(ValueOrder, EqualNumbersOfEveryKindAreOneKey) {
  std::set<Value, ValueLess> set;
  set.insert(I(1));
  set.insert(F(1.0));
  set.insert(B(true));
  set.insert(D("1.00"));
  EXPECT_EQ(set.size(), 1u);
}

// A numeric pool full of the values where naive comparisons go wrong: the edges of the 64-bit
// range, 2^53 neighbours, floats whose shortest digits differ from their exact value, floats
// with more fraction digits than a decimal holds, infinitesimals, NaN and infinities.
std::vector<Value> numeric_pool() {
  std::vector<Value> pool;
  const std::vector<double> floats = {
      kNaN, kInf, -kInf, 0.0, -0.0, 0.1, -0.1, 0.5, 1.0, 1.5, -1.5, 2.5,
      9007199254740992.0, 9007199254740994.0, -9007199254740992.0, 9223372036854775808.0,
      -9223372036854775808.0, 9223372036854774784.0, 1.8446744073709552e19, 1e20, 1e28, 7.9e28,
      7.922816251426433e28, 1e29, 1e300, -1e300, 1e-30, -1e-30, 1e-28, 1.5e-28, 2.5e-29,
      1.2345678901234567e-15, 1.2345678901234569e-15, -1.2345678901234567e-15, 5e-324, -5e-324,
      std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0)};
  for (double f : floats) pool.push_back(F(f));
  const std::vector<std::int64_t> ints = {kMin, kMin + 1, -9007199254740993, -2, -1, 0, 1, 2,
                                          9007199254740992, 9007199254740993, kMax - 1, kMax};
  for (auto i : ints) pool.push_back(I(i));
  pool.push_back(B(false));
  pool.push_back(B(true));
  const std::vector<std::string_view> decimals = {
      "-9223372036854775808", "-9223372036854776000", "9223372036854775807", "9223372036854775808",
      "9223372036854775807.5", "9007199254740993", "0", "0.1", "-0.1", "0.10", "1.5",
      "0.0000000000000000000000000001", "-0.0000000000000000000000000001",
      "0.0000000000000012345678901235", "0.0000000000000012345678901234",
      "-0.0000000000000012345678901235", "0.0000001", "-0.0000001",
      "79228162514264337593543950335", "-79228162514264337593543950335", "1.0000000000000002",
      "18446744073709551616", "100000000000000000000"};
  for (auto d : decimals) pool.push_back(D(d));
  return pool;
}

// Sorting, B-trees and DISTINCT need a strict weak order: antisymmetry and transitivity of
// both the order and its equivalence, checked over every triple of the pool.
TEST(ValueOrder, NumbersFormAStrictWeakOrder) {
  const auto pool = numeric_pool();
  const std::size_t n = pool.size();
  std::vector<int> c(n * n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) c[i * n + j] = sign(Value::cmp(pool[i], pool[j]));
  }
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(c[i * n + i], 0) << to_debug_string(pool[i]);
    for (std::size_t j = 0; j < n; ++j) {
      ASSERT_EQ(c[i * n + j], -c[j * n + i]) << to_debug_string(pool[i]) << " vs " << to_debug_string(pool[j]);
      for (std::size_t k = 0; k < n; ++k) {
        const int ij = c[i * n + j];
        const int jk = c[j * n + k];
        if (ij <= 0 && jk <= 0 && (ij < 0 || jk < 0)) {
          ASSERT_LT(c[i * n + k], 0) << to_debug_string(pool[i]) << " vs " << to_debug_string(pool[j]) << " vs "
                                     << to_debug_string(pool[k]) << ": " << ij << ", " << jk;
        }
        if (ij == 0 && jk == 0) {
          ASSERT_EQ(c[i * n + k], 0) << to_debug_string(pool[i]) << " = " << to_debug_string(pool[j])
                                     << " = " << to_debug_string(pool[k]);
        }
      }
    }
  }
}

TEST(ValueOrder, LargeIntegralFloatsCompareExactlyWithDecimals) {
  // The shortest digits of -2^63 read as -9223372036854776000; the exact value is the key.
  EXPECT_EQ(Value::cmp(F(-9223372036854775808.0), D("-9223372036854775808")), std::strong_ordering::equal);
  EXPECT_EQ(Value::cmp(F(-9223372036854775808.0), D("-9223372036854776000")), std::strong_ordering::greater);
  EXPECT_EQ(compare_float_decimal(*DecimalValue::parse("9007199254740993"), 9007199254740992.0),
            std::strong_ordering::less);
}

TEST(ValueDebug, Texts) {
  const std::vector<std::pair<Value, std::string>> cases = {
      {Value(), "Null"},
      {B(true), "Bool(true)"},
      {I(-3), "Int(-3)"},
      {F(1.0), "Float(1.0)"},
      {F(-0.0), "Float(-0.0)"},
      {F(0.1), "Float(0.1)"},
      {F(1e16), "Float(1e16)"},
      {F(1.5e-7), "Float(1.5e-7)"},
      {F(kNaN), "Float(NaN)"},
      {F(kInf), "Float(inf)"},
      {F(-kInf), "Float(-inf)"},
      {S("ab"), "Str(\"ab\")"},
      {S("a\"b\\c\n\r\t'"), "Str(\"a\\\"b\\\\c\\n\\r\\t'\")"},
      {S(std::string("x\0y", 3)), "Str(\"x\\0y\")"},
      {Value::bytes({0, 255}), "Bytes([0, 255])"},
      {Value::bytes({}), "Bytes([])"},
      {L({I(1), Value()}), "List([Int(1), Null])"},
      {L({}), "List([])"},
      {M({{"a", I(1)}}), "Map({\"a\": Int(1)})"},
      {M({{"b", L({})}, {"a", M({})}}), "Map({\"a\": Map({}), \"b\": List([])})"},
      {M({}), "Map({})"},
      {D("1.50"), "Decimal(DecimalValue { inner: 1.50 })"},
      {Date(5), "Temporal(Date { days: 5 })"},
      {Value::temporal(TemporalValue::time_tz(0, -330)), "Temporal(TimeTz { micros: 0, offset_minutes: -330 })"},
      {Value::temporal(TemporalValue::interval(1, 2, 3)), "Temporal(Interval { months: 1, days: 2, micros: 3 })"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(to_debug_string(v), text);
    EXPECT_EQ(debug_text::to_debug_string(v), text);
  }
}

TEST(ValueDebug, NestedInsideOtherDebugTexts) {
  std::vector<Value> values = {I(1), L({S("x")})};
  EXPECT_EQ(debug_text::to_debug_string(values), "[Int(1), List([Str(\"x\")])]");
  // The multi-line layout of a list matches what the shared builders give for the same shape.
  std::vector<std::vector<std::int64_t>> shape = {{1}};
  const std::string expected_shape = debug_text::to_debug_string_pretty(shape);
  EXPECT_EQ(expected_shape, "[\n    [\n        1,\n    ],\n]");
  EXPECT_EQ(debug_text::to_debug_string_pretty(L({I(1)})),
            "List(\n    [\n        Int(\n            1,\n        ),\n    ],\n)");
  EXPECT_EQ(debug_text::to_debug_string_pretty(M({{"k", L({})}})),
            "Map(\n    {\n        \"k\": List(\n            [],\n        ),\n    },\n)");
  EXPECT_EQ(debug_text::to_debug_string_pretty(std::vector<Value>{L({I(1), I(2)})}),
            "[\n    List(\n        [\n            Int(\n                1,\n            ),\n            Int(\n"
            "                2,\n            ),\n        ],\n    ),\n]");
}

TEST(ValueCopy, DeepAndIndependent) {
  Value original = M({{"a", L({S("x"), Value::bytes({1, 2})})}, {"b", D("2.50")}});
  Value copy = original;
  EXPECT_EQ(copy, original);
  copy.as_map().at("a").as_list()[0].as_str() = "changed";
  EXPECT_EQ(original.as_map().at("a").as_list()[0].as_str(), "x");
  EXPECT_EQ(to_debug_string(original.clone()), to_debug_string(original));

  const std::vector<Value> values = {I(1), L({I(2)})};
  auto copies = copy_values(values);
  ASSERT_EQ(copies.size(), 2u);
  copies[1].as_list().push_back(I(3));
  EXPECT_EQ(values[1].as_list().size(), 1u);
}

TEST(ValueCopy, NCopies) {
  EXPECT_TRUE(n_copies(S("x"), 0).empty());
  auto three = n_copies(L({S("x")}), 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0], three[2]);
  three[0].as_list()[0].as_str() = "y";
  EXPECT_EQ(three[1].as_list()[0].as_str(), "x");
  EXPECT_EQ(three[2].as_list()[0].as_str(), "x");
}

Value nest(std::size_t depth, bool maps) {
  Value v = I(7);
  for (std::size_t i = 0; i < depth; ++i) {
    if (maps && i % 2 == 1) {
      ValueMap m;
      m.emplace("k", std::move(v));
      v = Value::map(std::move(m));
    } else {
      std::vector<Value> l;
      l.push_back(std::move(v));
      v = Value::list(std::move(l));
    }
  }
  return v;
}

// Values nested as deep as SQL can build them must not exhaust the stack anywhere.
TEST(ValueDeep, CompareCopyPrintDestroyWithoutRecursion) {
  constexpr std::size_t kDepth = 100000;
  for (bool maps : {false, true}) {
    Value a = nest(kDepth, maps);
    Value b = a;
    EXPECT_EQ(Value::cmp(a, b), std::strong_ordering::equal);
    Value c = nest(kDepth, maps);
    EXPECT_TRUE(a == c);
    Value d = nest(kDepth - 1, maps);
    EXPECT_NE(Value::cmp(a, d), std::strong_ordering::equal);
    const std::string text = to_debug_string(b);
    const std::size_t lists = maps ? (kDepth + 1) / 2 : kDepth;
    const std::size_t map_levels = kDepth - lists;
    EXPECT_EQ(text.size(), lists * 8 + map_levels * 12 + 6);
    EXPECT_EQ(text.substr(0, 5), maps ? "Map({" : "List(");
    EXPECT_EQ(text.substr(text.size() - 2), maps ? "})" : "])");
    EXPECT_NE(text.find("Int(7)"), std::string::npos);
    Value assigned = I(1);
    assigned = b;  // copy assignment over a scalar, then destruction of the old deep value below
    b = I(2);
    EXPECT_EQ(assigned, a);
  }
}

TEST(Graph, CloneIsDeep) {
  graph::Vertex v{1, "person", {}};
  v.properties.emplace("name", S("ada"));
  graph::Vertex c = v.clone();
  c.properties.at("name").as_str() = "bob";
  EXPECT_EQ(v.properties.at("name").as_str(), "ada");
  graph::Edge e{2, 1, 3, "knows", {}};
  e.properties.emplace("since", I(1990));
  EXPECT_EQ(e.clone().properties.at("since"), I(1990));
}

}  // namespace
}  // namespace zoq_core::types::value
