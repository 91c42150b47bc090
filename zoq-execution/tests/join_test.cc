#include "zoq-execution/join/join.h"

#include <cmath>

#include "test_support.h"

namespace zoq_execution::testing {
namespace {

using join::HashJoin;
using join::JoinKind;
using join::NestedLoopJoin;
using relational::evaluator::DefaultExpressionEvaluator;
using scalar::BinaryOp;

enum class Strategy { Hash, NestedLoop };

// a = b, as hash keys or as a nested-loop condition (which is NULL when either side is).
physical::OperatorPtr equi_join(Strategy s, physical::OperatorPtr l, physical::OperatorPtr r, JoinKind kind,
                                Row lnull, Row rnull, std::uint64_t work_mem, std::optional<ScalarExpr> residual = {},
                                std::string lk = "a", std::string rk = "b") {
  auto ev = DefaultExpressionEvaluator::shared();
  if (s == Strategy::Hash)
    return HashJoin::new_with_work_mem_and_predicate(std::move(l), std::move(r), kind, {col(lk)}, {col(rk)},
                                                     std::move(residual), ev, std::move(lnull), std::move(rnull),
                                                     work_mem);
  ScalarExpr cond = bin(BinaryOp::Equal, col(lk), col(rk));
  if (residual) cond = ScalarExpr::And{{std::move(cond), std::move(*residual)}};
  return NestedLoopJoin::new_with_work_mem(std::move(l), std::move(r), kind, cond, ev, std::move(lnull),
                                           std::move(rnull), work_mem);
}

std::string cell(const Value& v) { return v.is_null() ? "-" : std::to_string(v.as_int()); }

std::vector<std::string> render(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(cell(batch::row_value(r, "a")) + "/" + cell(batch::row_value(r, "b")));
  return out;
}

std::vector<Row> ab_rows(const std::string& col, std::initializer_list<std::optional<std::int64_t>> vs) {
  std::vector<Row> out;
  for (auto v : vs) out.push_back(row1(col, v ? I(*v) : N()));
  return out;
}

class JoinKinds : public ::testing::TestWithParam<std::tuple<Strategy, std::uint64_t>> {};

TEST_P(JoinKinds, PadsAndNullKeysPerKind) {
  using V = std::vector<std::string>;
  struct Case {
    JoinKind kind;
    V want;
  } cases[] = {
      {JoinKind::Inner, {"2/2", "2/2"}},
      {JoinKind::Left, {"1/-", "2/2", "2/2", "-/-"}},
      {JoinKind::Right, {"2/2", "2/2", "-/3", "-/-"}},
      {JoinKind::Full, {"1/-", "2/2", "2/2", "-/-", "-/3", "-/-"}},
  };
  const auto [strategy, work_mem] = GetParam();
  for (const auto& c : cases) {
    auto j = equi_join(strategy, scan_of({"a"}, ab_rows("a", {1, 2, std::nullopt})),
                       scan_of({"b"}, ab_rows("b", {2, 3, std::nullopt, 2})), c.kind, row1("a", N()), row1("b", N()),
                       work_mem);
    EXPECT_EQ(render(drain(*j)), c.want) << static_cast<int>(c.kind);
  }
}

TEST_P(JoinKinds, EmptyInputs) {
  const auto [strategy, work_mem] = GetParam();
  using V = std::vector<std::string>;
  struct Case {
    JoinKind kind;
    bool empty_left;
    V want;
  } cases[] = {
      {JoinKind::Inner, false, {}},        {JoinKind::Right, false, {}},
      {JoinKind::Left, false, {"1/-", "2/-"}}, {JoinKind::Full, false, {"1/-", "2/-"}},
      {JoinKind::Inner, true, {}},         {JoinKind::Left, true, {}},
      {JoinKind::Right, true, {"-/2", "-/1"}}, {JoinKind::Full, true, {"-/2", "-/1"}},
  };
  for (const auto& c : cases) {
    auto l = c.empty_left ? scan_of({"a"}, {}) : scan_of({"a"}, ab_rows("a", {1, 2}));
    auto r = c.empty_left ? scan_of({"b"}, ab_rows("b", {2, 1})) : scan_of({"b"}, {});
    auto j = equi_join(strategy, std::move(l), std::move(r), c.kind, row1("a", N()), row1("b", N()), work_mem);
    EXPECT_EQ(render(drain(*j)), c.want) << static_cast<int>(c.kind) << c.empty_left;
  }
}

TEST_P(JoinKinds, NullResidualRejectsThePair) {
  const auto [strategy, work_mem] = GetParam();
  // CASE WHEN a = 1 THEN NULL ELSE true END
  ScalarExpr residual =
      ScalarExpr::Case{std::nullopt, {{bin(BinaryOp::Equal, col("a"), lit(I(1))), lit(N())}}, lit(Value::boolean(true))};
  auto j = equi_join(strategy, scan_of({"a"}, ab_rows("a", {1, 2})), scan_of({"b"}, ab_rows("b", {1, 2})),
                     JoinKind::Left, row1("a", N()), row1("b", N()), work_mem, residual);
  EXPECT_EQ(render(drain(*j)), (std::vector<std::string>{"1/-", "2/2"}));
}

TEST_P(JoinKinds, SharedColumnKeepsLeftPositionAndTakesRightValue) {
  const auto [strategy, work_mem] = GetParam();
  std::vector<Row> left = {Row{{"id", I(1)}, {"x", I(1)}}, Row{{"id", I(5)}, {"x", I(5)}}};
  std::vector<Row> right = {Row{{"id", I(7)}, {"k", I(1)}}};
  auto j = equi_join(strategy, scan_of({"x", "id"}, left), scan_of({"k", "id"}, right), JoinKind::Left,
                     Row{{"id", N()}, {"x", N()}}, Row{{"id", N()}, {"k", N()}}, work_mem, {}, "x", "k");
  EXPECT_EQ(physical::copy_columns(j->schema()), (std::vector<std::string>{"x", "id", "k"}));
  auto rows = drain(*j);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{{"id", I(7)}, {"k", I(1)}, {"x", I(1)}}));
  EXPECT_EQ(rows[1], (Row{{"id", N()}, {"k", N()}, {"x", I(5)}}));
}

TEST_P(JoinKinds, OutputComesInBatchesOf1024) {
  const auto [strategy, work_mem] = GetParam();
  std::vector<Row> left;
  for (int i = 0; i < 1025; ++i) left.push_back(row1("a", I(1)));
  auto j = equi_join(strategy, scan_of({"a"}, left), scan_of({"b"}, ab_rows("b", {1})), JoinKind::Inner,
                     row1("a", N()), row1("b", N()), work_mem);
  EXPECT_EQ(batch_sizes(*j), (std::vector<std::size_t>{1024, 1}));
}

INSTANTIATE_TEST_SUITE_P(Budgets, JoinKinds,
                         ::testing::Combine(::testing::Values(Strategy::Hash, Strategy::NestedLoop),
                                            ::testing::Values(std::uint64_t{0}, std::uint64_t{1}, kLargeWorkMem)));

TEST(HashJoin, KeyWithANullIsNoKey) {
  auto ev = DefaultExpressionEvaluator::shared();
  std::vector<ScalarExpr> keys = {col("a"), col("b")};
  auto none = HashJoin::key(*ev, keys, Row{{"a", N()}, {"b", I(1)}});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // Int 1 and Float 1.0 are one key.
  auto k1 = HashJoin::key(*ev, keys, Row{{"a", I(1)}, {"b", S("x")}});
  auto k2 = HashJoin::key(*ev, keys, Row{{"a", Value::floating(1.0)}, {"b", S("x")}});
  ASSERT_TRUE(k1 && k2 && *k1 && *k2);
  EXPECT_EQ(**k1, **k2);
}

// Rows with float payloads including NaN and infinities, which must survive every spill.
std::vector<Row> float_rows(std::size_t n, std::uint32_t seed, int key_range, const std::string& key,
                            const std::string& payload) {
  auto rows = generated_rows(n, seed, key_range);
  std::vector<Row> out;
  for (auto& r : rows) {
    const auto v = r.at("v").as_int();
    const double f = v % 7 == 0 ? NAN : v % 7 == 1 ? INFINITY : v % 7 == 2 ? -INFINITY : static_cast<double>(v) / 2;
    out.push_back(Row{{key, r.at("k")}, {payload, Value::floating(f)}, {key + "_s", r.at("s")}});
  }
  return out;
}

TEST(Joins, SameRowsUnderTinyAndLargeWorkMem) {
  const Row lnull{{"a", N()}, {"a_s", N()}, {"lf", N()}};
  const Row rnull{{"b", N()}, {"b_s", N()}, {"rf", N()}};
  const auto before = temp_entries();
  for (auto strategy : {Strategy::Hash, Strategy::NestedLoop}) {
    // The nested loop reads every build row back per left row: fewer rows, more matches each.
    const bool hash = strategy == Strategy::Hash;
    const auto left = float_rows(hash ? 1500 : 120, 7, hash ? 400 : 4, "a", "lf");
    const auto right = float_rows(hash ? 2500 : 250, 11, hash ? 400 : 4, "b", "rf");
    for (auto kind : {JoinKind::Inner, JoinKind::Full}) {
      std::vector<std::vector<Row>> results;
      for (auto wm : {kTinyWorkMem, kLargeWorkMem}) {
        auto j = equi_join(strategy, scan_of({"a", "a_s", "lf"}, left), scan_of({"b", "b_s", "rf"}, right), kind,
                           lnull, rnull, wm);
        results.push_back(drain(*j));
        if (strategy == Strategy::Hash) {
          EXPECT_EQ(static_cast<HashJoin*>(j.get())->index_spilled(), wm == kTinyWorkMem);
        }
      }
      ASSERT_GT(results[0].size(), 1000u);
      EXPECT_EQ(results[0], results[1]);
      std::size_t nans = 0, infs = 0;
      for (const auto& r : results[0]) {
        const auto& f = batch::row_value(r, "rf");
        if (f.kind() != zoq_core::types::value::ValueKind::Float) continue;
        nans += std::isnan(f.as_float());
        infs += std::isinf(f.as_float());
      }
      EXPECT_GT(nans, 0u);
      EXPECT_GT(infs, 0u);
    }
  }
  EXPECT_EQ(temp_entries(), before);
}

TEST(Joins, FailureLeavesNoFilesAndNoOutput) {
  const auto before = temp_entries();
  for (auto strategy : {Strategy::Hash, Strategy::NestedLoop}) {
    auto right = std::make_unique<ScriptedOperator>(std::vector<std::string>{"b"},
                                                    std::vector<std::vector<Row>>{float_rows(3000, 3, 50, "b", "rf")});
    right->next_error = ExecError::execution("disk on fire");
    auto j = equi_join(strategy, scan_of({"a"}, ab_rows("a", {1})), std::move(right), JoinKind::Inner, row1("a", N()),
                       row1("b", N()), 0);
    auto r = j->open();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "disk on fire");
    EXPECT_EQ(temp_entries(), before);
    auto n = j->next();
    ASSERT_TRUE(n);
    EXPECT_FALSE(*n);
    EXPECT_TRUE(j->close());
  }
}

TEST(Joins, CloseClosesBothInputsAndKeepsBothErrors) {
  for (auto strategy : {Strategy::Hash, Strategy::NestedLoop}) {
    auto l = std::make_unique<ScriptedOperator>(std::vector<std::string>{"a"}, std::vector<std::vector<Row>>{});
    auto r = std::make_unique<ScriptedOperator>(std::vector<std::string>{"b"}, std::vector<std::vector<Row>>{});
    l->close_error = ExecError::execution("left broke");
    r->close_error = ExecError::execution("right broke");
    auto *lp = l.get(), *rp = r.get();
    auto j = equi_join(strategy, std::move(l), std::move(r), JoinKind::Inner, row1("a", N()), row1("b", N()), 100);
    auto c = j->close();
    ASSERT_FALSE(c);
    const std::string ctx =
        strategy == Strategy::Hash ? "close right hash-join input" : "close right nested-loop join input";
    EXPECT_EQ(c.error().message(), "execution error: left broke; " + ctx + ": execution error: right broke");
    EXPECT_EQ(lp->closes, 1);
    EXPECT_EQ(rp->closes, 1);
  }
}

}  // namespace
}  // namespace zoq_execution::testing
