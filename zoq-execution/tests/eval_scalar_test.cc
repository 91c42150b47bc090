#include "zoq-execution/scalar/eval_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

namespace zoq_execution::scalar {
namespace {

using E = ScalarExpr;
using zoq_core::types::value::to_debug_string;

Value N() { return Value::null(); }
Value B(bool b) { return Value::boolean(b); }
Value I(std::int64_t i) { return Value::integer(i); }
Value S(std::string s) { return Value::str(std::move(s)); }
E lit(Value v) { return E::Literal{std::move(v)}; }
E col(std::string name) { return E::Column{std::move(name)}; }
// An operand that fails when evaluated: a star.
E boom() { return E{}; }

std::string outcome(const SQLResult<Value>& r) {
  if (r) return "Ok(" + to_debug_string(*r) + ")";
  return "Err(" + r.error().to_string() + " [" + std::string(r.error().sqlstate()) + "])";
}
std::string ok(const Value& v) { return "Ok(" + to_debug_string(v) + ")"; }

std::string eval(const E& e, const ScalarEvalContext& ctx = {}) { return outcome(eval_scalar(e, ctx)); }

TEST(EvalScalar, AndOrTruthTables) {
  struct Case {
    std::vector<E> operands;
    std::string conj;
    std::string disj;
  };
  const Case cases[] = {
      {{lit(N()), lit(B(false))}, ok(B(false)), ok(N())},
      {{lit(N()), lit(B(true))}, ok(N()), ok(B(true))},
      {{lit(B(true)), lit(B(true))}, ok(B(true)), ok(B(true))},
      {{lit(B(false)), lit(B(false))}, ok(B(false)), ok(B(false))},
      {{lit(N()), lit(N())}, ok(N()), ok(N())},
      {{}, ok(B(true)), ok(B(false))},
      {{lit(S("x")), lit(I(0))}, ok(B(false)), ok(B(true))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eval(E::And{c.operands}), c.conj);
    EXPECT_EQ(eval(E::Or{c.operands}), c.disj);
  }
  // The deciding operand ends the evaluation: the failing one is never reached.
  EXPECT_EQ(eval(E::And{{lit(B(false)), boom()}}), ok(B(false)));
  EXPECT_EQ(eval(E::Or{{lit(B(true)), boom()}}), ok(B(true)));
  EXPECT_EQ(eval(E::And{{lit(B(true)), boom()}}), "Err(internal error: `*` cannot be evaluated [XX000])");
}

TEST(EvalScalar, NotBetweenInListIsNull) {
  const std::pair<E, std::string> cases[] = {
      {E::Not{lit(N())}, ok(N())},
      {E::Not{lit(S("a"))}, ok(B(false))},
      {E::Not{lit(S(""))}, ok(B(true))},
      {E::Not{lit(Value::floating(std::nan("")))}, ok(B(false))},
      {E::Not{lit(I(0))}, ok(B(true))},
      {E::Between{lit(I(5)), lit(I(1)), lit(N())}, ok(N())},
      {E::Between{lit(I(0)), lit(I(1)), lit(N())}, ok(B(false))},
      {E::Between{lit(N()), lit(I(1)), lit(I(2))}, ok(N())},
      {E::Between{lit(I(2)), lit(I(1)), lit(I(2))}, ok(B(true))},
      {E::InList{lit(I(1)), {lit(I(2)), lit(N())}, false}, ok(N())},
      {E::InList{lit(I(1)), {lit(I(1)), lit(N())}, false}, ok(B(true))},
      {E::InList{lit(I(1)), {lit(I(2)), lit(N())}, true}, ok(N())},
      {E::InList{lit(I(1)), {lit(I(2))}, true}, ok(B(true))},
      {E::InList{lit(I(1)), {lit(I(1)), boom()}, true}, ok(B(false))},
      {E::InList{lit(N()), {}, false}, ok(N())},
      {E::InList{lit(I(1)), {}, false}, ok(B(false))},
      {E::IsNull{lit(N()), false}, ok(B(true))},
      {E::IsNull{lit(N()), true}, ok(B(false))},
      {E::IsNull{lit(Value::list({})), false}, ok(B(false))},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(eval(e), expected) << zoq_core::debug_text::to_debug_string(e);
}

TEST(EvalScalar, Case) {
  const std::pair<E, std::string> cases[] = {
      {E::Case{Box<E>(lit(N())), {{lit(N()), lit(S("null"))}}, Box<E>(lit(S("else")))}, ok(S("else"))},
      {E::Case{Box<E>(lit(I(2))), {{lit(I(1)), boom()}, {lit(Value::floating(2.0)), lit(S("two"))}}, std::nullopt},
       ok(S("two"))},
      {E::Case{std::nullopt, {{lit(S("0")), lit(S("taken"))}}, std::nullopt}, ok(S("taken"))},
      {E::Case{std::nullopt, {{lit(N()), boom()}}, std::nullopt}, ok(N())},
      {E::Case{std::nullopt, {{lit(B(true)), lit(I(1))}, {boom(), boom()}}, Box<E>(boom())}, ok(I(1))},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(eval(e), expected) << zoq_core::debug_text::to_debug_string(e);
}

TEST(EvalScalar, ParamsCastsArraysAndCalls) {
  const std::vector<SQLParam> params{SQLParam::scalar(I(7)), SQLParam::vector({1.5f, 2.0f}),
                                     SQLParam::vector_list({{0.5f}})};
  ScalarEvalContext ctx;
  ctx.params = params;
  EXPECT_EQ(eval(E::Param{1}, ctx), ok(I(7)));
  EXPECT_EQ(eval(E::Param{2}, ctx), ok(Value::list({Value::floating(1.5), Value::floating(2.0)})));
  EXPECT_EQ(eval(E::Param{3}, ctx), ok(Value::list({Value::list({Value::floating(0.5)})})));
  EXPECT_EQ(eval(E::Param{0}, ctx), "Err(No value supplied for parameter $0 [S1002])");
  EXPECT_EQ(eval(E::Param{4}, ctx), "Err(No value supplied for parameter $4 [S1002])");
  EXPECT_EQ(eval(E::Cast{lit(S("12")), "integer"}), ok(I(12)));
  EXPECT_EQ(eval(E::Array{{lit(I(1)), lit(S("a")), lit(N())}}), ok(Value::list({I(1), S("a"), N()})));
  EXPECT_EQ(eval(E::Binary{BinaryOp::Multiply, lit(I(6)), E(E::Param{1})}, ctx), ok(I(42)));
  EXPECT_EQ(eval(E::WindowCall{"rank", {}, {}}),
            "Err(unsupported SQL feature: window function `rank` must be evaluated by the window-aware executor "
            "[0A000])");
  EXPECT_EQ(eval(E::Func{"current_schemas", {lit(B(false))}, false, {}, std::nullopt}),
            ok(Value::list({S("public")})));
}

TEST(EvalScalar, NamedArguments) {
  auto named = [](std::vector<E> args) { return E(E::Func{"__named_arg", std::move(args), false, {}, std::nullopt}); };
  const std::vector<E> args{lit(I(1)), named({lit(S("Days")), lit(I(2))})};
  auto evaluated = eval_call_arguments(args, {});
  ASSERT_TRUE(evaluated);
  ASSERT_EQ(evaluated->size(), 2u);
  EXPECT_FALSE((*evaluated)[0].name);
  EXPECT_EQ((*evaluated)[1].name, "days");
  EXPECT_EQ((*evaluated)[1].value.as_int(), 2);

  const std::vector<E> nameless{named({lit(I(1)), lit(I(2))})};
  EXPECT_EQ(eval_call_arguments(nameless, {}).error().to_string(), "internal error: named argument without a name");
  const std::vector<E> valueless{named({lit(S("x"))})};
  EXPECT_EQ(eval_call_arguments(valueless, {}).error().to_string(), "internal error: named argument without a value");
  EXPECT_EQ(eval(E::Func{"lower", {named({lit(S("S")), lit(S("x"))})}, false, {}, std::nullopt}),
            "Err(function lower(s => text) does not exist [42883])");
}

TEST(EvalScalar, ColumnLookups) {
  const RowMap row{{"n.title", S("qualified")}, {"x", I(1)}, {"t.a", I(2)}, {"a", I(3)}};
  ScalarEvalContext ctx;
  ctx.row = &row;
  EXPECT_EQ(eval(col("title"), ctx), ok(S("qualified")));
  EXPECT_EQ(eval(col("missing"), ctx), ok(N()));
  EXPECT_EQ(eval(E::QualifiedColumn{"x", "title", "x.title"}, ctx), ok(N()));
  EXPECT_EQ(eval(E::QualifiedColumn{"u", "x", ""}, ctx), ok(I(1)));
  EXPECT_EQ(eval(E::QualifiedColumn{"t", "a", "t.a"}, ctx), ok(I(2)));
  EXPECT_EQ(eval(col("a"), ScalarEvalContext{}), "Err(internal error: column reference without row context [XX000])");

  const RowMap both{{"n.title", S("q")}, {"title", S("bare")}};
  ctx.row = &both;
  EXPECT_EQ(eval(E::QualifiedColumn{"x", "title", "x.title"}, ctx), ok(N()));

  // Through a RowLookup that is not a row map.
  struct Positional final : RowLookup {
    Value v = I(9);
    const Value* column(std::string_view name) const override { return name == "c" ? &v : nullptr; }
    const Value* qualified_column(std::string_view, std::string_view, std::string_view) const override { return nullptr; }
    const Value* positional_column(std::size_t i) const override { return i == 0 ? &v : nullptr; }
    const RowMap* result_row() const override { return nullptr; }
  } lookup;
  const auto via_lookup = ScalarEvalContext::from_row_lookup(lookup, {});
  EXPECT_EQ(eval(col("c"), via_lookup), ok(I(9)));
  EXPECT_EQ(eval(col("d"), via_lookup), ok(N()));
}

// Rows served from a list, the way an operator tree would pull them.
class ListRows final : public SubqueryRows {
 public:
  explicit ListRows(std::deque<SQLResult<RowMap>> rows) : rows_(std::move(rows)) {}
  std::optional<SQLResult<RowMap>> next() override {
    if (rows_.empty()) return std::nullopt;
    auto r = std::move(rows_.front());
    rows_.pop_front();
    return r;
  }

 private:
  std::deque<SQLResult<RowMap>> rows_;
};

SubqueryResult result(std::vector<std::string> columns, std::deque<SQLResult<RowMap>> rows) {
  return SubqueryResult{std::move(columns), std::make_unique<ListRows>(std::move(rows))};
}

// Slot i holds the i-th canned result; every call reduces a fresh copy of it.
class CannedRunner final : public ScalarSubqueryRunner {
 public:
  std::vector<std::pair<std::vector<std::string>, std::deque<SQLResult<RowMap>>>> slots;

  SQLResult<SubqueryResult> execute_subquery(std::uint64_t slot, const RowMap*, std::span<const SQLParam>) override {
    if (slot >= slots.size()) {
      return std::unexpected(SQLError::internal(fmt::format("physical scalar subquery slot {} is out of bounds", slot)));
    }
    return result(slots[slot].first, slots[slot].second);
  }
  SQLResult<Value> scalar_subquery_value(std::uint64_t slot, const RowMap* row, std::span<const SQLParam> p) override {
    auto r = execute_subquery(slot, row, p);
    if (!r) return std::unexpected(r.error());
    return std::move(*r).into_scalar_value();
  }
  SQLResult<bool> subquery_exists(std::uint64_t slot, const RowMap* row, std::span<const SQLParam> p) override {
    auto r = execute_subquery(slot, row, p);
    if (!r) return std::unexpected(r.error());
    return std::move(*r).into_exists();
  }
  SQLResult<bool> subquery_contains(std::uint64_t slot, const Value& probe, const RowMap* row,
                                    std::span<const SQLParam> p) override {
    auto r = execute_subquery(slot, row, p);
    if (!r) return std::unexpected(r.error());
    return std::move(*r).contains(probe);
  }
};

TEST(EvalScalar, Subqueries) {
  CannedRunner runner;
  runner.slots = {
      {{"v"}, {}},                                         // 0: no rows
      {{"v"}, {RowMap{{"v", I(1)}}, RowMap{{"v", I(2)}}}},  // 1: two rows
      {{}, {RowMap{}}},                                    // 2: one row, no columns
      {{"v"}, {RowMap{{"v", N()}}}},                       // 3: one row holding Null
      {{"v"}, {RowMap{{"v", I(5)}}}},                      // 4: one row
      {{"v"}, {std::unexpected(SQLError::cancelled())}},   // 5: a failing run
  };
  ScalarEvalContext ctx;
  ctx.subquery_runner = &runner;
  const std::pair<E, std::string> cases[] = {
      {E::ScalarSubquery{0}, ok(N())},
      {E::ScalarSubquery{1}, "Err(type mismatch: scalar subquery returned more than one row [42804])"},
      {E::ScalarSubquery{2}, "Err(type mismatch: scalar subquery returned no columns [42804])"},
      {E::ScalarSubquery{4}, ok(I(5))},
      {E::ScalarSubquery{5}, "Err(canceling statement due to user request [57014])"},
      {E::ScalarSubquery{9}, "Err(internal error: physical scalar subquery slot 9 is out of bounds [XX000])"},
      {E::InSubquery{lit(N()), 3, false}, ok(B(true))},
      {E::InSubquery{lit(N()), 0, false}, ok(B(false))},
      {E::InSubquery{lit(I(2)), 1, true}, ok(B(false))},
      {E::InSubquery{lit(I(3)), 1, false}, ok(B(false))},
      {E::Exists{0, true}, ok(B(true))},
      {E::Exists{4, false}, ok(B(true))},
      {E::Exists{5, false}, "Err(canceling statement due to user request [57014])"},
  };
  for (const auto& [e, expected] : cases) EXPECT_EQ(eval(e, ctx), expected) << zoq_core::debug_text::to_debug_string(e);
  EXPECT_EQ(eval(E::Exists{0, false}), "Err(unsupported SQL feature: physical subquery requires a plan runner [0A000])");
  EXPECT_EQ(eval(E::ScalarSubquery{0}), "Err(unsupported SQL feature: physical subquery requires a plan runner [0A000])");
  EXPECT_EQ(eval(E::InSubquery{lit(I(1)), 0, false}),
            "Err(unsupported SQL feature: physical subquery requires a plan runner [0A000])");
}

}  // namespace
}  // namespace zoq_execution::scalar
