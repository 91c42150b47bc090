#include "zoq-execution/relational/window.h"

#include <cmath>

#include "test_support.h"

namespace zoq_execution::testing {
namespace {

using namespace relational::window;
using relational::sort::SortKey;

std::unique_ptr<Window> window_over(std::vector<Row> rows, std::vector<std::pair<std::string, WindowKind>> fns,
                                    bool ordered = true, std::uint64_t work_mem = kLargeWorkMem) {
  auto w = std::make_unique<Window>();
  w->spec.partition_by = {col("p")};
  if (ordered) w->spec.order_by = {SortKey{col("o"), false, {}}, SortKey{col("v"), false, {}}};
  w->functions = std::move(fns);
  w->output_schema = {"p", "o", "v"};
  for (const auto& [name, k] : w->functions) w->output_schema.push_back(name);
  w->input = scan_of({"p", "o", "v"}, std::move(rows));
  w->work_mem = work_mem;
  return w;
}

std::vector<Row> pov(std::initializer_list<std::array<std::int64_t, 3>> vs) {
  std::vector<Row> out;
  for (const auto& a : vs) out.push_back(Row{{"p", I(a[0])}, {"o", I(a[1])}, {"v", I(a[2])}});
  return out;
}

TEST(WindowOperator, RanksPeersAndOffsets) {
  // Rows arrive out of order; the window sorts them by (o, v) inside each partition.
  auto w = window_over(pov({{1, 2, 3}, {1, 1, 2}, {1, 1, 1}, {2, 5, 4}}),
                       {{"rn", RowNumber{}}, {"lag", Lag{1, col("v")}}, {"lead", Lead{1, col("v")}},
                        {"back", Lead{-1, col("v")}}});
  auto rows = drain(*w);
  EXPECT_EQ(ints(rows, "v"), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ints(rows, "rn"), (std::vector<std::int64_t>{1, 2, 3, 1}));
  EXPECT_EQ(ints(rows, "lag"), (std::vector<std::int64_t>{-999, 1, 2, -999}));
  EXPECT_EQ(ints(rows, "lead"), (std::vector<std::int64_t>{2, 3, -999, -999}));
  EXPECT_EQ(ints(rows, "back"), ints(rows, "lag"));
}

// Partition keys, sort keys and function arguments all see the statement's parameters:
// PARTITION BY p * $1 ORDER BY v * $2, LAG(v + $1), SUM(v * $1).
TEST(WindowOperator, ExpressionsSeeStatementParameters) {
  using scalar::BinaryOp;
  auto w = window_over(pov({{1, 0, 1}, {2, 0, 2}, {1, 0, 3}}),
                       {{"lag", Lag{1, bin(BinaryOp::Add, col("v"), ScalarExpr::Param{1})}},
                        {"s", Sum{bin(BinaryOp::Multiply, col("v"), ScalarExpr::Param{1})}}});
  w->spec.partition_by = {bin(BinaryOp::Multiply, col("p"), ScalarExpr::Param{1})};
  w->spec.order_by = {SortKey{bin(BinaryOp::Multiply, col("v"), ScalarExpr::Param{2}), false, {}}};
  w->params = {zoq_sql::params::SQLParam::scalar(I(10)), zoq_sql::params::SQLParam::scalar(I(-1))};
  auto rows = drain(*w);
  // Partition 10 ordered by -v: v = 3, then 1; partition 20: v = 2.
  EXPECT_EQ(ints(rows, "v"), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(ints(rows, "lag"), (std::vector<std::int64_t>{-999, 13, -999}));
  // SUM over the default frame: the partition start through the current row's peers.
  EXPECT_EQ(rows[0].at("s"), Value::floating(30.0));
  EXPECT_EQ(rows[1].at("s"), Value::floating(40.0));
  EXPECT_EQ(rows[2].at("s"), Value::floating(20.0));

  auto unbound = window_over(pov({{1, 0, 1}}), {});
  unbound->spec.partition_by = {bin(BinaryOp::Multiply, col("p"), ScalarExpr::Param{1})};
  auto r = unbound->open();
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().sql_error(), nullptr);
  EXPECT_EQ(r.error().sql_error()->kind(), zoq_sql::error::SQLErrorKind::MissingParam);
  EXPECT_TRUE(unbound->close());
}

TEST(WindowOperator, RankAndDenseRankOverPeers) {
  auto w = std::make_unique<Window>();
  w->spec.partition_by = {col("p")};
  w->spec.order_by = {SortKey{col("o"), false, {}}};
  w->functions = {{"r", Rank{}}, {"d", DenseRank{}}, {"s", Sum{col("o")}}, {"c", Count{}}};
  w->output_schema = {"p", "o", "v", "r", "d", "s", "c"};
  w->input = scan_of({"p", "o", "v"}, pov({{1, 1, 0}, {1, 2, 0}, {1, 1, 0}}));
  w->work_mem = kLargeWorkMem;
  auto rows = drain(*w);
  EXPECT_EQ(ints(rows, "r"), (std::vector<std::int64_t>{1, 1, 3}));
  EXPECT_EQ(ints(rows, "d"), (std::vector<std::int64_t>{1, 1, 2}));
  // The default frame with ORDER BY reaches the current row's last peer.
  EXPECT_EQ(ints(rows, "c"), (std::vector<std::int64_t>{2, 2, 3}));
  EXPECT_EQ(rows[0].at("s"), Value::floating(2.0));
  EXPECT_EQ(rows[2].at("s"), Value::floating(4.0));
}

TEST(WindowOperator, WithoutOrderKeysEveryRowIsAPeerAndAggregatesCoverThePartition) {
  auto w = window_over(pov({{1, 0, 1}, {1, 0, 2}, {1, 0, 3}, {2, 0, 5}}),
                       {{"r", Rank{}}, {"d", DenseRank{}}, {"s", Sum{col("v")}}, {"a", Avg{col("v")}},
                        {"mn", Min{col("v")}}, {"mx", Max{col("v")}}, {"c", Count{col("v")}}},
                       false);
  auto rows = drain(*w);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(ints(rows, "r"), (std::vector<std::int64_t>{1, 1, 1, 1}));
  EXPECT_EQ(ints(rows, "d"), (std::vector<std::int64_t>{1, 1, 1, 1}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i].at("s"), Value::floating(6.0));
    EXPECT_EQ(rows[i].at("a"), Value::floating(2.0));
    EXPECT_EQ(rows[i].at("mn"), I(1));
    EXPECT_EQ(rows[i].at("mx"), I(3));
    EXPECT_EQ(rows[i].at("c"), I(3));
  }
  EXPECT_EQ(rows[3].at("s"), Value::floating(5.0));
}

TEST(WindowOperator, AggregatesOverNullsAndBadInput) {
  std::vector<Row> nulls = {Row{{"p", I(1)}, {"o", I(1)}, {"v", N()}}};
  auto rows = drain(*window_over(nulls, {{"s", Sum{col("v")}}, {"c", Count{col("v")}}, {"m", Max{col("v")}}}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("s"), N());
  EXPECT_EQ(rows[0].at("c"), I(0));
  EXPECT_EQ(rows[0].at("m"), N());

  auto w = window_over({Row{{"p", I(1)}, {"o", I(1)}, {"v", S("x")}}}, {{"s", Sum{col("v")}}});
  auto r = w->open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "non-numeric window aggregate input: Str(\"x\")");
  EXPECT_TRUE(w->close());
}

TEST(WindowOperator, NTileBuckets) {
  struct Case {
    std::int64_t buckets;
    std::uint64_t n;
    std::vector<std::int64_t> want;
  } cases[] = {
      {3, 10, {1, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
      {0, 3, {1, 1, 1}},
      {-4, 2, {1, 1}},
      {5, 3, {1, 2, 3}},
      {2, 4, {1, 1, 2, 2}},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> got;
    for (std::uint64_t i = 0; i < c.n; ++i) got.push_back(*ntile_bucket(c.buckets, c.n, i));
    EXPECT_EQ(got, c.want) << c.buckets << " over " << c.n;
  }
}

TEST(WindowOperator, EmptyInputHasNoRows) {
  EXPECT_TRUE(drain(*window_over({}, {{"rn", RowNumber{}}})).empty());
}

TEST(WindowOperator, SameRowsUnderTinyAndLargeWorkMem) {
  std::vector<Row> input;
  for (auto& r : generated_rows(5000, 9, 40)) {
    const auto v = r.at("v").as_int();
    const double f = v % 13 == 0 ? NAN : v % 13 == 1 ? INFINITY : static_cast<double>(v % 50);
    input.push_back(Row{{"p", r.at("k")}, {"o", I(v % 17)}, {"v", I(v)}, {"f", Value::floating(f)}, {"s", r.at("s")}});
  }
  const auto before = temp_entries();
  std::vector<std::vector<Row>> results;
  for (auto wm : {kTinyWorkMem, kLargeWorkMem}) {
    auto w = window_over(input,
                         {{"rn", RowNumber{}}, {"r", Rank{}}, {"lag", Lag{2, col("f")}}, {"nt", NTile{4}},
                          {"mx", Max{col("f")}}, {"c", Count{}}},
                         true, wm);
    w->input = scan_of({"p", "o", "v", "f", "s"}, input);
    results.push_back(drain(*w));
  }
  ASSERT_EQ(results[0].size(), 5000u);
  EXPECT_EQ(results[0], results[1]);
  std::size_t nan_lags = 0;
  for (const auto& r : results[0]) {
    const auto& l = r.at("lag");
    nan_lags += l.kind() == zoq_core::types::value::ValueKind::Float && std::isnan(l.as_float());
  }
  EXPECT_GT(nan_lags, 0u);
  EXPECT_EQ(temp_entries(), before);
}

class CountingExecutor final : public WindowExecutor {
 public:
  ExecStatus consume(batch::Batch) override {
    ++consumed;
    return {};
  }
  ExecResult<spill::SpillBuffer> finish() override {
    ++finished;
    return spill::SpillBuffer(1);
  }
  int consumed = 0, finished = 0;
};

TEST(WindowOperator, ExecutorSeesEveryBatchAndOneFinish) {
  for (std::size_t k : {0u, 3u}) {
    std::vector<std::vector<Row>> batches(k, int_rows("x", {1}));
    auto w = std::make_unique<Window>();
    auto exec = std::make_unique<CountingExecutor>();
    auto* raw = exec.get();
    w->executor = std::move(exec);
    w->input = std::make_unique<ScriptedOperator>(std::vector<std::string>{"x"}, batches);
    EXPECT_TRUE(drain(*w).empty());
    EXPECT_EQ(raw->consumed, static_cast<int>(k));
    EXPECT_EQ(raw->finished, 1);
  }
}

}  // namespace
}  // namespace zoq_execution::testing
