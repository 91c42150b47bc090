// The reading rules shared by every syntax-tree type, checked on the query-expression types:
// whole documents, unknown and repeated keys, escaped keys and names, and reading from an
// already parsed tree giving the same results as reading text.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;
using expressions::OrderBy;
using expressions::Projection;

TEST(AstReadingRules, WholeDocuments) {
  const Case cases[] = {
      {" \t\r\n{\"expr\":\"Star\"} \n", R"({"expr":"Star","alias":null})"},
      {R"({"expr":"Star"} {"expr":"Star"})", "trailing characters at line 1 column 17"},
      {R"({"expr":"Star"}x)", "trailing characters at line 1 column 16"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"expr":"Star")", "EOF while parsing an object at line 1 column 14"},
      {R"({"expr":"Sta)", "EOF while parsing a string at line 1 column 12"},
      {R"({"expr":{"And":["Star")", "EOF while parsing a list at line 1 column 22"},
      {R"({"expr" "Star"})", "expected `:` at line 1 column 9"},
      {R"({"expr":"Star" "alias":null})", "expected `,` or `}` at line 1 column 16"},
      {R"({"expr":{"And":["Star" "Star"]}})", "expected `,` or `]` at line 1 column 24"},
      {R"({"expr":{"And":["Star",]}})", "trailing comma at line 1 column 24"},
      {R"({expr:"Star"})", "key must be a string at line 1 column 2"},
      {R"({"expr":"\x"})", "invalid escape at line 1 column 11"},
      {R"({"expr":{"Param":01}})", "invalid number at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<Projection>(c.text), c.expected) << c.text;
}

TEST(AstReadingRules, KeysAndNames) {
  const Case cases[] = {
      // Unknown keys are skipped with their whole value, however deep and whatever it holds.
      {R"({"junk":{"a":[1,{"b":[[[null]]]}],"c":"\udc00"},"expr":"Star","more":1e999})",
       R"({"expr":"Star","alias":null})"},
      // A repeated key fails, even with an equal value; repeated unknown keys do not.
      {R"({"expr":"Star","expr":"Star"})", "duplicate field `expr`"},
      {R"({"junk":1,"junk":2,"expr":"Star"})", R"({"expr":"Star","alias":null})"},
      // Keys and variant names are compared after escapes are decoded, case-sensitively.
      {R"({"\u0065xpr":{"\u0043olumn":"a"}})", R"({"expr":{"Column":"a"},"alias":null})"},
      {R"({"Expr":"Star"})", "missing field `expr`"},
      // Optional fields: null and a missing key both read as absent.
      {R"({"expr":"Star","alias":null})", R"({"expr":"Star","alias":null})"},
      {R"({"expr":"Star","alias":5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<Projection>(c.text), c.expected) << c.text;
  EXPECT_TRUE(message<Projection>(R"({"expr":"STAR"})").starts_with("unknown variant `STAR`, expected one of `Star`, "));
}

TEST(AstReadingRules, ParsedTreesReadLikeText) {
  const std::string texts[] = {
      R"({"expr":{"Func":{"name":"f","args":[{"Literal":[1,{"k":"v"}]}],"distinct":false,"order_by":[]}},"descending":true})",
      R"({"expr":{"Between":["Star","Star","Star"]},"descending":false,"nulls":"First"})",
      R"({"expr":{"Binary":["Add","Star"]},"descending":false})",
      R"({"expr":"Column","descending":false})",
      R"(["Star"])",
      R"({"descending":false})",
  };
  for (const auto& text : texts) {
    auto parsed = zoq_core::json::parse(text);
    ASSERT_TRUE(parsed) << text;
    auto from_text = zoq_core::json::from_json<OrderBy>(text);
    auto from_tree = zoq_core::json::from_content<OrderBy>(*parsed);
    ASSERT_EQ(from_text.has_value(), from_tree.has_value()) << text;
    if (from_text) {
      EXPECT_EQ(zoq_core::json::to_json(*from_tree), zoq_core::json::to_json(*from_text)) << text;
    } else {
      EXPECT_EQ(from_tree.error().message, from_text.error().message) << text;
    }
  }
}

}  // namespace
}  // namespace zoq_sql::ast::testing
