// The shared helpers: identifier and literal quoting, SIMILAR TO translation, regexp flags and
// the pattern cache, point reading, type names and Base64.
#include <gtest/gtest.h>

#include "expr/encoding/encoding.h"
#include "expr/scalar_helpers/patterns.h"
#include "expr/scalar_helpers/quoting.h"
#include "expr/scalar_helpers/regex.h"
#include "expr/scalar_helpers/value_helpers.h"
#include "expr_values.h"

namespace zoq_sql::expr::scalar_helpers {
namespace {

using namespace zoq_sql::expr::testing;

TEST(Quoting, Identifiers) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},         {"_x", "_x"},           {"a$1", "a$1"},         {"t2", "t2"},
      {"Abc", "\"Abc\""},     {"a b", "\"a b\""},     {"1a", "\"1a\""},       {"", "\"\""},
      {"select", "\"select\""}, {"user", "\"user\""}, {"xmltable", "\"xmltable\""}, {"all", "\"all\""},
      {"selects", "selects"}, {"a\"b", "\"a\"\"b\""}, {"é", "\"é\""},         {"$a", "\"$a\""},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(quote_ident(in), expected) << in;
}

TEST(Quoting, Literals) {
  const std::pair<std::string, std::string> cases[] = {
      {"it's", "'it''s'"},
      {"", "''"},
      {"a\\b", "E'a\\\\b'"},
      {"\\'", "E'\\\\'''"},
      {"plain", "'plain'"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(quote_literal(in), expected) << in;
}

TEST(SimilarTo, Translation) {
  const std::pair<std::string, std::string> cases[] = {
      {"a%", "^(?:a.*)$"},
      {"a|b", "^(?:a|b)$"},
      {"a.b", "^(?:a\\.b)$"},
      {"[%_]x", "^(?:[%_]x)$"},
      {"a_$^", "^(?:a.\\$\\^)$"},
      {"a\\%", "^(?:a\\%)$"},
      {"a\\", "^(?:a)$"},
      {"(ab)+", "^(?:(ab)+)$"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(similar_to_regex(in), expected) << in;
}

TEST(SimilarTo, EscapedCharactersMatchLiterally) {
  auto re = compile_regex(similar_to_regex("50\\%\\.x"));
  ASSERT_TRUE(re);
  EXPECT_TRUE(first_match(**re, "50%.x"));
  EXPECT_FALSE(first_match(**re, "50abx"));
}

TEST(PgRegex, FlagsBecomeGroupsInFixedOrder) {
  EXPECT_EQ(pg_regex_text("a", "gi"), "(?i)a");
  EXPECT_EQ(pg_regex_text("a", "sn"), "(?m)(?s)a");
  EXPECT_EQ(pg_regex_text("a", "msix"), "(?i)(?m)(?s)a");
  EXPECT_EQ(pg_regex_text("a", "gxc"), "a");
  auto re = compile_pg_regex("^b", "m");
  ASSERT_TRUE(re);
  EXPECT_TRUE(first_match(**re, "a\nb"));
  auto bad = compile_pg_regex("(?=a)", "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().sqlstate(), "42804");
  EXPECT_TRUE(bad.error().to_string().starts_with("type mismatch: regex: ")) << bad.error().to_string();
}

TEST(PgRegex, CacheKeepsDistinctPatternsApart) {
  // More patterns than the cache holds, asked twice: every answer belongs to its own pattern.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      auto re = compile_regex("x" + std::to_string(i) + "$");
      ASSERT_TRUE(re);
      EXPECT_TRUE(first_match(**re, "ax" + std::to_string(i)));
      EXPECT_FALSE(first_match(**re, "ax" + std::to_string(i) + "0")) << i;
    }
  }
}

TEST(PointXy, Table) {
  auto show = [](const Value& v) {
    auto r = point_xy(v);
    if (!r) return "Err(" + r.error().to_string() + ")";
    return "(" + std::to_string(r->first) + ", " + std::to_string(r->second) + ")";
  };
  const std::pair<Value, std::string> cases[] = {
      {S("(1, 2)"), "(1.000000, 2.000000)"},
      {S("[1,2]"), "(1.000000, 2.000000)"},
      {S("(-1.5e1, +inf)"), "(-15.000000, inf)"},
      {S(" (1,2)"), "Err(type mismatch: point.x: invalid float literal)"},
      {S("(1,)"), "Err(type mismatch: point.y: cannot parse float from empty string)"},
      {S("1,2,3"), "Err(type mismatch: point: cannot parse \"1,2,3\")"},
      {L({I(1), I(2)}), "(1.000000, 2.000000)"},
      {L({I(1)}), "Err(type mismatch: point: not coercible List([Int(1)]))"},
      {I(3), "Err(type mismatch: point: not coercible Int(3))"},
      {N(), "Err(type mismatch: point: not coercible Null)"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(show(v), expected) << zoq_core::types::value::to_debug_string(v);
}

TEST(TypeofValue, Table) {
  using zoq_core::types::temporal::TemporalValue;
  const std::pair<Value, std::string_view> cases[] = {
      {N(), "null"},
      {B(true), "boolean"},
      {I(1), "integer"},
      {F(1), "double precision"},
      {S("a"), "text"},
      {Value::bytes({}), "bytea"},
      {Date(0), "date"},
      {Value::temporal(TemporalValue::time_tz(0, 60)), "time with time zone"},
      {Value::temporal(TemporalValue::timestamp(0)), "timestamp without time zone"},
      {Value::temporal(TemporalValue::timestamp_tz(0)), "timestamp with time zone"},
      {Value::temporal(TemporalValue::interval(1, 0, 0)), "interval"},
      {D("1.5"), "numeric"},
      {L({}), "array"},
      {Value::map({}), "jsonb"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(typeof_value(v), expected);
}

TEST(Base64, RoundTripsAndPadding) {
  using encoding::base64_decode;
  using encoding::base64_encode;
  const std::vector<std::uint8_t> three = {'a', 'b', 'c'};
  EXPECT_EQ(base64_encode(three), "YWJj");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFF}), "/w==");
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xFB, 0xFF}), "+/8=");
  EXPECT_EQ(base64_encode({}), "");
  EXPECT_EQ(base64_decode("YWJj").value(), three);
  EXPECT_EQ(base64_decode("/w==").value(), std::vector<std::uint8_t>{0xFF});
  EXPECT_EQ(base64_decode("YW").value(), std::vector<std::uint8_t>{});
  EXPECT_EQ(base64_decode("YWJjZA").value(), three);
  const std::pair<std::string, std::string> refusals[] = {
      {"YW Jj", "type mismatch: invalid base64 char ' '"},
      {"YWJj\n", "type mismatch: invalid base64 char '\\n'"},
      {"YW-j", "type mismatch: invalid base64 char '-'"},
      {"YWé", "type mismatch: invalid base64 char 'é'"},
  };
  for (const auto& [in, expected] : refusals) {
    auto r = base64_decode(in);
    ASSERT_FALSE(r) << in;
    EXPECT_EQ(r.error().to_string(), expected);
  }
}

}  // namespace
}  // namespace zoq_sql::expr::scalar_helpers
