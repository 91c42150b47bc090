// The compact and pretty writers: float layouts, string escapes, integers and layout.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "zoq-core/json/json.h"

namespace zoq_core::json {
namespace {

std::string f64_text(double v) {
  std::string out;
  append_f64(out, v);
  return out;
}

TEST(JsonWriter, FloatLayouts) {
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {100.0, "100.0"},
      {0.00001, "0.00001"},
      {0.000123, "0.000123"},
      {1e-6, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {-2.5e300, "-2.5e+300"},
      {123.45, "123.45"},
      {0.1, "0.1"},
      {1234567.125, "1234567.125"},
      {5e-324, "5e-324"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-DBL_MIN, "-2.2250738585072014e-308"},
      {18446744073709551616.0, "1.8446744073709552e+19"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(f64_text(v), text) << text;
}

TEST(JsonWriter, FloatsRoundTripBitForBit) {
  std::mt19937_64 rng(20240611);
  std::uniform_real_distribution<double> unit(-1e6, 1e6);
  for (int i = 0; i < 200000; ++i) {
    // Half arbitrary bit patterns (every exponent), half ordinary magnitudes.
    const double v = (i % 2) ? std::bit_cast<double>(rng()) : unit(rng);
    if (!std::isfinite(v)) continue;
    const std::string text = f64_text(v);
    Reader r(text);
    auto n = r.read_number("f64");
    ASSERT_TRUE(n) << text;
    ASSERT_EQ(n->kind, Number::Kind::F64) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(n->f), std::bit_cast<std::uint64_t>(v)) << text;
  }
}

TEST(JsonWriter, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
  };
  for (const auto& [raw, written] : cases) {
    std::string out;
    append_string(out, raw);
    EXPECT_EQ(out, written);
    auto back = from_json<std::string>(out);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, raw);
  }
}

TEST(JsonWriter, CompactAndPrettyLayout) {
  auto build = [](Writer& w) {
    w.begin_object();
    w.key("i");
    w.i64(std::numeric_limits<std::int64_t>::min());
    w.key("u");
    w.u64(std::numeric_limits<std::uint64_t>::max());
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("obj");
    w.begin_object();
    w.end_object();
    w.key("list");
    w.begin_array();
    w.boolean(true);
    w.null();
    w.begin_array();
    w.f64(1.0);
    w.end_array();
    w.end_array();
    w.end_object();
  };
  std::string compact;
  Writer c(compact);
  build(c);
  EXPECT_EQ(compact,
            R"({"i":-9223372036854775808,"u":18446744073709551615,"empty":[],"obj":{},"list":[true,null,[1.0]]})");
  std::string pretty;
  Writer p(pretty, Writer::Style::Pretty);
  build(p);
  EXPECT_EQ(pretty,
            "{\n"
            "  \"i\": -9223372036854775808,\n"
            "  \"u\": 18446744073709551615,\n"
            "  \"empty\": [],\n"
            "  \"obj\": {},\n"
            "  \"list\": [\n"
            "    true,\n"
            "    null,\n"
            "    [\n"
            "      1.0\n"
            "    ]\n"
            "  ]\n"
            "}");
  // Both layouts read back to the same tree.
  EXPECT_EQ(*parse(compact), *parse(pretty));
  std::string top;
  Writer t(top, Writer::Style::Pretty);
  t.begin_array();
  t.end_array();
  EXPECT_EQ(top, "[]");
}

}  // namespace
}  // namespace zoq_core::json
