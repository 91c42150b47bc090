// The pull reader and the message catalogue of malformed text: exact texts and positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "zoq-core/json/json.h"

namespace zoq_core::json {
namespace {

std::string read_error(std::string_view text) {
  auto r = from_json<Content>(text);
  if (r) return "ok";
  return r.error().display();
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(JsonReader, SyntaxErrorsCarryMessageAndPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xe2\x82\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e309]", "number out of range at line 1 column 9"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nux", "expected ident at line 1 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"]", "expected value at line 1 column 1"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"[1]\n\n x", "trailing characters at line 3 column 2"},
      {"{\"a\":\n  [1,\n   2 3]}", "expected `,` or `]` at line 3 column 6"},
      {" \t\r\n[1] \t\r\n", "ok"},
      {"\xef\xbb\xbf[1]", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(JsonReader, NumberClasses) {
  struct NumberCase {
    std::string text;
    Number::Kind kind;
    long double value;  // exact for every 64-bit integer; compared as the class's own type
  };
  const NumberCase cases[] = {
      {"1", Number::Kind::U64, 1},
      {"0", Number::Kind::U64, 0},
      {"1.0", Number::Kind::F64, 1.0},
      {"-1", Number::Kind::I64, -1},
      {"1e2", Number::Kind::F64, 100},
      {"2E-5", Number::Kind::F64, 2e-5},
      {"-9223372036854775808", Number::Kind::I64, -9223372036854775808.0L},
      {"-9223372036854775809", Number::Kind::F64, -9223372036854775809.0L},
      {"9223372036854775808", Number::Kind::U64, 9223372036854775808.0L},
      {"18446744073709551615", Number::Kind::U64, 18446744073709551615.0L},
      {"18446744073709551616", Number::Kind::F64, 18446744073709551616.0L},
      {"-18446744073709551615", Number::Kind::F64, -18446744073709551615.0L},
      {"123456789012345678901234567890", Number::Kind::F64, 123456789012345678901234567890.0},
      {"1e-400", Number::Kind::F64, 0.0},
      {"0.1", Number::Kind::F64, 0.1},
      {"2.2250738585072011e-308", Number::Kind::F64, 2.2250738585072011e-308},
      {"1.7976931348623157e308", Number::Kind::F64, 1.7976931348623157e308},
  };
  for (const auto& c : cases) {
    Reader r(c.text);
    auto n = r.read_number("a number");
    ASSERT_TRUE(n) << c.text << ": " << n.error().display();
    EXPECT_EQ(n->kind, c.kind) << c.text;
    switch (n->kind) {
      case Number::Kind::U64: EXPECT_EQ(n->u, static_cast<std::uint64_t>(c.value)) << c.text; break;
      case Number::Kind::I64: EXPECT_EQ(n->i, static_cast<std::int64_t>(c.value)) << c.text; break;
      case Number::Kind::F64: EXPECT_EQ(n->f, static_cast<double>(c.value)) << c.text; break;
    }
    EXPECT_TRUE(r.finish()) << c.text;
  }
  Reader minus_zero("-0");
  auto z = minus_zero.read_number("a number");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->kind, Number::Kind::F64);
  EXPECT_TRUE(std::signbit(z->f));
  EXPECT_EQ(Reader("-9223372036854775808").read_number("")->i, std::numeric_limits<std::int64_t>::min());
}

TEST(JsonReader, NestingBudgetIs127OpenContainers) {
  auto arrays = [](int n) { return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']'); };
  EXPECT_EQ(read_error(arrays(127)), "ok");
  EXPECT_EQ(read_error(arrays(128)), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(read_error(objects), "recursion limit exceeded at line 1 column 636");
  // Closing frees budget: many shallow containers in a row are fine.
  std::string wide = "[";
  for (int i = 0; i < 1000; ++i) wide += arrays(100) + ",";
  wide += "1]";
  EXPECT_EQ(read_error(wide), "ok");
}

TEST(JsonReader, StringEscapesDecode) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20ac")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uD83D\uDE00x")", "\xf0\x9f\x98\x80x"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"\"\x7f\"", "\x7f"},
      {R"("a\nb" )", "a\nb"},
  };
  for (const auto& [text, decoded] : cases) {
    auto s = from_json<std::string>(text);
    ASSERT_TRUE(s) << text << ": " << s.error().display();
    EXPECT_EQ(*s, decoded) << text;
  }
}

TEST(JsonReader, StringsWithoutEscapesAreViewsIntoTheInput) {
  const std::string text = R"(["abc","a\"c"])";
  Reader r(text);
  auto seq = r.begin_seq("a sequence");
  ASSERT_TRUE(seq);
  ASSERT_TRUE(*r.seq_next(*seq));
  auto plain = r.read_str("a string");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "abc");
  EXPECT_GE(plain->data(), text.data());
  EXPECT_LT(plain->data(), text.data() + text.size());
  ASSERT_TRUE(*r.seq_next(*seq));
  auto escaped = r.read_str("a string");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, "a\"c");
  EXPECT_FALSE(*r.seq_next(*seq));
  EXPECT_TRUE(r.seq_end(*seq));
  EXPECT_TRUE(r.finish());
}

TEST(JsonReader, BytesInputReadsLikeText) {
  const std::string text = R"({"k":[1,-2,3.5,"\u00e9",null,true]})";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto c = from_json_bytes<Content>(bytes);
  ASSERT_TRUE(c);
  EXPECT_EQ(to_json(*c), R"({"k":[1,-2,3.5,"é",null,true]})");
  bytes.back() = ']';
  EXPECT_EQ(from_json_bytes<Content>(bytes).error().display(), "expected `,` or `}` at line 1 column 35");
}

TEST(JsonReader, ContentKeepsDuplicateMembersInOrder) {
  auto c = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->kind(), Content::Kind::Object);
  ASSERT_EQ(c->as_object().size(), 3u);
  EXPECT_EQ(c->as_object()[2].key, "b");
  EXPECT_EQ(c->find("b")->as_u64(), 1u);
  EXPECT_EQ(to_json(*c), R"({"b":1,"a":2,"b":3})");
}

}  // namespace
}  // namespace zoq_core::json
