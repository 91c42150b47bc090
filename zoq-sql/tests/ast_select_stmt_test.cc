// Query blocks, common table expressions and set operations: their JSON forms, defaults and
// faults, and deep copies.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;

const std::string kBlock(kEmptyBlock);

TEST(AstSelectStmt, EmptyBlockIsWrittenWithAllThirteenKeys) {
  EXPECT_EQ(zoq_core::json::to_json(SelectStmt()), kBlock);
  EXPECT_EQ(outcome<SelectStmt>(kBlock), kBlock);
  EXPECT_EQ(debug(SelectStmt()),
            "SelectStmt { projections: [], from: None, where: None, group_by: [], grouping_sets: [], having: None, "
            "order_by: [], limit: None, offset: None, with: [], set_op: None, distinct: false, distinct_on: [] }");
}

TEST(AstSelectStmt, Forms) {
  const Case cases[] = {
      {R"({"projections":[],"group_by":[],"grouping_sets":[],"order_by":[],"with":[],"distinct":false,"distinct_on":[]})",
       kEmptyBlock},
      {R"({"projections":[],"group_by":[],"grouping_sets":[],"order_by":[],"distinct":false,"distinct_on":[]})",
       "missing field `with`"},
      {R"({"group_by":[]})", "missing field `projections`"},
      {R"([[],null,null,[],[],null,[],null,null,[],null,false,[]])", kEmptyBlock},
      {R"([[],null,null,[],[],null,[],null,null,[],null,false])",
       "invalid length 12, expected struct SelectStmt with 13 elements"},
      {R"("SELECT 1")", "invalid type: string \"SELECT 1\", expected struct SelectStmt"},
      {R"({"projections":[{"expr":{"Literal":1},"alias":"one"}],"from":{"Table":{"name":"t","alias":null}},)"
       R"("where":{"IsNull":{"expr":{"Column":"a"},"negated":false}},"group_by":[],"grouping_sets":[[{"Column":"a"}],[]],)"
       R"("having":null,"order_by":[],"limit":{"Param":1},"offset":{"Literal":5},"with":[],"set_op":null,)"
       R"("distinct":true,"distinct_on":[{"Column":"a"}]})",
       R"({"projections":[{"expr":{"Literal":1},"alias":"one"}],"from":{"Table":{"name":"t","alias":null}},)"
       R"("where":{"IsNull":{"expr":{"Column":"a"},"negated":false}},"group_by":[],"grouping_sets":[[{"Column":"a"}],[]],)"
       R"("having":null,"order_by":[],"limit":{"Param":1},"offset":{"Literal":5},"with":[],"set_op":null,)"
       R"("distinct":true,"distinct_on":[{"Column":"a"}]})"},
      {R"({"projections":[],"group_by":[],"grouping_sets":[],"order_by":[],"with":[],"distinct":false,)"
       R"("distinct_on":[],"distinct":true})",
       "duplicate field `distinct`"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<SelectStmt>(c.text), c.expected) << c.text;
}

TEST(AstCte, Forms) {
  const BuiltCase cases[] = {
      {R"({"name":"c","columns":["a"],"recursive":true,"query":)" + kBlock + "}",
       R"({"name":"c","columns":["a"],"recursive":true,"query":)" + kBlock + "}"},
      {R"({})", "missing field `name`"},
      {R"({"name":"c","recursive":true,"query":)" + kBlock + "}", "missing field `columns`"},
      {R"({"name":"c","columns":[],"query":)" + kBlock + "}", "missing field `recursive`"},
      {R"({"name":"c","columns":[],"recursive":false})", "missing field `query`"},
      {R"(["c",[],false])", "invalid length 3, expected struct CTE with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<CTE>(c.text), c.expected) << c.text;
}

TEST(AstSetOp, LeftIsLeftOutWhenAbsent) {
  const std::string without_left =
      R"({"kind":"Union","all":true,"right":)" + kBlock + R"(,"combined_order_by":[],"combined_limit":null,"combined_offset":null})";
  const std::string with_left = R"({"kind":"Except","all":false,"left":)" + kBlock + R"(,"right":)" + kBlock +
                                R"(,"combined_order_by":[],"combined_limit":{"Literal":1},"combined_offset":null})";
  const BuiltCase cases[] = {
      {without_left, without_left},
      {with_left, with_left},
      {R"({"kind":"Union","all":true,"left":null,"right":)" + kBlock +
           R"(,"combined_order_by":[],"combined_limit":null,"combined_offset":null})",
       without_left},
      {R"({"kind":"Union","all":true,"right":)" + kBlock + R"(,"combined_order_by":[]})",
       R"({"kind":"Union","all":true,"right":)" + kBlock +
           R"(,"combined_order_by":[],"combined_limit":null,"combined_offset":null})"},
      {R"(["Union",true])", "invalid length 3, expected struct SetOp with 7 elements"},
      {R"(["Union",true,null,)" + kBlock + R"(,[]])", "invalid length 5, expected struct SetOp with 7 elements"},
      {R"(["Union",true,null,)" + kBlock + R"(,[],null,null])", without_left},
      {R"({"kind":"union","all":true})", "unknown variant `union`, expected one of `Union`, `Intersect`, `Except`"},
      {R"({"kind":{"Intersect":null},"all":true})", "missing field `right`"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<SetOp>(c.text), c.expected) << c.text;
  EXPECT_EQ(message<SetOpKind>(R"("union")"),
            "unknown variant `union`, expected one of `Union`, `Intersect`, `Except`");
  EXPECT_EQ(debug(SetOpKind::Intersect), "Intersect");
}

TEST(AstSelectStmt, CopyOfASetOperationSharesNothing) {
  SelectStmt original;
  original.projections.push_back({Expr(Expr::Column{"a"}), std::nullopt});
  SetOp op;
  op.kind = SetOpKind::Union;
  op.left = Box<SelectStmt>(original);
  op.right.projections.push_back({Expr(Expr::Column{"b"}), std::string("b")});
  original.set_op = Box<SetOp>(std::move(op));
  CTE cte;
  cte.name = "c";
  cte.query->projections.push_back({Expr(Expr::Literal{}), std::nullopt});
  original.with.push_back(std::move(cte));

  const std::string json_before = zoq_core::json::to_json(original);
  const std::string debug_before = debug(original);
  SelectStmt copy = original;
  EXPECT_EQ(zoq_core::json::to_json(copy), json_before);
  EXPECT_EQ(debug(copy), debug_before);

  (*copy.set_op)->right.projections[0].expr = Expr(Expr::Param{7});
  copy.with[0].query->distinct = true;
  (**(*copy.set_op)->left).projections.clear();
  EXPECT_EQ(zoq_core::json::to_json(original), json_before);
  EXPECT_EQ(debug(original), debug_before);
  EXPECT_NE(zoq_core::json::to_json(copy), json_before);

  // Assignment copies too.
  SelectStmt assigned;
  assigned = original;
  EXPECT_EQ(zoq_core::json::to_json(assigned), json_before);
  assigned.projections.clear();
  EXPECT_EQ(zoq_core::json::to_json(original), json_before);
}

TEST(AstSelectStmt, MultiLineLayoutOfABlock) {
  SelectStmt s;
  s.projections.push_back({Expr(Expr::Column{"a"}), std::string("x")});
  s.from = FromClause(FromClause::Table{"t", std::nullopt});
  EXPECT_EQ(debug_pretty(s),
            "SelectStmt {\n"
            "    projections: [\n"
            "        Projection {\n"
            "            expr: Column(\n"
            "                \"a\",\n"
            "            ),\n"
            "            alias: Some(\n"
            "                \"x\",\n"
            "            ),\n"
            "        },\n"
            "    ],\n"
            "    from: Some(\n"
            "        Table {\n"
            "            name: \"t\",\n"
            "            alias: None,\n"
            "        },\n"
            "    ),\n"
            "    where: None,\n"
            "    group_by: [],\n"
            "    grouping_sets: [],\n"
            "    having: None,\n"
            "    order_by: [],\n"
            "    limit: None,\n"
            "    offset: None,\n"
            "    with: [],\n"
            "    set_op: None,\n"
            "    distinct: false,\n"
            "    distinct_on: [],\n"
            "}");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
