// Select-list items, sort items and windows: their JSON forms, defaults and faults, and deep
// copies of windows.
#include <gtest/gtest.h>

#include <string>

#include "ast_outcome.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;
using expressions::FrameBound;
using expressions::FrameMode;
using expressions::NullsOrder;
using expressions::OrderBy;
using expressions::Projection;
using expressions::WindowFrame;
using expressions::WindowSpec;

TEST(AstProjection, Forms) {
  const Case cases[] = {
      {R"({"expr":{"Column":"a"},"alias":"x"})", R"({"expr":{"Column":"a"},"alias":"x"})"},
      {R"({"expr":"Star"})", R"({"expr":"Star","alias":null})"},
      {R"(["Star",null])", R"({"expr":"Star","alias":null})"},
      {R"(["Star"])", "invalid length 1, expected struct Projection with 2 elements"},
      {R"({"alias":"x"})", "missing field `expr`"},
      {R"("x")", "invalid type: string \"x\", expected struct Projection"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<Projection>(c.text), c.expected) << c.text;
}

TEST(AstOrderBy, Forms) {
  const Case cases[] = {
      {R"({"expr":{"Column":"a"},"descending":false,"nulls":null})",
       R"({"expr":{"Column":"a"},"descending":false,"nulls":null})"},
      {R"({"expr":{"Column":"a"},"descending":true})", R"({"expr":{"Column":"a"},"descending":true,"nulls":null})"},
      {R"({"expr":"Star","descending":true,"nulls":{"First":null}})",
       R"({"expr":"Star","descending":true,"nulls":"First"})"},
      {R"(["Star",false,"Last"])", R"({"expr":"Star","descending":false,"nulls":"Last"})"},
      {R"(["Star",false])", "invalid length 2, expected struct OrderBy with 3 elements"},
      {R"({"expr":"Star"})", "missing field `descending`"},
      {R"({"expr":"Star","descending":false,"nulls":"first"})",
       "unknown variant `first`, expected `First` or `Last`"},
      {R"({"expr":"Star","descending":"yes"})", "invalid type: string \"yes\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<OrderBy>(c.text), c.expected) << c.text;
  EXPECT_EQ(debug(read<OrderBy>(R"({"expr":"Star","descending":false})")),
            "OrderBy { expr: Star, descending: false, nulls: None }");
  EXPECT_EQ(debug(NullsOrder::Last), "Last");
}

TEST(AstWindow, Forms) {
  const Case cases[] = {
      {R"({"partition_by":[],"order_by":[]})", R"({"partition_by":[],"order_by":[],"frame":null})"},
      {R"([[],[],null])", R"({"partition_by":[],"order_by":[],"frame":null})"},
      {R"([[],[]])", "invalid length 2, expected struct WindowSpec with 3 elements"},
      {R"({"order_by":[]})", "missing field `partition_by`"},
      {R"({"partition_by":[]})", "missing field `order_by`"},
      {R"({"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":{"Preceding":{"Literal":2}},"end":"CurrentRow"}})",
       R"({"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":{"Preceding":{"Literal":2}},"end":"CurrentRow"}})"},
      {R"({"partition_by":[],"order_by":[],"frame":["Groups",{"UnboundedPreceding":null},{"Following":"Star"}]})",
       R"({"partition_by":[],"order_by":[],"frame":{"mode":"Groups","start":"UnboundedPreceding","end":{"Following":"Star"}}})"},
      {R"({"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":"Preceding","end":"CurrentRow"}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":"Following","end":"CurrentRow"}})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"partition_by":[],"order_by":[],"frame":{"mode":"rows","start":"CurrentRow","end":"CurrentRow"}})",
       "unknown variant `rows`, expected one of `Rows`, `Range`, `Groups`"},
      {R"({"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":"Current","end":"CurrentRow"}})",
       "unknown variant `Current`, expected one of `UnboundedPreceding`, `UnboundedFollowing`, `CurrentRow`, "
       "`Preceding`, `Following`"},
      {R"({"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":"CurrentRow"}})", "missing field `end`"},
      {R"({"partition_by":[],"order_by":[],"frame":["Rows","CurrentRow"]})",
       "invalid length 2, expected struct WindowFrame with 3 elements"},
      {R"({"partition_by":null,"order_by":[]})", "invalid type: null, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<WindowSpec>(c.text), c.expected) << c.text;
}

TEST(AstWindow, FrameBoundsInBothForms) {
  const Case cases[] = {
      {R"("UnboundedPreceding")", R"("UnboundedPreceding")"},
      {R"({"UnboundedFollowing":null})", R"("UnboundedFollowing")"},
      {R"("CurrentRow")", R"("CurrentRow")"},
      {R"({"CurrentRow":0})", "invalid type: integer `0`, expected unit"},
      {R"({"Preceding":{"Param":1}})", R"({"Preceding":{"Param":1}})"},
      {R"({"Following":{"Literal":3}})", R"({"Following":{"Literal":3}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<FrameBound>(c.text), c.expected) << c.text;
  EXPECT_EQ(debug(read<FrameBound>(R"({"Preceding":{"Param":1}})")), "Preceding(Param(1))");
  EXPECT_EQ(debug(FrameMode::Groups), "Groups");
}

TEST(AstWindow, CopiedWindowDefinitionChangesAlone) {
  WindowSpec original = read<WindowSpec>(
      R"({"partition_by":[{"Column":"g"}],"order_by":[],"frame":{"mode":"Rows","start":{"Preceding":{"Literal":2}},"end":"CurrentRow"}})");
  const std::string before = debug(original);
  WindowSpec copy = original;
  EXPECT_EQ(debug(copy), before);
  auto& start = std::get<FrameBound::Preceding>(copy.frame->start.node);
  *start.offset = Expr(Expr::Param{9});
  copy.partition_by[0] = Expr(Expr::Column{"h"});
  EXPECT_EQ(debug(original), before);
  EXPECT_EQ(debug(copy),
            R"(WindowSpec { partition_by: [Column("h")], order_by: [], frame: Some(WindowFrame { mode: Rows, )"
            R"(start: Preceding(Param(9)), end: CurrentRow }) })");
}

TEST(AstWindow, MultiLineLayout) {
  WindowFrame frame{FrameMode::Range, FrameBound(FrameBound::CurrentRow{}),
                    FrameBound(FrameBound::Following{Expr(Expr::Param{1})})};
  EXPECT_EQ(debug_pretty(frame),
            "WindowFrame {\n"
            "    mode: Range,\n"
            "    start: CurrentRow,\n"
            "    end: Following(\n"
            "        Param(\n"
            "            1,\n"
            "        ),\n"
            "    ),\n"
            "}");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
