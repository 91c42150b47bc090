#include "zoq-core/types/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

namespace zoq_core::types::decimal {

// Lets failed comparisons show the value rather than its bytes.
void PrintTo(const DecimalValue& d, std::ostream* os) { *os << d.debug_string(); }

namespace {

// "none" for an absent result, else the SQL text (which shows the scale and the sign flag).
std::string shown(const std::optional<DecimalValue>& d) {
  return d ? d->to_sql_string() : "none";
}

DecimalValue dec(std::string_view text) {
  const auto d = DecimalValue::parse(text);
  if (!d) ADD_FAILURE() << "test value does not parse: " << text;
  return d.value_or(DecimalValue{});
}

DecimalValue negative_zero(std::uint32_t scale) {
  return *DecimalValue::from_parts(true, scale, 0);
}

const std::string kMaxText = "79228162514264337593543950335";  // 2^96 - 1

TEST(DecimalParse, Table) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"  1.50 ", "1.50"},
      {"", "none"},
      {" \t\n", "none"},
      {"abc", "none"},
      {".", "none"},
      {"-", "none"},
      {"1.2.3", "none"},
      {"_1", "none"},
      {"1 000", "none"},
      {"._5", "none"},
      {"+.5", "0.5"},
      {"5.", "5"},
      {"1_000", "1000"},
      {"1_", "1"},
      {"-0.00", "0.00"},
      {"-0", "0"},
      {"007.50", "7.50"},
      // Unicode white space is trimmed; other control and format characters are not.
      {"\u00a0\u30002.5\u2009", "2.5"},
      {"\x1c" "2.5", "none"},
      {"\u200b2.5", "none"},
      {"\uff11", "none"},
      // Scientific notation.
      {"1e3", "1000"},
      {"1.5E-2", "0.015"},
      {"1.50e1", "15.0"},
      {"1.5e3", "1500"},
      {"1e-29", "none"},
      {"1e29", "none"},
      {"0.5e29", "none"},
      {"2e28", "20000000000000000000000000000"},
      {"-0e5", "0"},
      {"1e+0", "1"},
      {"1e", "none"},
      {"e5", "none"},
      {"1e5.0", "none"},
      {"1e_5", "none"},
      {"1e3e2", "none"},
      {"1e99999999999999999999999", "none"},
      {"1.23456789e-25", "0." + std::string(24, '0') + "1235"},
      {"-1.5e-28", "-0.0000000000000000000000000002"},
      {"8e28", "none"},
      // Digits beyond scale 28 are rounded on the first dropped digit alone.
      {"0." + std::string(27, '0') + "15", "0." + std::string(27, '0') + "2"},
      {"0." + std::string(27, '0') + "14", "0." + std::string(27, '0') + "1"},
      {"0." + std::string(27, '0') + "149", "0." + std::string(27, '0') + "1"},
      {"0." + std::string(28, '0') + "5", "0." + std::string(27, '0') + "1"},
      {"0." + std::string(28, '0') + "1_2", "0." + std::string(28, '0')},
      {"0." + std::string(28, '0') + "1.2", "none"},
      {"0." + std::string(28, '0') + "1x", "none"},
      // The 96-bit boundary.
      {kMaxText, kMaxText},
      {"79228162514264337593543950336", "none"},
      {kMaxText + ".4", kMaxText},
      {kMaxText + ".5", "none"},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5"},
      // Dropped digit rounds the magnitude past 96 bits: one digit fewer.
      {"7922816251426433759354395033.59", "7922816251426433759354395034"},
      {"7.92281625142643375935439503356", "7.922816251426433759354395034"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(DecimalValue::parse(c.text)), c.expected) << "text: \"" << c.text << "\"";
  }
}

TEST(DecimalParse, NeverNegativeZeroAndKeepsScale) {
  const auto z = DecimalValue::parse("-0.000");
  ASSERT_TRUE(z);
  EXPECT_FALSE(z->is_negative());
  EXPECT_EQ(z->scale(), 3u);
  const auto d = DecimalValue::parse("-12.340");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->is_negative());
  EXPECT_EQ(d->scale(), 3u);
  EXPECT_EQ(d->magnitude(), Uint128{12340});
}

TEST(DecimalText, SqlCanonicalAndDebug) {
  struct Case {
    DecimalValue value;
    std::string sql;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {dec("1.50"), "1.50", "1.5"},
      {dec("-0.05"), "-0.05", "-0.05"},
      {dec("100"), "100", "100"},
      {dec("0.000"), "0.000", "0"},
      {dec("1.500"), "1.500", "1.5"},
      {dec("-1.2300"), "-1.2300", "-1.23"},
      {negative_zero(0), "-0", "0"},
      {negative_zero(1), "-0.0", "0"},
      {*DecimalValue::from_parts(false, 28, 1), "0.0000000000000000000000000001",
       "0.0000000000000000000000000001"},
      {*DecimalValue::from_parts(true, 28, DecimalValue::kMaxMagnitude),
       "-7.9228162514264337593543950335", "-7.9228162514264337593543950335"},
      {*DecimalValue::from_parts(false, 0, DecimalValue::kMaxMagnitude), kMaxText, kMaxText},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.to_sql_string(), c.sql);
    EXPECT_EQ(c.value.to_canonical_string(), c.canonical) << c.sql;
    // Everything written reads back with the same scale (a zero without its sign flag).
    std::string back = c.sql;
    if (c.value.is_zero() && back[0] == '-') back.erase(0, 1);
    EXPECT_EQ(shown(DecimalValue::parse(c.sql)), back);
  }
  EXPECT_EQ(dec("1.50").debug_string(), "DecimalValue { inner: 1.50 }");
  EXPECT_EQ(negative_zero(0).debug_string(), "DecimalValue { inner: -0 }");
}

TEST(DecimalParts, FromPartsRejectsOutOfRange) {
  EXPECT_FALSE(DecimalValue::from_parts(false, 29, 1));
  EXPECT_FALSE(DecimalValue::from_parts(false, 0, DecimalValue::kMaxMagnitude + 1));
  EXPECT_TRUE(DecimalValue::from_parts(true, 28, DecimalValue::kMaxMagnitude));
  EXPECT_EQ(DecimalValue{}.to_sql_string(), "0");
  EXPECT_EQ(shown(decimal_pow10(0)), "1");
  EXPECT_EQ(shown(decimal_pow10(28)), "1" + std::string(28, '0'));
  EXPECT_EQ(shown(decimal_pow10(29)), "none");
  EXPECT_EQ(shown(decimal_pow10(4000000000u)), "none");
}

enum class Op { kAdd, kSub, kMul, kDiv, kRem };

TEST(DecimalArithmetic, Table) {
  struct Case {
    std::string a;
    Op op;
    std::string b;
    std::string expected;
  };
  const std::string max = kMaxText;
  const std::vector<Case> cases = {
      {max, Op::kAdd, "1", "none"},
      {"-" + max, Op::kSub, "1", "none"},
      {max, Op::kSub, "1", "79228162514264337593543950334"},
      {"0.1", Op::kAdd, "0.20", "0.30"},
      {"0.000", Op::kAdd, "1", "1"},
      {"1", Op::kSub, "0.00", "1"},
      {"0", Op::kSub, "2.5", "-2.5"},
      {"0.00", Op::kAdd, "0.0", "0.00"},
      {"1.5", Op::kSub, "1.50", "0.00"},
      {"-1.5", Op::kAdd, "1.50", "0.00"},
      // Past 96 bits the scale drops, rounding half to even from the exact sum.
      {max, Op::kAdd, "0.0000000000000000000000000001", max},
      {"7922816251426433759354395033.5", Op::kAdd, "0.05", "7922816251426433759354395034"},
      {"7922816251426433759354395033.5", Op::kAdd, "1", "7922816251426433759354395034"},
      {"7922816251426433759354395032.5", Op::kAdd, "1", "7922816251426433759354395033.5"},
      {"79228162514264337593543950333", Op::kAdd, "0.5", "79228162514264337593543950334"},
      {max, Op::kAdd, "0.5", "none"},
      {"79228162514264337593543950334", Op::kAdd, "0.5", "79228162514264337593543950334"},
      {"79228162514264337593543950334", Op::kAdd, "0.5000000000000000000000000001", max},
      {"1.5", Op::kMul, "1.5", "2.25"},
      {"0.00", Op::kMul, "5", "0"},
      {"-2", Op::kMul, "0.000", "0"},
      {"-1.5", Op::kMul, "2", "-3.0"},
      {"0.0000000000000000000000000001", Op::kMul, "0.5", "0.0000000000000000000000000000"},
      {"0.0000000000000000000000000003", Op::kMul, "0.5", "0.0000000000000000000000000002"},
      {"0.0000000000000000000000000001", Op::kMul, "-0.1", "0.0000000000000000000000000000"},
      {max, Op::kMul, "2", "none"},
      {max, Op::kMul, "0.5", "39614081257132168796771975168"},
      {"39614081257132168796771975168", Op::kMul, "2", "none"},
      {"1", Op::kDiv, "0", "none"},
      {"1", Op::kDiv, "0.000", "none"},
      {"0.00", Op::kDiv, "7", "0"},
      {"1.00", Op::kDiv, "2", "0.50"},
      {"1.00", Op::kDiv, "4", "0.25"},
      {"6.0", Op::kDiv, "3", "2.0"},
      {"10", Op::kDiv, "4", "2.5"},
      {"1", Op::kDiv, "3", "0." + std::string(28, '3')},
      {"2", Op::kDiv, "3", "0." + std::string(27, '6') + "7"},
      {"-2", Op::kDiv, "3", "-0." + std::string(27, '6') + "7"},
      {"100", Op::kDiv, "0.5", "200"},
      {"1", Op::kDiv, "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {max, Op::kDiv, "0.1", "none"},
      {max, Op::kDiv, "1", max},
      {max, Op::kDiv, "3", "26409387504754779197847983445"},
      {"0.0000000000000000000000000001", Op::kDiv, "3", "0"},
      {"0.0000000000000000000000000002", Op::kDiv, "3", "0.0000000000000000000000000001"},
      {"5", Op::kRem, "0", "none"},
      {"0.00", Op::kRem, "3", "0"},
      {"6.0", Op::kRem, "6", "0"},
      {"-7.5", Op::kRem, "2", "-1.5"},
      {"7.5", Op::kRem, "2", "1.5"},
      {"-7", Op::kRem, "3", "-1"},
      {"7", Op::kRem, "-3", "1"},
      {"1.5", Op::kRem, "7.00", "1.5"},
      {"6.0", Op::kRem, "3", "0.0"},
      {"-6.0", Op::kRem, "3", "0.0"},
      {max, Op::kRem, "0.0000000000000000000000000011", "0.0000000000000000000000000008"},
      {max, Op::kRem, "3", "0"},
  };
  for (const auto& c : cases) {
    const DecimalValue a = dec(c.a);
    const DecimalValue b = dec(c.b);
    std::optional<DecimalValue> r;
    switch (c.op) {
      case Op::kAdd: r = a.checked_add(b); break;
      case Op::kSub: r = a.checked_sub(b); break;
      case Op::kMul: r = a.checked_mul(b); break;
      case Op::kDiv: r = a.checked_div(b); break;
      case Op::kRem: r = a.checked_rem(b); break;
    }
    EXPECT_EQ(shown(r), c.expected) << c.a << " op" << static_cast<int>(c.op) << " " << c.b;
  }
}

TEST(DecimalArithmetic, NegativeZeroPassesThroughZeroOperands) {
  const DecimalValue nz = negative_zero(1);
  EXPECT_EQ(shown(nz.checked_add(DecimalValue{})), "-0.0");
  EXPECT_EQ(shown(nz.checked_sub(dec("0.00"))), "-0.0");
  EXPECT_EQ(shown(DecimalValue{}.checked_sub(dec("2.5"))), "-2.5");
  EXPECT_EQ(shown(nz.checked_sub(dec("2.5"))), "-2.5");
  EXPECT_EQ(shown(nz.checked_mul(dec("3"))), "0");
  EXPECT_EQ(nz.abs().to_sql_string(), "-0.0");
  EXPECT_EQ(nz.round_dp(0).to_sql_string(), "-0");
  EXPECT_EQ(dec("-1.25").abs().to_sql_string(), "1.25");
}

TEST(DecimalRounding, IntegralValues) {
  struct Case {
    std::string value;
    std::string trunc, ceil, floor;
  };
  const std::vector<Case> cases = {
      {"-0.7", "-0", "-0", "-1"},
      {"0.7", "0", "1", "0"},
      {"-1.2", "-1", "-1", "-2"},
      {"0.5", "0", "1", "0"},
      {"2.00", "2", "2", "2"},
      {"-2.00", "-2", "-2", "-2"},
      {"-5", "-5", "-5", "-5"},
      {"0.000", "0", "0", "0"},
      {"7922816251426433759354395033.5", "7922816251426433759354395033",
       "7922816251426433759354395034", "7922816251426433759354395033"},
  };
  for (const auto& c : cases) {
    const DecimalValue v = dec(c.value);
    EXPECT_EQ(v.trunc().to_sql_string(), c.trunc) << c.value;
    EXPECT_EQ(v.ceil().to_sql_string(), c.ceil) << c.value;
    EXPECT_EQ(v.floor().to_sql_string(), c.floor) << c.value;
  }
  // A negative zero from trunc equals zero and prints as "0" in canonical form.
  const DecimalValue t = dec("-0.7").trunc();
  EXPECT_TRUE(t.is_negative());
  EXPECT_EQ(t, DecimalValue{});
  EXPECT_EQ(t.to_canonical_string(), "0");
  EXPECT_EQ(negative_zero(2).floor().to_sql_string(), "-0");
}

TEST(DecimalRounding, ToPlacesAndScales) {
  struct Case {
    std::string value;
    std::int32_t scale;
    std::string round_dp, round_to_scale, trunc_to_scale;
  };
  const std::string n = "none";
  const std::vector<Case> cases = {
      {"-2.5", 0, "-3", "-3", "-2"},
      {"2.5", 0, "3", "3", "2"},
      {"2.45", 1, "2.5", "2.5", "2.4"},
      {"1.25", 1, "1.3", "1.3", "1.2"},
      {"1.24", 1, "1.2", "1.2", "1.2"},
      {"1.5", 3, "1.5", "1.5", "1.500"},
      {"1.789", 2, "1.79", "1.79", "1.78"},
      {"-1.789", 2, "-1.79", "-1.79", "-1.78"},
      {"-0.04", 1, "0.0", "0.0", "-0.0"},
      {"-0.05", 1, "-0.1", "-0.1", "-0.0"},
      {"0.000", 5, "0.000", "0.000", "0.00000"},
      {"5", 40, "5", "5", "5.0000000000000000000000000000"},
      {kMaxText, 3, kMaxText, kMaxText, kMaxText},
      {"7922816251426433759354395033", 5, "7922816251426433759354395033",
       "7922816251426433759354395033", "7922816251426433759354395033.0"},
      {"1250", -2, "1250", "1300", "1200"},
      {"1249.99", -2, "1249.99", "1200", "1200"},
      {"-1250", -2, "-1250", "-1300", "-1200"},
      {"1299", -2, "1299", "1300", "1200"},
      {"-40", -2, "-40", "0", "0"},
      {"-5", -1, "-5", "-10", "0"},
      {"0.5", -28, "0.5", "0", "0"},
      {kMaxText, -28, kMaxText, "none", "70000000000000000000000000000"},
      {"1.5", -29, "1.5", n, n},
      // Rounded from the exact value, not from a quotient already rounded to 28 digits.
      {"49.999999999999999999999999995", -2, "49.999999999999999999999999995", "0", "0"},
  };
  for (const auto& c : cases) {
    const DecimalValue v = dec(c.value);
    if (c.scale >= 0) {
      EXPECT_EQ(v.round_dp(static_cast<std::uint32_t>(c.scale)).to_sql_string(), c.round_dp)
          << c.value << " @" << c.scale;
    }
    EXPECT_EQ(shown(v.round_to_scale(c.scale)), c.round_to_scale) << c.value << " @" << c.scale;
    EXPECT_EQ(shown(v.trunc_to_scale(c.scale)), c.trunc_to_scale) << c.value << " @" << c.scale;
  }
  EXPECT_EQ(dec("1.23").round_dp(4000000000u).to_sql_string(), "1.23");
  EXPECT_EQ(shown(dec("1").round_to_scale(std::numeric_limits<std::int32_t>::min())), "none");
  EXPECT_EQ(shown(dec("1").trunc_to_scale(std::numeric_limits<std::int32_t>::min())), "none");
  EXPECT_EQ(shown(dec("1").trunc_to_scale(std::numeric_limits<std::int32_t>::max())),
            "1." + std::string(28, '0'));
}

TEST(DecimalRounding, FitsPrecision) {
  struct Case {
    std::string value;
    std::uint32_t precision;
    std::int32_t scale;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"123.45", 5, 2, true},
      {"1234.5", 5, 2, false},
      {"0.001", 1, 2, true},
      {"12345", 3, -2, true},
      {"12345", 2, -2, false},
      {"99.99", 4, 2, true},
      {"100.00", 4, 2, false},
      {"-99.99", 4, 2, true},
      {"0", 1, 0, true},
      {"0", 0, 0, false},
      {"1", 10, 29, false},
      {"1", 10, -29, false},
      {"0", 100, 28, true},
      {"1", 100, 28, true},
      {"8", 100, 28, false},  // 8 × 10^28 is beyond the type
      {kMaxText, 29, 0, true},
      {kMaxText, 28, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.value).fits_precision(c.precision, c.scale), c.fits)
        << c.value << " (" << c.precision << ", " << c.scale << ")";
  }
}

TEST(DecimalConversion, ToI64Trunc) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMaxI = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(dec("9223372036854775807.9").to_i64_trunc(), kMaxI);
  EXPECT_EQ(dec("9223372036854775808").to_i64_trunc(), std::nullopt);
  EXPECT_EQ(dec("-9223372036854775808.9").to_i64_trunc(), kMin);
  EXPECT_EQ(dec("-9223372036854775809").to_i64_trunc(), std::nullopt);
  EXPECT_EQ(dec("-0.5").to_i64_trunc(), 0);
  EXPECT_EQ(dec("-12.99").to_i64_trunc(), -12);
  EXPECT_EQ(DecimalValue::from_i64(kMin).to_sql_string(), "-9223372036854775808");
  EXPECT_EQ(DecimalValue::from_i64(kMin), dec("-9223372036854775808"));
  EXPECT_EQ(DecimalValue::from_i64(kMaxI).to_i64_trunc(), kMaxI);
  EXPECT_EQ(DecimalValue::from_i64(0).to_sql_string(), "0");
}

TEST(DecimalConversion, Floats) {
  EXPECT_EQ(dec("0.1").to_f64(), 0.1);
  EXPECT_EQ(dec("-2.50").to_f64(), -2.5);
  EXPECT_EQ(dec(kMaxText).to_f64(), 79228162514264337593543950336.0);
  // Ties to even between two floats: 2^53 + 1 lies halfway between 2^53 and 2^53 + 2.
  EXPECT_EQ(dec("9007199254740993").to_f64(), 9007199254740992.0);

  struct Case {
    double x;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::numeric_limits<double>::quiet_NaN(), "none"},
      {std::numeric_limits<double>::infinity(), "none"},
      {-std::numeric_limits<double>::infinity(), "none"},
      {1e30, "none"},
      {1e-30, "none"},
      {-1e-30, "none"},
      {4e-29, "none"},
      {5e-29, "0.0000000000000000000000000001"},
      {0.1, "0.1"},
      {0.0, "0"},
      {-0.0, "0"},
      {778.0, "778"},
      {-2.5, "-2.5"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {1180591620717411303424.0, "1180591620717411300000"},  // 2^70 at its shortest digits
      {7.9e28, "79000000000000000000000000000"},
      {7.93e28, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(DecimalValue::from_f64_lossy(c.x)), c.expected) << c.x;
  }
}

TEST(DecimalOrder, NumericWhateverTheScale) {
  struct Case {
    DecimalValue a, b;
    std::strong_ordering expected;
  };
  const auto lt = std::strong_ordering::less;
  const auto eq = std::strong_ordering::equal;
  const auto gt = std::strong_ordering::greater;
  const std::vector<Case> cases = {
      {dec("1.5"), dec("1.50"), eq},
      {dec("1.500"), dec("1.5"), eq},
      {negative_zero(2), dec("0"), eq},
      {negative_zero(0), dec("0.000"), eq},
      {dec("-0.0000000000000000000000000001"), negative_zero(0), lt},
      {dec("1.5"), dec("1.49999"), gt},
      {dec("-1.5"), dec("-1.49999"), lt},
      {dec("-1"), dec("1"), lt},
      {dec(kMaxText), dec("7.9228162514264337593543950335"), gt},
      {dec("0.0000000000000000000000000001"), dec(kMaxText), lt},
      {dec("-" + kMaxText), dec("-7.9228162514264337593543950335"), lt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.cmp(c.b), c.expected) << c.a.to_sql_string() << " vs " << c.b.to_sql_string();
    EXPECT_EQ(c.b.cmp(c.a), 0 <=> c.expected);
    EXPECT_EQ(c.a.partial_cmp(c.b), c.expected);
  }
}

}  // namespace
}  // namespace zoq_core::types::decimal
