// Expressions: the JSON forms of the twenty kinds and of BinaryOp, what the reader accepts and
// refuses, and the debug text in both layouts.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ast_outcome.h"

namespace zoq_sql::ast::testing {
namespace {

using expressions::BinaryOp;
using expressions::Expr;

constexpr std::string_view kAllKinds =
    "one of `Star`, `Column`, `QualifiedColumn`, `Literal`, `Param`, `Func`, `Array`, `Binary`, `Not`, `And`, "
    "`Or`, `IsNull`, `Between`, `InList`, `WindowCall`, `Case`, `Cast`, `ScalarSubquery`, `Exists`, `InSubquery`";

TEST(AstExpr, KindsRoundTripInTheirWrittenForm) {
  const std::string block(kEmptyBlock);
  const std::string texts[] = {
      R"("Star")",
      R"({"Column":"a"})",
      R"({"QualifiedColumn":{"qualifier":"t","column":"a","key":"t.a"}})",
      R"({"Literal":0})",
      R"({"Literal":null})",
      R"({"Literal":"it's \"x\"\n"})",
      R"({"Literal":-1.5})",
      R"({"Literal":[1,[true,"a"]]})",
      R"({"Param":1})",
      R"({"Param":18446744073709551615})",
      R"({"Func":{"name":"count","args":["Star"],"distinct":false,"order_by":[],"filter":null}})",
      R"({"Func":{"name":"pg_catalog.string_agg","args":[{"Column":"a"},{"Literal":","}],"distinct":true,)"
      R"("order_by":[{"expr":{"Column":"a"},"descending":true,"nulls":"Last"}],"filter":{"Column":"ok"}}})",
      R"({"Array":[]})",
      R"({"Array":[{"Literal":1},{"Param":2}]})",
      R"({"Binary":{"op":"Subtract","lhs":{"Literal":0},"rhs":{"Column":"a"}}})",
      R"({"Not":{"Not":"Star"}})",
      R"({"And":[{"Column":"a"},{"Column":"b"}]})",
      R"({"Or":[]})",
      R"({"IsNull":{"expr":{"Column":"a"},"negated":true}})",
      R"({"Between":{"expr":{"Column":"a"},"low":{"Literal":1},"high":{"Literal":9}}})",
      R"({"InList":{"expr":{"Column":"a"},"list":[{"Literal":1}],"negated":false}})",
      R"({"WindowCall":{"name":"row_number","args":[],"spec":{"partition_by":[{"Column":"g"}],"order_by":[],)"
      R"("frame":{"mode":"Rows","start":{"Preceding":{"Literal":2}},"end":"CurrentRow"}}}})",
      R"({"Case":{"base":null,"when":[[{"Column":"c"},{"Literal":1}]],"else_branch":null}})",
      R"({"Case":{"base":{"Column":"k"},"when":[],"else_branch":{"Literal":"z"}}})",
      R"j({"Cast":{"expr":{"Literal":"1"},"ty":"numeric(10,2)"}})j",
      R"({"ScalarSubquery":)" + block + "}",
      R"({"Exists":{"body":)" + block + R"(,"negated":false}})",
      R"({"InSubquery":{"expr":{"Column":"a"},"body":)" + block + R"(,"negated":true}})",
  };
  for (const auto& text : texts) EXPECT_EQ(outcome<Expr>(text), text);
}

TEST(AstExpr, ReaderForms) {
  const Case cases[] = {
      // Star, as a string or as a one-key object with null.
      {R"({"Star":null})", R"("Star")"},
      {R"("\u0053tar")", R"("Star")"},
      {R"({"Star":1})", "invalid type: integer `1`, expected unit"},
      // A kind that carries data is never a bare string.
      {R"("Column")", "invalid type: unit variant, expected newtype variant"},
      {R"("Binary")", "invalid type: unit variant, expected struct variant"},
      {R"("ScalarSubquery")", "invalid type: unit variant, expected newtype variant"},
      // An enumeration has no array form, and its object form has exactly one key.
      {R"({"Column":"a","Star":null})", "expected value"},
      {R"({})", "expected value"},
      {R"(5)", "expected value"},
      {R"(null)", "expected value"},
      {R"([1])", "expected value"},
      // Record kinds: any key order, array form, unknown keys skipped.
      {R"({"Binary":{"rhs":"Star","op":"Add","lhs":{"Column":"a"}}})",
       R"({"Binary":{"op":"Add","lhs":{"Column":"a"},"rhs":"Star"}})"},
      {R"({"Binary":["Add",{"Column":"a"},"Star"]})", R"({"Binary":{"op":"Add","lhs":{"Column":"a"},"rhs":"Star"}})"},
      {R"({"Binary":["Add","Star"]})", "invalid length 2, expected struct variant Expr::Binary with 3 elements"},
      {R"({"Binary":["Add","Star","Star","Star"]})", "trailing characters"},
      {R"({"Binary":{"op":"add","lhs":"Star","rhs":"Star"}})",
       "unknown variant `add`, expected one of `Equal`, `NotEqual`, `Less`, `LessEqual`, `Greater`, "
       "`GreaterEqual`, `Add`, `Subtract`, `Multiply`, `Divide`"},
      {R"({"Binary":{"op":{"Divide":null},"lhs":"Star","rhs":"Star"}})",
       R"({"Binary":{"op":"Divide","lhs":"Star","rhs":"Star"}})"},
      {R"({"Binary":{"op":"Add","lhs":"Star","lhs":"Star","rhs":"Star"}})", "duplicate field `lhs`"},
      {R"({"Binary":"Add"})", "invalid type: string \"Add\", expected struct variant Expr::Binary"},
      {R"({"IsNull":true})", "invalid type: boolean `true`, expected struct variant Expr::IsNull"},
      {R"({"InList":[{"Column":"a"},[]]})", "invalid length 2, expected struct variant Expr::InList with 3 elements"},
      {R"({"Exists":[null]})", "invalid type: null, expected struct SelectStmt"},
      // QualifiedColumn alone may lack its key.
      {R"({"QualifiedColumn":{"qualifier":"t","column":"a"}})",
       R"({"QualifiedColumn":{"qualifier":"t","column":"a","key":""}})"},
      {R"({"QualifiedColumn":["t","a"]})", R"({"QualifiedColumn":{"qualifier":"t","column":"a","key":""}})"},
      {R"({"QualifiedColumn":["t"]})",
       "invalid length 1, expected struct variant Expr::QualifiedColumn with 3 elements"},
      {R"({"QualifiedColumn":{"column":"a"}})", "missing field `qualifier`"},
      // Func: filter may be missing, distinct and order_by may not.
      {R"({"Func":{"name":"f","args":[],"distinct":false,"order_by":[]}})",
       R"({"Func":{"name":"f","args":[],"distinct":false,"order_by":[],"filter":null}})"},
      {R"({"Func":{"name":"f","args":[],"order_by":[]}})", "missing field `distinct`"},
      {R"({"Func":{"name":"f","args":[],"distinct":false}})", "missing field `order_by`"},
      {R"({"Func":{"name":"f","args":null,"distinct":false,"order_by":[]}})", "invalid type: null, expected a sequence"},
      {R"({"Func":["f",[],false,[]]})", "invalid length 4, expected struct variant Expr::Func with 5 elements"},
      // Case: base and else_branch may be missing, when may not.
      {R"({"Case":{"when":[]}})", R"({"Case":{"base":null,"when":[],"else_branch":null}})"},
      {R"({"Case":{"base":null}})", "missing field `when`"},
      {R"({"Case":{"when":[["Star"]]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"Case":{"when":[["Star","Star","Star"]]}})", "trailing characters"},
      // Between has three fields; a "negated" key is skipped like any unknown key.
      {R"({"Between":{"expr":"Star","low":"Star","high":"Star","negated":true}})",
       R"({"Between":{"expr":"Star","low":"Star","high":"Star"}})"},
      // InList keeps its key order.
      {R"({"InList":{"negated":true,"list":[],"expr":"Star"}})",
       R"({"InList":{"expr":"Star","list":[],"negated":true}})"},
      // Param: an unsigned 64-bit integer.
      {R"({"Param":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"Param":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"Param":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {R"({"Param":"1"})", "invalid type: string \"1\", expected u64"},
      {R"({"Column":1})", "invalid type: integer `1`, expected a string"},
      {R"({"Not":"Column"})", "invalid type: unit variant, expected newtype variant"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<Expr>(c.text), c.expected) << c.text;
  EXPECT_EQ(message<Expr>(R"("star")"), "unknown variant `star`, expected " + std::string(kAllKinds));
  EXPECT_EQ(message<BinaryOp>(R"("Modulo")"),
            "unknown variant `Modulo`, expected one of `Equal`, `NotEqual`, `Less`, `LessEqual`, `Greater`, "
            "`GreaterEqual`, `Add`, `Subtract`, `Multiply`, `Divide`");
  EXPECT_EQ(message<BinaryOp>(R"({"Add":null})"), R"("Add")");
}

TEST(AstExpr, ErrorsCarryTheirPosition) {
  EXPECT_EQ(outcome<Expr>(R"({"Binary":["Add","Star"]})"),
            "invalid length 2, expected struct variant Expr::Binary with 3 elements at line 1 column 24");
  EXPECT_EQ(outcome<Expr>("{\"Func\":{\"name\":\"f\",\n\"args\":[]}}"), "missing field `distinct` at line 2 column 10");
  EXPECT_EQ(outcome<Expr>(R"("Column")"), "invalid type: unit variant, expected newtype variant at line 1 column 8");
}

TEST(AstExpr, DebugTextOneLine) {
  const Case cases[] = {
      {R"("Star")", "Star"},
      {R"({"Column":"a"})", R"(Column("a"))"},
      {R"({"Param":1})", "Param(1)"},
      {R"({"Literal":0})", "Literal(Int(0))"},
      {R"({"Literal":null})", "Literal(Null)"},
      {R"({"Literal":1.5})", "Literal(Float(1.5))"},
      {R"({"Literal":"a\"b\\c\td"})", R"(Literal(Str("a\"b\\c\td")))"},
      {R"({"Literal":true})", "Literal(Bool(true))"},
      {R"({"IsNull":{"expr":{"Column":"a"},"negated":false}})", R"(IsNull { expr: Column("a"), negated: false })"},
      {R"({"QualifiedColumn":{"qualifier":"t","column":"a"}})",
       R"(QualifiedColumn { qualifier: "t", column: "a", key: "" })"},
      {R"({"Binary":{"op":"Add","lhs":{"Param":1},"rhs":{"Literal":2}}})",
       "Binary { op: Add, lhs: Param(1), rhs: Literal(Int(2)) }"},
      {R"({"Func":{"name":"f","args":["Star"],"distinct":false,"order_by":[],"filter":{"Column":"x"}}})",
       R"(Func { name: "f", args: [Star], distinct: false, order_by: [], filter: Some(Column("x")) })"},
      {R"({"Case":{"base":null,"when":[[{"Column":"c"},{"Literal":1}]],"else_branch":null}})",
       R"(Case { base: None, when: [(Column("c"), Literal(Int(1)))], else_branch: None })"},
      {R"({"And":[{"Not":{"Column":"a"}},{"Column":"b"}]})", R"(And([Not(Column("a")), Column("b")]))"},
      {R"({"Array":[]})", "Array([])"},
      {R"({"Cast":{"expr":{"Param":1},"ty":"bigint"}})", R"(Cast { expr: Param(1), ty: "bigint" })"},
      {R"({"WindowCall":{"name":"rank","args":[],"spec":{"partition_by":[],"order_by":[{"expr":{"Column":"a"},)"
       R"("descending":true,"nulls":null}],"frame":{"mode":"Range","start":"UnboundedPreceding","end":{"Following":{"Literal":1}}}}}})",
       R"(WindowCall { name: "rank", args: [], spec: WindowSpec { partition_by: [], order_by: [OrderBy { expr: )"
       R"(Column("a"), descending: true, nulls: None }], frame: Some(WindowFrame { mode: Range, start: )"
       R"(UnboundedPreceding, end: Following(Literal(Int(1))) }) } })"},
  };
  for (const auto& c : cases) EXPECT_EQ(debug(read<Expr>(c.text)), c.expected) << c.text;
}

TEST(AstExpr, DebugTextMultiLine) {
  EXPECT_EQ(debug_pretty(read<Expr>(R"({"IsNull":{"expr":{"Param":1},"negated":true}})")),
            "IsNull {\n"
            "    expr: Param(\n"
            "        1,\n"
            "    ),\n"
            "    negated: true,\n"
            "}");
  EXPECT_EQ(debug_pretty(read<Expr>(R"({"Func":{"name":"f","args":[],"distinct":false,"order_by":[],"filter":null}})")),
            "Func {\n"
            "    name: \"f\",\n"
            "    args: [],\n"
            "    distinct: false,\n"
            "    order_by: [],\n"
            "    filter: None,\n"
            "}");
  EXPECT_EQ(debug_pretty(read<Expr>(R"({"Or":["Star",{"Literal":0}]})")),
            "Or(\n"
            "    [\n"
            "        Star,\n"
            "        Literal(\n"
            "            Int(\n"
            "                0,\n"
            "            ),\n"
            "        ),\n"
            "    ],\n"
            ")");
  EXPECT_EQ(debug_pretty(read<Expr>(R"({"Case":{"base":{"Column":"k"},"when":[["Star","Star"]],"else_branch":null}})")),
            "Case {\n"
            "    base: Some(\n"
            "        Column(\n"
            "            \"k\",\n"
            "        ),\n"
            "    ),\n"
            "    when: [\n"
            "        (\n"
            "            Star,\n"
            "            Star,\n"
            "        ),\n"
            "    ],\n"
            "    else_branch: None,\n"
            "}");
}

TEST(AstExpr, BuiltTreesWriteAndPrint) {
  Expr e = Expr::Binary{BinaryOp::Less, Expr(Expr::Column{"a"}), Expr(Expr::Param{2})};
  EXPECT_EQ(zoq_core::json::to_json(e), R"({"Binary":{"op":"Less","lhs":{"Column":"a"},"rhs":{"Param":2}}})");
  EXPECT_EQ(debug(e), R"(Binary { op: Less, lhs: Column("a"), rhs: Param(2) })");
  EXPECT_EQ(debug(BinaryOp::GreaterEqual), "GreaterEqual");
  EXPECT_EQ(debug(Expr()), "Star");
}

}  // namespace
}  // namespace zoq_sql::ast::testing

namespace zoq_sql::ast::testing {
namespace {

using expressions::Expr;
using expressions::Value;

TEST(AstExpr, LiteralsCarryTheValueForm) {
  const Case cases[] = {
      {R"({"Literal":18446744073709551615})", R"({"Literal":1.8446744073709552e+19})"},
      {R"({"Literal":{"$zoq_type":"bytes","hex":"00ff"}})", R"({"Literal":{"$zoq_type":"bytes","hex":"00ff"}})"},
      {R"({"Literal":{"$zoq_type":"decimal","value":"1.50"}})", R"({"Literal":{"$zoq_type":"decimal","value":"1.50"}})"},
      {R"({"Literal":{"$zoq_type":"date","days":1}})", R"({"Literal":{"$zoq_type":"date","days":1}})"},
      {R"({"Literal":{"b":1,"a":2}})", R"({"Literal":{"a":2,"b":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(message<Expr>(c.text), c.expected) << c.text;

  EXPECT_EQ(debug(Expr(Expr::Literal{Value::integer(0)})), "Literal(Int(0))");
  EXPECT_EQ(debug(read<Expr>(R"({"Literal":{"$zoq_type":"bytes","hex":"00ff"}})")), "Literal(Bytes([0, 255]))");
  EXPECT_EQ(zoq_core::json::to_json(Expr(Expr::Literal{Value::floating(std::numeric_limits<double>::infinity())})),
            R"({"Literal":null})");
}

}  // namespace
}  // namespace zoq_sql::ast::testing
