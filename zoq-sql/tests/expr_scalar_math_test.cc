// The math family through the dispatcher: float functions, log, trunc, width_bucket, the text
// functions with their size limits, format with its quoting, and the encodings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expr_scalar_cases.h"
#include "zoq-sql/expr/families.h"

namespace zoq_sql::expr {
namespace {

using namespace zoq_sql::expr::testing;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::string kWidthMessage =
    err("type mismatch: width_bucket requires finite bounds, a non-NaN operand, a positive bucket count, and a "
        "non-empty range",
        "42804");

Value Bytes(std::initializer_list<std::uint8_t> b) { return Value::bytes(Value::Bytes(b)); }

TEST(MathFloat, Table) {
  expect_calls({
      {"sin", {I(0)}, ok(F(0.0))},
      {"cos", {F(0.0)}, ok(F(1.0))},
      {"atan", {N()}, ok(N())},
      {"tan", {}, err("type mismatch: tan takes 1 arg", "42804")},
      {"ln", {I(0)}, ok(F(-kInf))},
      {"ln", {I(-1)}, ok(F(kNaN))},
      {"asin", {I(2)}, ok(F(kNaN))},
      {"log10", {I(-5)}, ok(F(kNaN))},
      {"exp", {S("x")}, err("invalid input syntax for type double precision: \"x\"", "22P02")},
      {"log2", {I(8)}, ok(F(3.0))},
      {"cbrt", {I(0)}, ok(F(0.0))},
      {"cbrt", {F(-0.0)}, ok(F(0.0))},
      {"cbrt", {I(27)}, ok(F(3.0))},
      {"cbrt", {I(-8)}, ok(F(-2.0))},
      {"cbrt", {F(0.001)}, ok(F(0.1))},
      {"cbrt", {F(kNaN)}, ok(F(kNaN))},
      {"degrees", {F(M_PI)}, ok(F(180.0))},
      {"radians", {I(180)}, ok(F(M_PI))},
      {"pi", {S("ignored"), N()}, ok(F(3.141592653589793))},
      {"atan2", {I(1), I(1)}, ok(F(M_PI / 4))},
      {"atan2", {N(), I(1)}, ok(N())},
      {"atan2", {I(1)}, err("type mismatch: atan2 takes 2 args", "42804")},
      {"sign", {F(-0.5)}, ok(I(-1))},
      {"sign", {F(kNaN)}, ok(I(0))},
      {"sign", {N()}, ok(N())},
      {"sign", {D("3.2")}, ok(I(1))},
      {"sign", {}, err("type mismatch: sign takes 1 arg", "42804")},
  });
}

TEST(MathLog, Table) {
  expect_calls({
      {"log", {I(100)}, ok(F(2.0))},
      {"log", {I(2), I(8)}, ok(D("3.0000000000000000"))},
      {"log10", {I(2), I(8)}, ok(D("3.0000000000000000"))},
      {"log", {F(2.0), I(8)}, ok(F(3.0))},
      {"log", {I(1), I(8)}, ok(F(kInf))},
      {"log", {N(), I(8)}, ok(N())},
      {"log", {I(1), I(2), I(3)}, err("type mismatch: log takes 1 or 2 args", "42804")},
      {"log10", {}, err("type mismatch: log takes 1 or 2 args", "42804")},
  });
}

TEST(MathTrunc, Table) {
  expect_calls({
      {"trunc", {I(5)}, ok(I(5))},
      {"trunc", {F(-2.7)}, ok(F(-2.0))},
      {"trunc", {D("-2.7")}, ok(D("-2"))},
      {"trunc", {N()}, ok(N())},
      {"trunc", {S("3.5")}, err("type mismatch: trunc(Str(\"3.5\"))", "42804")},
      {"trunc", {F(1234.567), I(-2)}, ok(F(1200.0))},
      {"trunc", {I(1234), I(-2)}, ok(F(1200.0))},
      {"trunc", {F(1.999), I(2)}, ok(F(1.99))},
      {"trunc", {D("1.999"), I(2)}, ok(D("1.99"))},
      {"trunc", {D("1234.5"), I(-2)}, ok(D("1200"))},
      {"trunc", {F(1.5), N()}, ok(N())},
      {"trunc", {F(1.5), I(3000000000)}, err("integer out of range", "22003")},
      {"trunc", {D("1.5"), I(3000000000)}, err("type mismatch: trunc scale out of range: 3000000000", "42804")},
      {"trunc", {}, err("type mismatch: trunc takes 1 or 2 args", "42804")},
  });
}

TEST(MathRandom, FallbackStaysInTheUnitInterval) {
  auto r = scalar_dispatch::eval_scalar_function("random", {});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->kind(), zoq_core::types::value::ValueKind::Float);
  EXPECT_GE(r->as_float(), 0.0);
  EXPECT_LT(r->as_float(), 1.0);
}

TEST(MathWidthBucket, Table) {
  expect_calls({
      {"width_bucket", {F(5.35), F(0.024), F(10.06), I(5)}, ok(I(3))},
      {"width_bucket", {I(-1), I(0), I(10), I(5)}, ok(I(0))},
      {"width_bucket", {I(10), I(0), I(10), I(5)}, ok(I(6))},
      {"width_bucket", {I(0), I(0), I(10), I(5)}, ok(I(1))},
      {"width_bucket", {I(5), I(10), I(0), I(5)}, ok(I(3))},
      {"width_bucket", {I(11), I(10), I(0), I(5)}, ok(I(0))},
      {"width_bucket", {I(0), I(10), I(0), I(5)}, ok(I(6))},
      {"width_bucket", {I(1), I(0), I(0), I(5)}, kWidthMessage},
      {"width_bucket", {I(1), I(0), I(10), I(0)}, kWidthMessage},
      {"width_bucket", {F(kNaN), I(0), I(10), I(1)}, kWidthMessage},
      {"width_bucket", {I(1), I(0), F(kInf), I(1)}, kWidthMessage},
      {"width_bucket", {I(1), I(0), I(10), I(std::numeric_limits<std::int64_t>::max())},
       err("bigint out of range", "22003")},
      {"width_bucket", {N(), I(0), I(10), I(5)}, err("type mismatch: expected number, got Null", "42804")},
      {"width_bucket", {I(1)}, err("type mismatch: width_bucket takes 4 args", "42804")},
  });
}

TEST(MathText, PaddingAndRepetition) {
  expect_calls({
      {"lpad", {S("hi"), I(5)}, str_ok("   hi")},
      {"rpad", {S("hi"), I(5), S("xy")}, str_ok("hixyx")},
      {"lpad", {S("hi"), I(6), S("é€")}, str_ok("é€é€hi")},
      {"lpad", {S("hello"), I(2)}, str_ok("he")},
      {"rpad", {S("hello"), I(2)}, str_ok("he")},
      {"lpad", {S("hi"), I(5), S("")}, str_ok("hi")},
      {"lpad", {S("hi"), I(-1)}, str_ok("")},
      {"lpad", {N(), I(3)}, str_ok("   ")},
      {"lpad", {S("a"), N()}, err("type mismatch: expected integer, got Null", "42804")},
      {"rpad", {S("a")}, err("type mismatch: [lr]pad takes 2-3 args", "42804")},
      {"repeat", {S("ab"), I(3)}, str_ok("ababab")},
      {"repeat", {S("ab"), I(0)}, str_ok("")},
      {"repeat", {S("ab"), I(-3)}, str_ok("")},
      {"repeat", {S(""), I(1000000000000)}, str_ok("")},
      {"repeat", {S("ab")}, err("type mismatch: repeat takes 2 args", "42804")},
  });
}

TEST(MathText, ResultsPastOneGibibyteAreRefusedBeforeAllocating) {
  const std::int64_t gib = std::int64_t{1} << 30;
  expect_calls({
      {"repeat", {S("ab"), I(gib / 2 + 1)}, err("repeat result exceeds available memory", "53200")},
      {"repeat", {S("ab"), I(std::numeric_limits<std::int64_t>::max())},
       err("repeat result exceeds available memory", "53200")},
      {"lpad", {S("x"), I(gib + 1)}, err("lpad/rpad result exceeds available memory", "53200")},
      {"rpad", {S("x"), I(gib / 2 + 1), S("é")}, err("lpad/rpad result exceeds available memory", "53200")},
      {"lpad", {S("x"), I(std::numeric_limits<std::int64_t>::max()), S("ab")},
       err("lpad/rpad result exceeds available memory", "53200")},
  });
}

TEST(MathText, TranslateOverlaySplitPart) {
  expect_calls({
      {"translate", {S("12345"), S("143"), S("ax")}, str_ok("a2x5")},
      {"translate", {S("aaa"), S("aa"), S("xy")}, str_ok("xxx")},
      {"translate", {S("héllo"), S("é"), S("e")}, str_ok("hello")},
      {"translate", {N(), S("a"), S("b")}, str_ok("")},
      {"translate", {S("a")}, err("type mismatch: translate takes 3 args", "42804")},
      {"overlay", {S("Txxxxas"), S("hom"), I(2), I(4)}, str_ok("Thomas")},
      {"overlay", {S("abc"), S("X"), I(0)}, str_ok("Xbc")},
      {"overlay", {S("abc"), S("X"), I(10)}, str_ok("abcX")},
      {"overlay", {S("abc"), S("X"), I(2), I(-1)}, str_ok("aXbc")},
      {"overlay", {S("abc"), S("X"), I(2), I(std::numeric_limits<std::int64_t>::max())}, str_ok("aX")},
      {"overlay", {S("héllo"), S("E"), I(2)}, str_ok("hEllo")},
      {"overlay", {S("a"), S("b")}, err("type mismatch: overlay takes 3 or 4 args", "42804")},
      {"split_part", {S("a,b,c"), S(","), I(2)}, str_ok("b")},
      {"split_part", {S("a,b,c"), S(","), I(-1)}, str_ok("c")},
      {"split_part", {S("a,b,c"), S(","), I(4)}, str_ok("")},
      {"split_part", {S("a,b,c"), S(","), I(-4)}, str_ok("")},
      {"split_part", {S("abc"), S(""), I(1)}, str_ok("abc")},
      {"split_part", {S("a,,b"), S(","), I(2)}, str_ok("")},
      {"split_part", {S("a<>b<>c"), S("<>"), I(3)}, str_ok("c")},
      {"split_part", {S("a,b"), S(","), I(0)}, err("field position must not be zero", "22023")},
      {"split_part", {S("a,b"), N(), I(1)}, ok(N())},
      {"split_part", {S("a,b"), S(",")}, err("type mismatch: split_part takes 3 args", "42804")},
  });
}

TEST(MathFormat, Table) {
  expect_calls({
      {"format", {S("%s-%s"), S("a")}, str_ok("a-")},
      {"format", {S("%s|%s"), N(), I(3)}, str_ok("|3")},
      {"format", {S("%d"), S("x")}, str_ok("0")},
      {"format", {S("%d"), I(-42)}, str_ok("-42")},
      {"format", {S("100%")}, str_ok("100%")},
      {"format", {S("%%")}, str_ok("%")},
      {"format", {S("%x")}, str_ok("x")},
      {"format", {S("%1$s"), S("a")}, str_ok("1$s")},
      {"format", {S("a%é")}, str_ok("aé")},
      {"format", {N()}, str_ok("")},
      {"format", {}, err("type mismatch: format needs a format string", "42804")},
  });
}

TEST(MathFormat, IdentifiersAndLiteralsAreQuoted) {
  expect_calls({
      {"format", {S("SELECT * FROM %I"), S("My Table")}, str_ok("SELECT * FROM \"My Table\"")},
      {"format", {S("%I"), S("t\"; DROP TABLE x; --")}, str_ok("\"t\"\"; DROP TABLE x; --\"")},
      {"format", {S("%I"), S("notes")}, str_ok("notes")},
      {"format", {S("%I"), S("select")}, str_ok("\"select\"")},
      {"format", {S("%I"), I(1)}, str_ok("\"1\"")},
      {"format", {S("%I"), N()}, err("null values cannot be formatted as an SQL identifier", "22004")},
      {"format", {S("%I")}, err("null values cannot be formatted as an SQL identifier", "22004")},
      {"format", {S("WHERE a = %L"), S("it's")}, str_ok("WHERE a = 'it''s'")},
      {"format", {S("%L"), S("a\\'b")}, str_ok("E'a\\\\''b'")},
      {"format", {S("%L"), I(5)}, str_ok("'5'")},
      {"format", {S("%L"), N()}, str_ok("NULL")},
      {"format", {S("%L")}, str_ok("NULL")},
  });
}

TEST(MathEncoding, Table) {
  expect_calls({
      {"md5", {S("")}, str_ok("d41d8cd98f00b204e9800998ecf8427e")},
      {"md5", {N()}, str_ok("d41d8cd98f00b204e9800998ecf8427e")},
      {"md5", {S("The quick brown fox jumps over the lazy dog")}, str_ok("9e107d9d372bb6826bd81d3542a419d6")},
      {"md5", {S(std::string(64, 'a'))}, str_ok("014842d480b571495a4a0363793f7367")},
      {"md5", {S(std::string(56, 'a'))}, str_ok("3b0c8ac703f828b04c6c197006d17218")},
      {"md5", {}, err("type mismatch: md5 takes 1 arg", "42804")},
      {"encode", {S("abc"), S("hex")}, str_ok("616263")},
      {"encode", {S("abcd"), S("base64")}, str_ok("YWJjZA==")},
      {"encode", {Bytes({0x00, 0xFF}), S("escape")}, str_ok("\\u{0}\\u{fffd}")},
      {"encode", {S("a'\"\\\t\né"), S("escape")}, str_ok("a\\'\\\"\\\\\\t\\n\\u{e9}")},
      {"encode", {Bytes({0xDE, 0xAD}), S("hex")}, str_ok("dead")},
      {"encode", {S("x"), S("HEX")}, err("type mismatch: unknown encoding \"HEX\"", "42804")},
      {"encode", {S("x")}, err("type mismatch: encode takes 2 args", "42804")},
      {"decode", {S(" 61 62 63 "), S("hex")}, ok(Bytes({'a', 'b', 'c'}))},
      {"decode", {S("DEad"), S("hex")}, ok(Bytes({0xDE, 0xAD}))},
      {"decode", {S("abc"), S("hex")}, err("type mismatch: invalid hexadecimal data: odd number of digits", "42804")},
      {"decode", {S("zz"), S("hex")}, err("type mismatch: invalid hexadecimal digit", "42804")},
      {"decode", {S("YWJjZA=="), S("base64")}, ok(Bytes({'a', 'b', 'c', 'd'}))},
      {"decode", {S("YW Jj"), S("base64")}, err("type mismatch: base64 decode: type mismatch: invalid base64 char ' '", "42804")},
      {"decode", {S("a\\x41"), S("escape")}, ok(Bytes({'a', '\\', 'x', '4', '1'}))},
      {"decode", {S("x"), S("b64")}, err("type mismatch: unknown encoding \"b64\"", "42804")},
  });
}

TEST(MathFamily, EveryNameOfTheTableIsHandled) {
  for (auto name : kMathFunctionNames) {
    auto r = scalar_math::eval_math_functions(name, {});
    if (r) {
      EXPECT_TRUE(r->has_value()) << name;
    } else {
      EXPECT_NE(r.error().kind(), zoq_sql::error::SQLErrorKind::Internal) << name;
    }
  }
}

}  // namespace
}  // namespace zoq_sql::expr
