// FROM items: the five variants' JSON forms, defaults and faults, and deep copies of joins.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;

const std::string kBlock(kEmptyBlock);

TEST(AstFromClause, Forms) {
  const BuiltCase cases[] = {
      {R"({"Table":{"name":"s.t","alias":"x"}})", R"({"Table":{"name":"s.t","alias":"x"}})"},
      {R"({"Table":{"name":"\"Mixed\"\"q\""}})", R"({"Table":{"name":"\"Mixed\"\"q\"","alias":null}})"},
      {R"({"Table":["t",null]})", R"({"Table":{"name":"t","alias":null}})"},
      {R"({"Table":["t"]})", "invalid length 1, expected struct variant FromClause::Table with 2 elements"},
      {R"({"Table":{"alias":"x"}})", "missing field `name`"},
      {R"("Table")", "invalid type: unit variant, expected struct variant"},
      {R"({"Join":{"left":{"Table":{"name":"a"}},"right":{"Table":{"name":"b"}},"kind":"Cross","lateral":false}})",
       R"({"Join":{"left":{"Table":{"name":"a","alias":null}},"right":{"Table":{"name":"b","alias":null}},)"
       R"("kind":"Cross","on":null,"lateral":false}})"},
      {R"({"Join":{"left":{"Table":{"name":"a"}},"right":{"Table":{"name":"b"}},"kind":"Left","on":"Star"}})",
       "missing field `lateral`"},
      {R"({"Join":[{"Table":["a",null]},{"Table":["b",null]},"Inner",null]})",
       "invalid length 4, expected struct variant FromClause::Join with 5 elements"},
      {R"({"Join":[{"Table":["a",null]},{"Table":["b",null]},"Full",{"Column":"x"},true]})",
       R"({"Join":{"left":{"Table":{"name":"a","alias":null}},"right":{"Table":{"name":"b","alias":null}},)"
       R"("kind":"Full","on":{"Column":"x"},"lateral":true}})"},
      {R"({"Join":{"left":{"Table":["a",null]},"right":{"Table":["b",null]},"kind":"Outer","lateral":false}})",
       "unknown variant `Outer`, expected one of `Inner`, `Left`, `Right`, `Full`, `Cross`"},
      {R"({"Values":{"rows":[[{"Literal":1},{"Literal":"x"}],[{"Literal":2},{"Literal":"y"}]],"alias":"v","column_aliases":["n","s"]}})",
       R"({"Values":{"rows":[[{"Literal":1},{"Literal":"x"}],[{"Literal":2},{"Literal":"y"}]],"alias":"v","column_aliases":["n","s"]}})"},
      {R"({"Values":{"rows":[]}})", "missing field `column_aliases`"},
      {R"({"Function":{"name":"f","args":[{"Literal":1}],"alias":"t","column_aliases":["a","b"]}})",
       R"({"Function":{"name":"f","args":[{"Literal":1}],"alias":"t","column_aliases":["a","b"],"column_types":[]}})"},
      {R"({"Function":["f",[],null,["a"]]})",
       R"({"Function":{"name":"f","args":[],"alias":null,"column_aliases":["a"],"column_types":[]}})"},
      {R"({"Function":["f",[],null,["a"],["integer"]]})",
       R"({"Function":{"name":"f","args":[],"alias":null,"column_aliases":["a"],"column_types":["integer"]}})"},
      {R"({"Function":["f",[],null]})",
       "invalid length 3, expected struct variant FromClause::Function with 5 elements"},
      {R"({"Function":{"name":"f","args":[],"column_types":[]}})", "missing field `column_aliases`"},
      {R"({"Subquery":{"body":)" + kBlock + R"(,"column_aliases":[]}})",
       R"({"Subquery":{"body":)" + kBlock + R"(,"alias":null,"column_aliases":[]}})"},
      {R"({"Subquery":[)" + kBlock + R"(,null]})",
       "invalid length 2, expected struct variant FromClause::Subquery with 3 elements"},
      {R"({"Lateral":{}})",
       "unknown variant `Lateral`, expected one of `Table`, `Join`, `Values`, `Function`, `Subquery`"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<FromClause>(c.text), c.expected) << c.text;
  EXPECT_EQ(message<JoinKind>(R"("Full")"), R"("Full")");
  EXPECT_EQ(message<JoinKind>(R"({"Cross":null})"), R"("Cross")");
}

TEST(AstFromClause, DebugText) {
  FromClause join = read<FromClause>(
      R"({"Join":{"left":{"Table":{"name":"a"}},"right":{"Table":{"name":"b","alias":"y"}},"kind":"Left","on":{"Column":"x"},"lateral":false}})");
  EXPECT_EQ(debug(join),
            R"(Join { left: Table { name: "a", alias: None }, right: Table { name: "b", alias: Some("y") }, )"
            R"(kind: Left, on: Some(Column("x")), lateral: false })");
  EXPECT_EQ(debug(JoinKind::Cross), "Cross");
}

TEST(AstFromClause, CopiedJoinChangesAlone) {
  FromClause original = read<FromClause>(
      R"({"Join":{"left":{"Table":{"name":"a"}},"right":{"Subquery":{"body":)" + kBlock +
      R"(,"alias":"s","column_aliases":[]}},"kind":"Cross","lateral":true}})");
  const std::string before = zoq_core::json::to_json(original);
  FromClause copy = original;
  auto& join = std::get<FromClause::Join>(copy.node);
  *join.left = FromClause(FromClause::Table{"z", std::string("zz")});
  std::get<FromClause::Subquery>(join.right->node).body->distinct = true;
  EXPECT_EQ(zoq_core::json::to_json(original), before);
  EXPECT_NE(zoq_core::json::to_json(copy), before);
}

}  // namespace
}  // namespace zoq_sql::ast::testing
