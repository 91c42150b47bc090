#include "zoq-execution/projected_predicate.h"

#include <gtest/gtest.h>

#include <limits>

#include "zoq-execution/scalar/eval_scalar.h"
#include "zoq-sql/expr/binary.h"

namespace zoq_execution::projected_predicate {
namespace {

using E = scalar::ScalarExpr;
using P = ProjectedExpr;
using BO = BinaryOp;

Value N() { return Value::null(); }
Value I(std::int64_t i) { return Value::integer(i); }
Value F(double f) { return Value::floating(f); }
Value S(std::string s) { return Value::str(std::move(s)); }
Value B(bool b) { return Value::boolean(b); }
E lit(Value v) { return E::Literal{std::move(v)}; }
E col(std::string name) { return E::Column{std::move(name)}; }
E bin(BO op, E l, E r) { return E::Binary{op, std::move(l), std::move(r)}; }
E param(std::uint64_t n) { return E::Param{n}; }

P pcol(std::size_t i) { return P::Column{i}; }
P plit(Value v) { return P::Literal{std::move(v)}; }

const std::vector<std::string> kColumns = {"a", "b"};

std::optional<ProjectedPredicate> compiled(const E& e, std::span<const SQLParam> params = {}) {
  auto p = ProjectedPredicate::compile(e, kColumns, params);
  EXPECT_TRUE(p) << p.error().to_string();
  return p ? std::move(*p) : std::nullopt;
}

// keep() on a candidate given as values; the vector may be shorter than the column list.
std::string keep(const ProjectedPredicate& p, const std::vector<Value>& values) {
  std::vector<const Value*> refs;
  for (const auto& v : values) refs.push_back(&v);
  auto r = p.keep(refs);
  if (!r) return "Err(" + r.error().to_string() + ")";
  return *r ? "keep" : "drop";
}

TEST(ProjectedPredicate, CompilesToPositionalNodes) {
  const std::pair<E, P> cases[] = {
      {E::And{{bin(BO::Greater, col("a"), lit(I(5))), E::IsNull{col("b"), true}}},
       P::And{{P::IntCompare{0, 5, BO::Greater, true}, P::IsNull{pcol(1), true}}}},
      {bin(BO::Less, lit(I(5)), col("a")), P::IntCompare{0, 5, BO::Less, false}},
      {E::Between{col("a"), lit(I(1)), lit(I(10))}, P::IntBetween{0, 1, 10}},
      // Not an integer constant, or not a comparison: the generic forms.
      {bin(BO::Equal, col("a"), lit(F(1.5))), P::Binary{BO::Equal, pcol(0), plit(F(1.5))}},
      {bin(BO::Add, col("a"), lit(I(1))), P::Binary{BO::Add, pcol(0), plit(I(1))}},
      {E::Between{col("a"), lit(I(1)), col("b")}, P::Between{pcol(0), plit(I(1)), pcol(1)}},
      // The qualifier is not part of the lookup.
      {scalar::qualified_column("t", "b"), pcol(1)},
      {E::InList{col("a"), {lit(I(1)), lit(N())}, true}, P::InList{{plit(I(1)), plit(N())}, pcol(0), true}},
      // Integer constants only: a sorted set without repeats.
      {E::InList{col("a"), {lit(I(3)), lit(I(1)), lit(I(3))}, false}, P::IntInSet{0, {1, 3}, false}},
      {E::Cast{col("b"), "int"}, P::Cast{"int", pcol(1)}},
  };
  for (const auto& [expr, want] : cases) {
    auto p = compiled(expr);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->expr() == want);
  }
}

TEST(ProjectedPredicate, ParametersBecomeLiterals) {
  const std::vector<SQLParam> params = {SQLParam::scalar(I(7)), SQLParam::scalar(S("x"))};
  auto p = compiled(E::And{{bin(BO::Equal, col("a"), param(1)), bin(BO::Equal, col("b"), param(2))}}, params);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->expr() == P(P::And{{P::IntCompare{0, 7, BO::Equal, true},
                                      P::Binary{BO::Equal, pcol(1), plit(S("x"))}}}));
  EXPECT_EQ(keep(*p, {I(7), S("x")}), "keep");
  EXPECT_EQ(keep(*p, {I(7), S("y")}), "drop");
}

TEST(ProjectedPredicate, NotCompilable) {
  const std::vector<SQLParam> params = {SQLParam::scalar(I(1)), SQLParam::vector({1.0f, 2.0f})};
  const E cases[] = {
      col("c"),
      bin(BO::Equal, col("c"), lit(I(1))),
      E::And{{bin(BO::Equal, col("a"), lit(I(1))), E::Func{"lower", {col("b")}}}},
      E::Not{E(E::Func{"f", {}})},
      E::Case{std::nullopt, {{lit(B(true)), lit(B(true))}}, std::nullopt},
      E::Exists{0, false},
      E::InSubquery{col("a"), 0, false},
      E::Array{{col("a")}},
      E{},  // star
      bin(BO::Equal, col("a"), param(2)),  // a vector parameter
  };
  for (const auto& e : cases) {
    auto p = ProjectedPredicate::compile(e, kColumns, params);
    ASSERT_TRUE(p) << p.error().to_string();
    EXPECT_FALSE(*p) << zoq_core::debug_text::to_debug_string(e);
  }
}

TEST(ProjectedPredicate, MissingParameterFailsCompilation) {
  const std::vector<SQLParam> params = {SQLParam::scalar(I(1))};
  for (std::uint64_t n : {0u, 2u}) {
    auto p = ProjectedPredicate::compile(bin(BO::Equal, col("a"), param(n)), kColumns, params);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), SQLError::missing_param(n));
    EXPECT_EQ(p.error().to_string(), "No value supplied for parameter $" + std::to_string(n));
  }
}

TEST(ProjectedPredicate, KeepsCandidates) {
  struct Case {
    E expr;
    std::vector<Value> values;
    std::string want;
  };
  const E a_gt_5_b_not_null = E::And{{bin(BO::Greater, col("a"), lit(I(5))), E::IsNull{col("b"), true}}};
  const Case cases[] = {
      {a_gt_5_b_not_null, {I(7), N()}, "drop"},
      {a_gt_5_b_not_null, {I(7), S("s")}, "keep"},
      {a_gt_5_b_not_null, {N(), S("s")}, "drop"},
      {bin(BO::Less, lit(I(5)), col("a")), {I(6)}, "keep"},
      {bin(BO::Less, lit(I(5)), col("a")), {I(5)}, "drop"},
      {bin(BO::Less, lit(I(5)), col("a")), {F(5.5)}, "keep"},  // generic path
      {E::InList{col("a"), {lit(I(1)), lit(N())}, false}, {I(1)}, "keep"},
      {E::InList{col("a"), {lit(I(1)), lit(N())}, false}, {I(2)}, "drop"},
      {E::InList{col("a"), {lit(I(1)), lit(N())}, true}, {I(1)}, "drop"},
      {E::InList{col("a"), {lit(I(1)), lit(N())}, true}, {I(2)}, "drop"},
      {E::Between{col("a"), lit(I(1)), lit(I(10))}, {F(2.5)}, "keep"},
      {E::Between{col("a"), lit(I(1)), lit(I(10))}, {I(10)}, "keep"},
      {E::Between{col("a"), lit(I(1)), lit(I(10))}, {I(11)}, "drop"},
      // Missing columns read as NULL.
      {E::IsNull{col("b"), false}, {I(1)}, "keep"},
      {E::IsNull{col("a"), false}, {}, "keep"},
      // Truth of non-boolean results.
      {col("b"), {I(0), S("")}, "drop"},
      {col("b"), {I(0), S("0")}, "keep"},
      {E::Not{col("a")}, {N()}, "drop"},
      {E::Cast{col("b"), "int"}, {N(), S("3")}, "keep"},
      // Errors of the operators and casts are the statement's.
      {bin(BO::Divide, col("a"), lit(I(0))), {I(1)}, "Err(" + zoq_sql::expr::binary::eval_binary_values(
                                                              BO::Divide, I(1), I(0)).error().to_string() + ")"},
  };
  for (const auto& c : cases) {
    auto p = compiled(c.expr);
    ASSERT_TRUE(p) << zoq_core::debug_text::to_debug_string(c.expr);
    EXPECT_EQ(keep(*p, c.values), c.want) << zoq_core::debug_text::to_debug_string(c.expr);
  }
}

// Positional evaluation must decide every candidate exactly as the row evaluator does.
TEST(ProjectedPredicate, AgreesWithRowEvaluation) {
  const E predicates[] = {
      bin(BO::GreaterEqual, col("a"), lit(I(2))),
      bin(BO::NotEqual, lit(I(2)), col("a")),
      E::Not{E(E::Between{col("a"), lit(I(1)), lit(I(3))})},
      E::Between{col("a"), col("b"), lit(I(3))},
      E::Or{{bin(BO::Equal, col("a"), lit(I(1))), E::IsNull{col("b"), false}}},
      E::And{{col("a"), col("b")}},
      E::InList{col("a"), {lit(I(1)), col("b")}, false},
      E::InList{col("a"), {lit(I(1)), col("b")}, true},
      E::InList{col("a"), {lit(I(3)), lit(I(1)), lit(I(2))}, false},
      E::InList{col("a"), {lit(I(3)), lit(I(1)), lit(I(2))}, true},
      bin(BO::Greater, bin(BO::Add, col("a"), col("b")), lit(I(3))),
      bin(BO::Less, col("a"), lit(I(std::numeric_limits<std::int64_t>::min()))),
  };
  const std::vector<Value> samples = {N(), I(0), I(1), I(2), I(3), I(4), F(1.0), F(2.5), B(true), B(false)};
  for (const auto& e : predicates) {
    auto p = compiled(e);
    ASSERT_TRUE(p);
    for (const auto& a : samples)
      for (const auto& b : samples) {
        scalar::RowMap row{{"a", a}, {"b", b}};
        scalar::ScalarEvalContext ctx;
        ctx.row = &row;
        auto v = scalar::eval_scalar(e, ctx);
        const Value* refs[] = {&a, &b};
        auto k = p->keep(refs);
        ASSERT_EQ(v.has_value(), k.has_value());
        if (v) {
          EXPECT_EQ(zoq_sql::expr::binary::truthy(*v), *k)
              << zoq_core::debug_text::to_debug_string(e) << " a=" << zoq_core::types::value::to_debug_string(a)
              << " b=" << zoq_core::types::value::to_debug_string(b);
        }
      }
  }
}

}  // namespace
}  // namespace zoq_execution::projected_predicate
