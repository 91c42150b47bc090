// Conversion of values to declared column types, the text form of values and the JSON bridge:
// tables of (value, type) cases with the converted value or the refusal's exact text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zoq-core/debug_text.h"
#include "zoq-engine/sql/ddl/value_conversion.h"
#include "zoq-sql/expr/json.h"

namespace zoq_engine::sql::ddl {
namespace {

using zoq_core::debug_text::to_debug_string;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;
using CT = ColumnType;

Value ints(std::initializer_list<std::int64_t> xs) {
  Value::List out;
  for (auto x : xs) out.push_back(Value::integer(x));
  return Value::list(std::move(out));
}

CT numeric(std::optional<std::uint32_t> p, std::optional<std::int32_t> s) { return CT::Numeric{p, s}; }
CT array_of(CT element) { return CT::Array{std::move(element)}; }

struct Converts {
  const char* name;
  Value in;
  CT type;
  Value out;
};

TEST(ValueConversion, ConvertsToTheDeclaredType) {
  const Value bytes_with_bad_utf8 = Value::bytes({'a', 0xff, 'b'});
  const Converts cases[] = {
      {"null stays null", Value::null(), CT::Integer{}, Value::null()},
      {"bool to integer", Value::boolean(true), CT::Integer{}, Value::integer(1)},
      {"float truncates", Value::floating(2.9), CT::Integer{}, Value::integer(2)},
      {"negative float truncates", Value::floating(-2.9), CT::Integer{}, Value::integer(-2)},
      {"plus sign", Value::str("+42"), CT::Integer{}, Value::integer(42)},
      {"decimal truncates", Value::decimal(*DecimalValue::parse("-7.9")), CT::Integer{}, Value::integer(-7)},
      {"boolean word with blanks", Value::str(" Yes "), CT::Boolean{}, Value::boolean(true)},
      {"boolean off", Value::str("OFF"), CT::Boolean{}, Value::boolean(false)},
      {"float text", Value::floating(3.0), CT::Text{}, Value::str("3")},
      {"list text is json", ints({1, 2}), CT::Text{}, Value::str("[1,2]")},
      {"lossy bytes", bytes_with_bad_utf8, CT::Text{}, Value::str("a\xEF\xBF\xBD" "b")},
      {"int to real", Value::integer(3), CT::Real{}, Value::floating(3.0)},
      {"infinity text", Value::str("-Infinity"), CT::Real{}, Value::floating(-std::numeric_limits<double>::infinity())},
      {"exponent text", Value::str("1.5e3"), CT::Real{}, Value::floating(1500.0)},
      {"numeric rounds", Value::str("1.005"), numeric(10, 2), Value::decimal(*DecimalValue::parse("1.01"))},
      {"numeric from float", Value::floating(0.1), numeric(std::nullopt, std::nullopt),
       Value::decimal(*DecimalValue::parse("0.1"))},
      {"json object text", Value::str("{\"a\":1}"), CT::Json{}, Value::map({{"a", Value::integer(1)}})},
      {"json keeps int", Value::integer(5), CT::JsonB{}, Value::integer(5)},
      {"bytea keeps escapes", Value::str("\\x41"), CT::Bytea{}, Value::bytes({'\\', 'x', '4', '1'})},
      {"array literal", Value::str("{1,2,3}"), array_of(CT::Integer{}), ints({1, 2, 3})},
      {"array elements converted", Value::list({Value::str("4"), Value::null()}), array_of(CT::Integer{}),
       Value::list({Value::integer(4), Value::null()})},
      {"timestamp from offset text", Value::str("2024-01-01T10:00:00+02:00"), CT::Timestamp{},
       Value::temporal(*TemporalValue::parse_timestamp("2024-01-01 08:00:00"))},
      {"timestamptz keeps micros", Value::temporal(TemporalValue::timestamp(5)), CT::TimestampTz{},
       Value::temporal(TemporalValue::timestamp_tz(5))},
      {"date text", Value::str("2024-02-29"), CT::Date{}, Value::temporal(*TemporalValue::parse_date("2024-02-29"))},
      {"vector widened", Value::list({Value::integer(1), Value::floating(0.5)}), CT::Vector{2},
       Value::list({Value::floating(1.0), Value::floating(0.5)})},
  };
  for (const auto& c : cases) {
    auto got = convert_value_to_column_type(c.in, c.type);
    ASSERT_TRUE(got) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(to_debug_string(*got), to_debug_string(c.out)) << c.name;
  }
}

struct Refuses {
  const char* name;
  Value in;
  CT type;
  std::string message;
};

TEST(ValueConversion, RefusalsNameTheValueAndTheType) {
  const Refuses cases[] = {
      {"int to boolean", Value::integer(1), CT::Boolean{}, "cannot cast Int(1) to boolean"},
      {"abbreviation", Value::str("tr"), CT::Boolean{}, "cannot cast `tr` to boolean"},
      {"leading blank", Value::str(" 42"), CT::Integer{}, "cannot cast ` 42` to integer: invalid digit found in string"},
      {"empty integer", Value::str(""), CT::Integer{}, "cannot cast `` to integer: cannot parse integer from empty string"},
      {"too large", Value::str("9223372036854775808"), CT::Integer{},
       "cannot cast `9223372036854775808` to integer: number too large to fit in target type"},
      {"too small", Value::str("-9223372036854775809"), CT::Integer{},
       "cannot cast `-9223372036854775809` to integer: number too small to fit in target type"},
      {"float out of range", Value::floating(9.3e18), CT::Integer{},
       "cannot cast 9.3e18 to integer: value is outside BIGINT range"},
      {"nan", Value::floating(std::nan("")), CT::Integer{}, "cannot cast NaN to integer: value is outside BIGINT range"},
      {"list to integer", ints({1}), CT::Integer{}, "cannot cast List([Int(1)]) to integer"},
      {"bad float", Value::str("1.2.3"), CT::Real{}, "cannot cast `1.2.3` to real: invalid float literal"},
      {"empty float", Value::str(""), CT::Real{}, "cannot cast `` to real: cannot parse float from empty string"},
      {"overflow", Value::str("123.45"), numeric(4, 2), "numeric field overflow: value 123.45 exceeds precision 4, scale 2"},
      {"not a decimal", Value::str("abc"), numeric(std::nullopt, std::nullopt), "cannot cast `abc` to numeric"},
      {"infinite numeric", Value::floating(std::numeric_limits<double>::infinity()), numeric(std::nullopt, std::nullopt),
       "cannot cast inf to numeric"},
      {"nested element", Value::list({ints({1})}), array_of(CT::Integer{}), "cannot cast List([Int(1)]) to integer"},
      {"scalar to array", Value::integer(1), array_of(CT::Text{}), "cannot cast Int(1) to text[]"},
      {"date to timestamp", Value::temporal(TemporalValue::date(0)), CT::Timestamp{},
       "cannot cast temporal value to timestamp"},
      {"int to date", Value::integer(5), CT::Date{}, "cannot cast `5` to date"},
      {"vector from text", Value::str("x"), CT::Vector{2}, "expected vector (numeric list), got Str(\"x\")"},
  };
  for (const auto& c : cases) {
    auto got = convert_value_to_column_type(c.in, c.type);
    ASSERT_FALSE(got) << c.name << ": converted to " << to_debug_string(*got);
    EXPECT_EQ(got.error().sqlstate(), "42804") << c.name;
    EXPECT_EQ(got.error().to_string(), "type mismatch: " + c.message) << c.name;
  }

  auto json = convert_value_to_column_type(Value::str("abc"), CT::Json{});
  ASSERT_FALSE(json);
  EXPECT_TRUE(json.error().to_string().starts_with("type mismatch: cannot cast string to JSON: ")) << json.error().to_string();
  EXPECT_EQ(json.error().to_string().find("invalid JSON"), std::string::npos);
}

TEST(ValueConversion, WrongVectorLengthIsADimensionMismatch) {
  auto got = convert_value_to_column_type(ints({1, 2}), CT::Vector{3});
  ASSERT_FALSE(got);
  const auto* dims = got.error().as<SQLError::VectorDimMismatch>();
  ASSERT_NE(dims, nullptr) << got.error().to_string();
  EXPECT_EQ(dims->expected, 3u);
  EXPECT_EQ(dims->actual, 2u);

  auto tensor = convert_value_to_column_type(Value::list({ints({1, 2}), ints({1})}), CT::Tensor{2});
  ASSERT_FALSE(tensor);
  ASSERT_NE(tensor.error().as<SQLError::VectorDimMismatch>(), nullptr);
  EXPECT_EQ(tensor.error().as<SQLError::VectorDimMismatch>()->actual, 1u);

  auto none = index_vectors_for_type(Value::null(), CT::Vector{3});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto refused = index_vectors_for_type(ints({1}), CT::Text{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "type mismatch: text is not vector-indexable");
}

TEST(ValueConversion, TextFormsAndBooleanWords) {
  EXPECT_EQ(value_to_text(Value::null()), "");
  EXPECT_EQ(value_to_text(Value::floating(1e20)), "100000000000000000000");
  EXPECT_EQ(value_to_text(Value::floating(-0.0)), "-0");
  EXPECT_EQ(value_to_text(Value::floating(0.1)), "0.1");
  EXPECT_EQ(value_to_text(Value::map({{"b", Value::integer(1)}, {"a", Value::str("x")}})), R"({"a":"x","b":1})");
  for (const char* yes : {"t", "TRUE", " y", "yes", "On", "1"}) EXPECT_EQ(parse_boolean_text(yes), true) << yes;
  for (const char* no : {"f", "false", "N", "no", "off", "0 "}) EXPECT_EQ(parse_boolean_text(no), false) << no;
  for (const char* neither : {"", "tr", "fa", "2", "yess"}) EXPECT_EQ(parse_boolean_text(neither), std::nullopt) << neither;
}

TEST(JsonConversion, ValuesAndDocumentsMapBothWays) {
  using zoq_sql::expr::json::json_to_text;
  EXPECT_EQ(json_to_text(core_value_to_json(Value::str("null"))), "null");
  EXPECT_EQ(json_to_text(core_value_to_json(Value::str("\"x\""))), "\"x\"");
  EXPECT_EQ(json_to_text(core_value_to_json(Value::str("hello"))), "\"hello\"");
  EXPECT_EQ(json_to_text(core_value_to_json(Value::str("123"))), "123");
  EXPECT_EQ(json_to_text(core_value_to_json(Value::floating(std::nan("")))), "\"NaN\"");
  EXPECT_EQ(json_to_text(core_value_to_json(Value::floating(-std::numeric_limits<double>::infinity()))), "\"-Infinity\"");
  EXPECT_EQ(json_to_text(core_value_to_json(Value::bytes({'h', 'i'}))), "\"hi\"");

  auto parsed = [](std::string_view text) { return json_to_core_value(*zoq_sql::expr::json::parse_json(text)); };
  EXPECT_EQ(to_debug_string(parsed("2")), to_debug_string(Value::integer(2)));
  EXPECT_EQ(parsed("2.0").kind(), zoq_core::types::value::ValueKind::Decimal);
  EXPECT_EQ(parsed("18446744073709551615").kind(), zoq_core::types::value::ValueKind::Decimal);
  EXPECT_EQ(to_debug_string(parsed(R"({"$zoq_type":"date","days":0})")),
            to_debug_string(Value::temporal(TemporalValue::date(0))));
  EXPECT_EQ(parsed(R"({"$zoq_type":"date"})").kind(), zoq_core::types::value::ValueKind::Map);

  auto bad = json_table_arg(Value::str("not json"), "json_each");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().to_string().starts_with("type mismatch: json_each: invalid JSON: ")) << bad.error().to_string();
  auto list = json_table_arg(ints({1}), "json_each");
  ASSERT_TRUE(list);
  EXPECT_EQ(json_to_text(*list), "[1]");
  EXPECT_EQ(to_debug_string(json_table_value_to_text(*zoq_sql::expr::json::parse_json("\"a\""))),
            to_debug_string(Value::str("a")));
  EXPECT_EQ(to_debug_string(json_table_value_to_text(*zoq_sql::expr::json::parse_json(R"({"k": 1})"))),
            to_debug_string(Value::str(R"({"k":1})")));
  EXPECT_TRUE(json_table_value_to_text(JsonValue()).is_null());
}

}  // namespace
}  // namespace zoq_engine::sql::ddl
