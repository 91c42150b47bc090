#include "zoq-execution/scalar/scalar_expr.h"

#include <gtest/gtest.h>

namespace zoq_execution::scalar {
namespace {

using E = ScalarExpr;

E col(std::string name) { return E::Column{std::move(name)}; }
E lit(Value v) { return E::Literal{std::move(v)}; }
E param(std::uint64_t n) { return E::Param{n}; }
E func(std::string name, std::vector<E> args) { return E::Func{std::move(name), std::move(args), false, {}, std::nullopt}; }
E window(std::string name) { return E::WindowCall{std::move(name), {}, {}}; }

std::string debug(const E& e) { return zoq_core::debug_text::to_debug_string(e); }

TEST(ScalarExpr, DebugText) {
  E case_expr = E::Case{std::nullopt, {{col("a"), lit(Value::integer(1))}}, std::nullopt};
  ScalarWindowSpec spec;
  spec.order_by.push_back(ScalarOrder{col("a"), true, NullsOrder::Last});
  spec.frame = ScalarWindowFrame{FrameMode::Rows, ScalarFrameBound::Preceding{lit(Value::integer(1))},
                                 ScalarFrameBound::CurrentRow{}};
  const std::pair<E, std::string> cases[] = {
      {E{}, "Star"},
      {param(2), "Param(2)"},
      {E::ScalarSubquery{0}, "ScalarSubquery(0)"},
      {lit(Value::integer(5)), "Literal(Int(5))"},
      {E::IsNull{param(1), true}, "IsNull { expr: Param(1), negated: true }"},
      {E::Binary{BinaryOp::Add, col("a"), lit(Value::str("x\"y"))},
       "Binary { op: Add, lhs: Column(\"a\"), rhs: Literal(Str(\"x\\\"y\")) }"},
      {func("f", {}), "Func { name: \"f\", args: [], distinct: false, order_by: [], filter: None }"},
      {case_expr, "Case { base: None, when: [(Column(\"a\"), Literal(Int(1)))], else_branch: None }"},
      {E::WindowCall{"rank", {}, spec},
       "WindowCall { name: \"rank\", args: [], spec: ScalarWindowSpec { partition_by: [], order_by: [ScalarOrder { "
       "expr: Column(\"a\"), descending: true, nulls: Some(Last) }], frame: Some(ScalarWindowFrame { mode: Rows, "
       "start: Preceding(Literal(Int(1))), end: CurrentRow }) } }"},
      {qualified_column("t", "a"), "QualifiedColumn { qualifier: \"t\", column: \"a\", key: \"t.a\" }"},
      {E::Exists{3, false}, "Exists { subquery: 3, negated: false }"},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(debug(e), expected);
}

TEST(ScalarExpr, QualifiedColumnJoinsWithOneDot) {
  const E built = qualified_column("s.t", "a");
  const auto* q = std::get_if<E::QualifiedColumn>(&built.node);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->qualifier, "s.t");
  EXPECT_EQ(q->key, "s.t.a");
}

TEST(ScalarExpr, StructuralEquality) {
  EXPECT_EQ(lit(Value::integer(1)), lit(Value::floating(1.0)));
  E distinct = func("count", {col("a")});
  std::get<E::Func>(distinct.node).distinct = true;
  EXPECT_NE(distinct, func("count", {col("a")}));
  EXPECT_EQ(ScalarWindowSpec{}, ScalarWindowSpec{});
  EXPECT_NE(E(E::Between{col("a"), lit(Value::integer(1)), col("b")}),
            E(E::Between{col("a"), lit(Value::integer(1)), col("c")}));
  E case_expr = E::Case{std::nullopt, {{col("a"), col("b")}}, std::nullopt};
  E copy = case_expr;
  EXPECT_EQ(copy, case_expr);
  EXPECT_FALSE(std::get<E::Case>(copy.node).base.has_value());
  EXPECT_FALSE(std::get<E::Case>(copy.node).else_branch.has_value());
  // The copy is deep: changing it leaves the original alone.
  std::get<E::Case>(copy.node).when[0].second = col("z");
  EXPECT_NE(copy, case_expr);
}

TEST(ScalarExpr, TreeQueries) {
  std::set<std::string, std::less<>> cols;
  EXPECT_TRUE(collect_columns(E::Binary{BinaryOp::Add, lit(Value::integer(1)), param(1)}, cols));
  EXPECT_TRUE(cols.empty());
  EXPECT_FALSE(collect_columns(E::And{{col("a"), E::Exists{0, false}}}, cols));
  EXPECT_TRUE(cols.contains("a"));
  cols.clear();
  EXPECT_TRUE(collect_columns(E::QualifiedColumn{"t", "a", "t.a"}, cols));
  EXPECT_EQ(cols, (std::set<std::string, std::less<>>{"a"}));
  EXPECT_FALSE(collect_columns(E{}, cols));

  EXPECT_FALSE(contains_window(func("row_number", {})));
  E filtered = func("sum", {col("a")});
  std::get<E::Func>(filtered.node).filter = Box<E>(window("rank"));
  EXPECT_TRUE(contains_window(filtered));
  EXPECT_FALSE(contains_window(E::ScalarSubquery{0}));

  auto is_agg = [](std::string_view n) { return n == "sum"; };
  E in_window = E::WindowCall{"rank", {func("sum", {col("a")})}, {}};
  EXPECT_FALSE(contains_aggregate(in_window, is_agg));
  EXPECT_TRUE(contains_aggregate(E::InSubquery{func("sum", {col("a")}), 0, false}, is_agg));
  EXPECT_TRUE(contains_aggregate(E::Case{col("x"), {{lit(Value::integer(1)), func("sum", {})}}, std::nullopt}, is_agg));
}

// Every variant and companion type, for the round trip.
std::vector<E> every_variant() {
  ScalarWindowSpec spec;
  spec.partition_by.push_back(col("p"));
  spec.order_by.push_back(ScalarOrder{col("o"), false, std::nullopt});
  spec.frame = ScalarWindowFrame{FrameMode::Groups, ScalarFrameBound::UnboundedPreceding{},
                                 ScalarFrameBound::Following{param(1)}};
  E agg = E::Func{"sum", {col("a")}, true, {ScalarOrder{col("b"), true, NullsOrder::First}}, Box<E>(col("c"))};
  return {
      E{},
      col("a"),
      qualified_column("t", "a"),
      lit(Value::map({{"k", Value::list({Value::bytes({1, 2}), Value::null()})}})),
      param(7),
      agg,
      E::Array{{lit(Value::integer(1)), lit(Value::str("x"))}},
      E::Binary{BinaryOp::Divide, col("a"), lit(Value::floating(2.5))},
      E::Not{col("a")},
      E::And{{col("a"), col("b")}},
      E::Or{{}},
      E::IsNull{col("a"), false},
      E::Between{col("a"), lit(Value::integer(1)), lit(Value::integer(2))},
      E::InList{col("a"), {lit(Value::integer(1))}, true},
      E::WindowCall{"rank", {}, spec},
      E::WindowCall{"row_number", {}, ScalarWindowSpec{}},
      E::Case{Box<E>(col("a")), {{lit(Value::integer(1)), lit(Value::str("one"))}}, Box<E>(lit(Value::null()))},
      E::Case{std::nullopt, {}, std::nullopt},
      E::Cast{col("a"), "numeric(10,2)"},
      E::ScalarSubquery{2},
      E::Exists{1, true},
      E::InSubquery{col("a"), 0, false},
  };
}

TEST(ScalarExprJson, RoundTripOfEveryVariant) {
  for (const E& e : every_variant()) {
    const std::string text = to_json(e);
    auto back = from_json(text);
    ASSERT_TRUE(back) << text << ": " << back.error().display();
    EXPECT_EQ(*back, e) << text;
    EXPECT_EQ(to_json(*back), text);
  }
}

TEST(ScalarExprJson, WrittenForms) {
  const std::pair<E, std::string> cases[] = {
      {E{}, R"("Star")"},
      {E::Binary{BinaryOp::Add, col("a"), lit(Value::integer(1))},
       R"({"Binary":{"op":"Add","lhs":{"Column":"a"},"rhs":{"Literal":1}}})"},
      {func("f", {}), R"({"Func":{"name":"f","args":[],"distinct":false,"order_by":[],"filter":null}})"},
      {E::Case{std::nullopt, {{col("a"), col("b")}}, std::nullopt},
       R"({"Case":{"base":null,"when":[[{"Column":"a"},{"Column":"b"}]],"else_branch":null}})"},
      {E::WindowCall{"w", {}, ScalarWindowSpec{}},
       R"({"WindowCall":{"name":"w","args":[],"spec":{"partition_by":[],"order_by":[],"frame":null}}})"},
      {E::InSubquery{col("a"), 3, true}, R"({"InSubquery":{"expr":{"Column":"a"},"subquery":3,"negated":true}})"},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(to_json(e), expected);
  ScalarWindowFrame frame{FrameMode::Rows, ScalarFrameBound::CurrentRow{}, ScalarFrameBound::Preceding{lit(Value::integer(1))}};
  EXPECT_EQ(zoq_core::json::to_json(frame), R"({"mode":"Rows","start":"CurrentRow","end":{"Preceding":{"Literal":1}}})");
}

TEST(ScalarExprJson, ReaderAcceptsAndRefuses) {
  EXPECT_EQ(*from_json(R"({"Star":null})"), E{});
  EXPECT_EQ(*from_json(R"({"Func":{"name":"f","args":[],"distinct":false,"order_by":[]}})"), func("f", {}));
  EXPECT_EQ(*from_json(R"({"Cast":{"expr":"Star","extra":[1,2],"ty":"int"}})"), E(E::Cast{E{}, "int"}));
  EXPECT_EQ(*from_json(R"({"Binary":["Add",{"Column":"a"},{"Literal":1}]})"),
            E(E::Binary{BinaryOp::Add, col("a"), lit(Value::integer(1))}));

  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"("Column")", "invalid type: unit variant, expected newtype variant"},
      {R"("Binary")", "invalid type: unit variant, expected struct variant"},
      {R"("Nope")", "unknown variant `Nope`, expected one of `Star`, `Column`, `QualifiedColumn`, `Literal`, `Param`, "
                    "`Func`, `Array`, `Binary`, `Not`, `And`, `Or`, `IsNull`, `Between`, `InList`, `WindowCall`, "
                    "`Case`, `Cast`, `ScalarSubquery`, `Exists`, `InSubquery`"},
      {R"({"Cast":{"expr":"Star","ty":"a","ty":"b"}})", "duplicate field `ty`"},
      {R"({"QualifiedColumn":{"qualifier":"t","column":"a"}})", "missing field `key`"},
      {R"({"Func":["f",[],false,[]]})", "invalid length 4, expected struct variant ScalarExpr::Func with 5 elements"},
      {R"({"Param":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"Case":{"base":null,"when":[[{"Column":"a"}]],"else_branch":null}})",
       "invalid length 1, expected a tuple of size 2"},
      {R"({"WindowCall":{"name":"w","args":[],"spec":{"partition_by":[],"order_by":[],"frame":{"mode":"Rows","start":"Later","end":"CurrentRow"}}}})",
       "unknown variant `Later`, expected one of `UnboundedPreceding`, `UnboundedFollowing`, `CurrentRow`, `Preceding`, "
       "`Following`"},
      {R"({"Not":"Star","Or":[]})", "line 1 column 13"},
  };
  for (const auto& [text, message] : refused) {
    auto r = from_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_NE(r.error().display().find(message), std::string::npos) << text << " -> " << r.error().display();
    EXPECT_NE(r.error().display().find(" at line "), std::string::npos) << r.error().display();
  }
}

TEST(ScalarExprJson, NestingBeyondTheReaderIsRefusedOnBothSides) {
  E deep = col("a");
  for (int i = 0; i < 200; ++i) deep = E::Not{std::move(deep)};
  auto stored = to_stored_json(deep);
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().display().find("recursion limit exceeded"), std::string::npos);
  auto read = from_json(to_json(deep));
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().display().find("recursion limit exceeded"), std::string::npos);

  E shallow = col("a");
  for (int i = 0; i < 50; ++i) shallow = E::Not{std::move(shallow)};
  auto ok = to_stored_json(shallow);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*from_json(*ok), shallow);
}

}  // namespace
}  // namespace zoq_execution::scalar
