#include "zoq-core/types/decimal_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zoq_core::types::decimal {
namespace {

TEST(DecimalJson, WrittenRecordKeepsTheScale) {
  std::string out;
  serialize(*DecimalValue::parse("-12.340"), out);
  EXPECT_EQ(out, R"({"$zoq_type":"decimal","value":"-12.340"})");
  auto back = deserialize(out);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->to_sql_string(), "-12.340");
  std::string one;
  serialize(*DecimalValue::parse("1.500"), one);
  EXPECT_EQ(deserialize(one)->to_sql_string(), "1.500");
}

TEST(DecimalJson, Reading) {
  struct Case {
    std::string text;
    std::string sql_or_error;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"value":"2.50","$zoq_type":"decimal","extra":[1,{}]})", "2.50", true},
      {R"(["decimal","7.0"])", "7.0", true},
      {R"({"$zoq_type":"decimal","value":" 1.5e3 "})", "1500", true},
      {R"({"$zoq_type":"Decimal","value":"1"})", "not a decimal value", false},
      {R"({"$zoq_type":"decimal","value":"1,5"})", "invalid decimal value", false},
      {R"({"$zoq_type":"decimal"})", "missing field `value`", false},
      {R"({"value":"1"})", "missing field `$zoq_type`", false},
      {R"({"$zoq_type":"decimal","value":"1","value":"2"})", "duplicate field `value`", false},
      {R"({"$zoq_type":"decimal","value":1.5})", "invalid type: floating point `1.5`, expected a string", false},
      {R"(["decimal"])", "invalid length 1, expected struct TaggedDecimal with 2 elements", false},
      {R"("1.5")", "invalid type: string \"1.5\", expected struct TaggedDecimal", false},
  };
  for (const auto& c : cases) {
    auto from_text = deserialize(c.text);
    auto from_tree = deserialize_tree(*json::parse(c.text));
    for (const auto* got : {&from_text, &from_tree}) {
      if (c.ok) {
        ASSERT_TRUE(got->has_value()) << c.text << ": " << got->error().display();
        EXPECT_EQ(got->value().to_sql_string(), c.sql_or_error) << c.text;
      } else {
        ASSERT_FALSE(got->has_value()) << c.text;
        EXPECT_EQ(got->error().message, c.sql_or_error) << c.text;
      }
    }
  }
  auto positioned = deserialize(R"({"$zoq_type":"Decimal","value":"1"})");
  EXPECT_EQ(positioned.error().display(), "not a decimal value at line 1 column 35");
}

}  // namespace
}  // namespace zoq_core::types::decimal
