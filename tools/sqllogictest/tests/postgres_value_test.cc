#include <gtest/gtest.h>

#include <cmath>

#include "sqllogictest/postgres_value.h"
#include "sqllogictest/result_format.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::value::ValueKind;

// What PostgreSQL's text output of a value prints as in each column type, through the same
// formatting as the engine's values: the expected text of a test file fits both.
TEST(PostgresValue, PrintsAsTheEngineWould) {
  struct Case {
    std::uint32_t oid;
    std::string text;
    char type;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {pg_type::kBool, "t", 'T', "true"},
      {pg_type::kBool, "f", 'T', "false"},
      {pg_type::kBool, "t", 'I', "1"},
      {pg_type::kInt2, "-7", 'I', "-7"},
      {pg_type::kInt4, "42", 'R', "42.000"},
      {pg_type::kInt8, "-9223372036854775808", 'I', "-9223372036854775808"},
      {pg_type::kOid, "4294967295", 'I', "4294967295"},
      {pg_type::kFloat8, "3.14159", 'R', "3.142"},
      {pg_type::kFloat8, "-2.5", 'I', "-2"},
      {pg_type::kFloat8, "1e+20", 'I', "100000000000000000000"},
      {pg_type::kFloat8, "0.1", 'T', "0.1"},
      {pg_type::kFloat4, "1.5", 'R', "1.500"},
      {pg_type::kFloat8, "Infinity", 'R', "inf"},
      {pg_type::kFloat8, "-Infinity", 'I', "-inf"},
      {pg_type::kFloat8, "NaN", 'T', "NaN"},
      {pg_type::kNumeric, "0.33333333333333333333", 'R', "0.333"},
      {pg_type::kNumeric, "-7.99", 'I', "-7"},
      {pg_type::kNumeric, "12.50", 'T', "12.50"},
      {pg_type::kNumeric, "Infinity", 'R', "inf"},
      // Past our decimals' 28 digits of scale: compared as the nearest float.
      {pg_type::kNumeric, "0.1234567890123456789012345678901234", 'R', "0.123"},
      {25 /* text */, "hello", 'T', "hello"},
      {25 /* text */, "", 'T', "(empty)"},
      {25 /* text */, "t", 'T', "t"},
      {1043 /* varchar */, "42", 'I', "42"},
      {1082 /* date */, "2024-02-29", 'T', "2024-02-29"},
      {25 /* text */, "two\nlines", 'T', "two@lines"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(format_value(postgres_value(c.oid, c.text), c.type), c.printed)
        << "case " << i << ": type " << c.oid << " text '" << c.text << "' as " << c.type;
  }
}

TEST(PostgresValue, NumbersAndBooleansBecomeTypedValues) {
  EXPECT_EQ(postgres_value(pg_type::kBool, "t"), Value::boolean(true));
  EXPECT_EQ(postgres_value(pg_type::kInt8, "123").kind(), ValueKind::Int);
  EXPECT_EQ(postgres_value(pg_type::kFloat8, "0.5"), Value::floating(0.5));
  EXPECT_EQ(postgres_value(pg_type::kNumeric, "1.50").kind(), ValueKind::Decimal);
  EXPECT_TRUE(std::isnan(postgres_value(pg_type::kNumeric, "NaN").as_float()));
}

// Text a type's value never has stays text, so a surprise shows in the comparison.
TEST(PostgresValue, UnreadableTextStaysText) {
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {pg_type::kBool, "true"}, {pg_type::kInt4, "12abc"}, {pg_type::kInt8, "99999999999999999999"},
      {pg_type::kFloat8, "1.5x"}, {pg_type::kNumeric, "1.2.3"}, {pg_type::kInt4, ""},
  };
  for (const auto& [oid, text] : cases) {
    EXPECT_EQ(postgres_value(oid, text), Value::str(text)) << "type " << oid << " text '" << text << "'";
  }
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
