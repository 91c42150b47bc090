#include "zoq-execution/relational/aggregate/hash_aggregate.h"

#include <bit>
#include <cmath>

#include "test_support.h"
#include "zoq-sql/expr/eval_context.h"
#include "zoq-execution/relational/aggregate/adaptive.h"
#include "zoq-execution/relational/aggregate/partial.h"

namespace zoq_execution::testing {
namespace {

using namespace relational::aggregate;

AggregateSpec agg(AggregateKind kind, std::string name, const char* arg = "x", bool distinct = false) {
  AggregateSpec s;
  if (kind != AggregateKind::CountStar) s.argument = col(arg);
  s.output_name = std::move(name);
  s.kind = kind;
  s.distinct = distinct;
  return s;
}

std::vector<AggregateSpec> all_six(bool distinct = false) {
  return {agg(AggregateKind::Count, "count", "x", distinct), agg(AggregateKind::CountStar, "star"),
          agg(AggregateKind::Sum, "sum", "x", distinct),     agg(AggregateKind::Avg, "avg", "x", distinct),
          agg(AggregateKind::Min, "min", "x", distinct),     agg(AggregateKind::Max, "max", "x", distinct)};
}

std::vector<Row> run(std::vector<Row> rows, std::vector<GroupByColumn> group_by, std::vector<AggregateSpec> aggs,
                     std::uint64_t work_mem = kLargeWorkMem) {
  auto h = HashAggregate::new_with_work_mem(scan_of({"g", "x"}, std::move(rows)), std::move(group_by), std::move(aggs),
                                            {}, work_mem);
  return drain(*h);
}

std::vector<Row> gx(std::initializer_list<std::pair<Value, Value>> pairs) {
  std::vector<Row> out;
  for (const auto& [g, x] : pairs) out.push_back(Row{{"g", g}, {"x", x}});
  return out;
}

TEST(HashAggregate, WholeTableAggregates) {
  auto rows = run(gx({{I(0), I(1)}, {I(0), N()}, {I(0), I(2)}, {I(0), Value::boolean(true)}}), {}, all_six());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{{"count", I(3)}, {"star", I(4)}, {"sum", Value::floating(4.0)}, {"avg", Value::floating(4.0 / 3)},
                          {"min", I(1)}, {"max", I(2)}}));
  EXPECT_EQ(rows[0].at("sum").kind(), zoq_core::types::value::ValueKind::Float);
}

TEST(HashAggregate, EmptyInputGivesOneRowWithoutGroupByAndNoneWithIt) {
  auto whole = run({}, {}, all_six());
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], (Row{{"count", I(0)}, {"star", I(0)}, {"sum", N()}, {"avg", N()}, {"min", N()}, {"max", N()}}));
  EXPECT_TRUE(run({}, {{"g", col("g")}}, all_six()).empty());
  EXPECT_TRUE(run({}, {{"g", col("g")}}, all_six(true)).empty());
  auto nothing = run({}, {}, {});
  ASSERT_EQ(nothing.size(), 1u);
  EXPECT_TRUE(nothing[0].empty());
}

TEST(HashAggregate, DistinctAggregates) {
  for (bool grouped : {false, true}) {
    std::vector<GroupByColumn> gb;
    if (grouped) gb.push_back({"g", col("g")});
    auto rows = run(gx({{I(1), I(1)}, {I(1), I(1)}, {I(1), N()}, {I(1), I(2)}}), gb,
                    {agg(AggregateKind::Count, "c", "x", true), agg(AggregateKind::Sum, "s", "x", true)});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("c"), I(2));
    EXPECT_EQ(rows[0].at("s"), Value::floating(3.0));
  }
}

TEST(HashAggregate, NullKeysFormOneGroupAndNumbersCompareByValue) {
  auto rows = run(gx({{N(), I(1)}, {I(1), I(1)}, {Value::floating(1.0), I(1)}, {N(), I(1)}}), {{"g", col("g")}},
                  {agg(AggregateKind::CountStar, "n")});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Row{{"g", N()}, {"n", I(2)}}));  // in memory: NULL keys first
  EXPECT_EQ(rows[1].at("n"), I(2));
  EXPECT_EQ(rows[1].at("g").kind(), zoq_core::types::value::ValueKind::Int);  // the first key seen
}

TEST(HashAggregate, NonNumericSumFails) {
  auto h = HashAggregate::new_with_work_mem(scan_of({"g", "x"}, gx({{I(1), S("a")}})), {}, {agg(AggregateKind::Sum, "s")},
                                            {}, kLargeWorkMem);
  auto r = h->open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "non-numeric input to SUM/AVG: Str(\"a\")");
  EXPECT_TRUE(h->close());
}

TEST(HashAggregate, AggregateNamedLikeAGroupColumnWins) {
  auto rows = run(gx({{I(5), I(1)}}), {{"g", col("g")}}, {agg(AggregateKind::Sum, "g")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{{"g", Value::floating(1.0)}}));
}

// Groups keyed by g, sorted, so that in-memory and spilled runs compare regardless of NULL order.
std::vector<Row> sorted(std::vector<Row> rows) {
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return Value::cmp(a.at("g"), b.at("g")) < 0; });
  return rows;
}

TEST(HashAggregate, SameGroupsUnderTinyAndLargeWorkMem) {
  std::vector<Row> input;
  for (auto& r : generated_rows(6000, 5, 700)) {
    const auto v = r.at("v").as_int();
    const Value x = v % 11 == 0   ? Value::floating(NAN)
                    : v % 11 == 1 ? Value::floating(INFINITY)
                    : v % 11 == 2 ? Value::floating(-INFINITY)
                    : v % 11 == 3 ? N()
                                  : Value::floating(static_cast<double>(v % 97) / 4);
    input.push_back(Row{{"g", r.at("k")}, {"x", x}, {"s", r.at("s")}});
  }
  const auto before = temp_entries();
  for (bool distinct : {false, true}) {
    auto aggs = all_six(distinct);
    aggs.push_back(agg(AggregateKind::Max, "smax", "s"));
    std::vector<std::vector<Row>> results;
    for (auto wm : {std::uint64_t{1}, kTinyWorkMem, kLargeWorkMem})
      results.push_back(sorted(run(input, {{"g", col("g")}}, aggs, wm)));
    ASSERT_EQ(results[0].size(), 701u);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[2]);
    std::size_t nan_max = 0;
    for (const auto& r : results[0]) nan_max += r.at("max").kind() == zoq_core::types::value::ValueKind::Float &&
                                                std::isnan(r.at("max").as_float());
    EXPECT_GT(nan_max, 0u);
  }
  EXPECT_EQ(temp_entries(), before);
}

TEST(AdaptiveAggregate, FlushesUnderPressureAndNeverWithoutGroupBy) {
  std::vector<AggregateSpec> aggs = {agg(AggregateKind::CountStar, "n")};
  std::vector<GroupByColumn> gb = {{"g", col("g")}};
  std::vector<std::string> schema = {"g", "n"};
  batch::Batch b{{{"g", "x"}}, {}};
  for (int i = 0; i < 300; ++i) b.rows.push_back(Row{{"g", I(i % 3)}, {"x", I(i)}});
  adaptive::AdaptiveBuiltinAggregate grouped(gb, aggs, {}, schema, 1);
  ASSERT_TRUE(grouped.consume(b));
  EXPECT_GT(grouped.flushes(), 0u);
  auto out = grouped.finish();
  ASSERT_TRUE(out);
  auto drained = out->drain();
  ASSERT_TRUE(drained);
  std::vector<std::int64_t> counts;
  while (auto batch = drained->next()) {
    if (!*batch) break;
    for (const auto& r : (*batch)->rows) counts.push_back(r.at("n").as_int());
  }
  EXPECT_EQ(counts, (std::vector<std::int64_t>{100, 100, 100}));

  adaptive::AdaptiveBuiltinAggregate whole({}, aggs, {}, schema, 1);
  ASSERT_TRUE(whole.consume(b));
  EXPECT_EQ(whole.flushes(), 0u);
}

TEST(AdaptiveAggregate, MinMaxGrowthIsCharged) {
  std::vector<AggregateSpec> aggs = {agg(AggregateKind::Max, "m")};
  std::vector<std::string> schema = {"m"};
  adaptive::AdaptiveBuiltinAggregate a({}, aggs, {}, schema, kLargeWorkMem);
  ASSERT_TRUE(a.consume(batch::Batch{{{"x"}}, {row1("x", S("a"))}}));
  const auto small = a.retained_bytes();
  ASSERT_TRUE(a.consume(batch::Batch{{{"x"}}, {row1("x", S(std::string(1000, 'z')))}}));
  EXPECT_GE(a.retained_bytes(), small + 900);
}

TEST(Folds, MinKeepsTheFirstOfEqualValues) {
  std::optional<Value> held;
  fold::merge_min(held, I(1));
  fold::merge_min(held, Value::floating(1.0));
  EXPECT_EQ(held->kind(), zoq_core::types::value::ValueKind::Int);
  fold::merge_max(held, Value::floating(1.0));
  EXPECT_EQ(held->kind(), zoq_core::types::value::ValueKind::Int);
}

TEST(PartialRows, EncodeTheDocumentedBytesAndRoundTrip) {
  std::vector<AggregateSpec> aggs = {agg(AggregateKind::CountStar, "n"), agg(AggregateKind::Sum, "s")};
  auto g = fold::GroupState::fresh({S("a")}, aggs, 1);
  for (int x : {1, 2, 3})
    for (std::size_t j = 0; j < aggs.size(); ++j) ASSERT_TRUE(fold::fold_into(g.folds[j], aggs[j], row1("x", I(x)), {}));
  auto row = partial::encode_group(std::move(g));
  const Value count3 = Value::bytes({0, 0, 0, 0, 0, 0, 0, 3});
  EXPECT_EQ(row, (Row{{"__zoq_builtin_group_0", S("a")},
                      {"__zoq_builtin_state",
                       Value::list({Value::list({count3, N(), N(), N()}),
                                    Value::list({count3, Value::bytes({0x40, 0x18, 0, 0, 0, 0, 0, 0}), N(), N()})})}}));
  auto back = partial::decode_group(row, 1, aggs);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->folds[1].count, 3u);
  EXPECT_EQ(*back->folds[1].sum, 6.0);
}

TEST(PartialRows, DecodeErrors) {
  std::vector<AggregateSpec> one = {agg(AggregateKind::Count, "c")};
  struct Case {
    Row row;
    std::size_t groups;
    std::string want;
  } cases[] = {
      {Row{{"__zoq_builtin_group_0", I(1)}, {"__zoq_builtin_state", Value::list({})}}, 2,
       "partial aggregate group key 1 is missing"},
      {Row{{"__zoq_builtin_state", I(1)}}, 0, "partial aggregate state vector is missing"},
      {Row{{"__zoq_builtin_state", Value::list({})}}, 0, "partial aggregate state count 0 does not match aggregate count 1"},
      {Row{{"__zoq_builtin_state", Value::list({I(1)})}}, 0, "partial aggregate fold is not a list"},
      {Row{{"__zoq_builtin_state", Value::list({Value::list({N()})})}}, 0, "partial aggregate fold has 1 fields, expected 4"},
      {Row{{"__zoq_builtin_state", Value::list({Value::list({Value::bytes({1, 2, 3, 4, 5, 6, 7}), N(), N(), N()})})}}, 0,
       "partial aggregate count has 7 bytes, expected 8"},
      {Row{{"__zoq_builtin_state", Value::list({Value::list({I(1), N(), N(), N()})})}}, 0,
       "partial aggregate count is not bytes"},
  };
  for (const auto& c : cases) {
    auto r = partial::decode_group(c.row, c.groups, one);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().message(), c.want);
  }
  // A count past BIGINT decodes but does not finalise.
  Row big{{"__zoq_builtin_state", Value::list({Value::list({Value::bytes({0x80, 0, 0, 0, 0, 0, 0, 0}), N(), N(), N()})})}};
  auto g = partial::decode_group(big, 0, one);
  ASSERT_TRUE(g);
  auto fin = fold::finalise_builtin_group(std::move(*g), {}, one);
  ASSERT_FALSE(fin);
  EXPECT_EQ(fin.error().message(), "aggregate count exceeds BIGINT");
}

class CountingExecutor final : public AggregateExecutor {
 public:
  ExecStatus consume(batch::Batch b) override {
    ++consumed;
    rows += b.rows.size();
    return {};
  }
  ExecResult<spill::SpillBuffer> finish() override {
    ++finished;
    spill::SpillBuffer out(1024);
    if (auto r = out.push(batch::Batch{{{"n"}}, {row1("n", I(static_cast<std::int64_t>(rows)))}}); !r)
      return std::unexpected(r.error());
    return out;
  }
  int consumed = 0, finished = 0;
  std::size_t rows = 0;
};

TEST(HashAggregate, ExecutorModeFeedsEveryBatchAndFinishesOnce) {
  auto exec = std::make_unique<CountingExecutor>();
  auto* raw = exec.get();
  auto child = std::make_unique<ScriptedOperator>(std::vector<std::string>{"x"},
                                                  std::vector<std::vector<Row>>{int_rows("x", {1, 2}), int_rows("x", {3})});
  auto* c = child.get();
  auto h = HashAggregate::with_executor(std::move(child), {"n"}, std::move(exec));
  auto rows = drain(*h);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("n"), I(3));
  EXPECT_EQ(raw->consumed, 2);
  EXPECT_EQ(raw->finished, 1);
  EXPECT_EQ(c->closes, 1);
}

// Group keys, aggregate arguments and the key sort of the DISTINCT path all see the statement's
// parameters: GROUP BY g + $2, SUM(x * $1), on both built-in paths.
TEST(HashAggregate, ExpressionsSeeStatementParameters) {
  using zoq_sql::params::SQLParam;
  const std::vector<SQLParam> params = {SQLParam::scalar(I(10)), SQLParam::scalar(I(100))};
  for (bool distinct : {false, true}) {
    AggregateSpec sum;
    sum.kind = AggregateKind::Sum;
    sum.output_name = "s";
    sum.distinct = distinct;
    sum.argument = bin(scalar::BinaryOp::Multiply, col("x"), ScalarExpr::Param{1});
    std::vector<GroupByColumn> gb = {{"k", bin(scalar::BinaryOp::Add, col("g"), ScalarExpr::Param{2})}};
    for (std::uint64_t wm : {std::uint64_t{1}, kLargeWorkMem}) {
      auto h = HashAggregate::new_with_work_mem(scan_of({"g", "x"}, gx({{I(1), I(1)}, {I(2), I(2)}, {I(1), I(3)}})),
                                                gb, {sum}, params, wm);
      auto rows = drain(*h);
      std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return Value::cmp(a.at("k"), b.at("k")) < 0; });
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0], (Row{{"k", I(101)}, {"s", Value::floating(40.0)}}));
      EXPECT_EQ(rows[1], (Row{{"k", I(102)}, {"s", Value::floating(20.0)}}));
    }
    // Without the parameters the statement fails with the missing-parameter error.
    auto h = HashAggregate::new_with_work_mem(scan_of({"g", "x"}, gx({{I(1), I(1)}})), gb, {sum}, {}, kLargeWorkMem);
    auto r = h->open();
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().sql_error(), nullptr);
    EXPECT_EQ(r.error().sql_error()->kind(), zoq_sql::error::SQLErrorKind::MissingParam);
    EXPECT_TRUE(h->close());
  }
}

// A table source that hands its rows to the executor in place, as positional values seen
// through a RowLookup, without building row maps.
class PositionalSource final : public scan::RowSource {
 public:
  // `pulled` counts reads through next; the scan destroys its source when closed.
  explicit PositionalSource(int& pulled) : pulled_(pulled) {}
  std::span<const std::string> schema() const override { return cols_; }
  ExecResult<std::optional<Row>> next_row() override {
    ++pulled_;
    return std::nullopt;
  }
  ExecResult<std::vector<Row>> next_batch(std::size_t) override {
    ++pulled_;
    return std::vector<Row>{};
  }
  ExecResult<bool> consume_into_aggregate(AggregateExecutor& executor) override {
    if (!executor.supports_projected_rows()) return false;
    for (const auto& values : rows_) {
      Lookup lookup(values);
      if (auto r = executor.consume_projected_row(lookup); !r) return std::unexpected(r.error());
    }
    return true;
  }

 private:
  int& pulled_;
  class Lookup final : public zoq_sql::expr::RowLookup {
   public:
    explicit Lookup(const std::vector<Value>& v) : v_(v) {}
    const Value* column(std::string_view) const override { return nullptr; }
    const Value* qualified_column(std::string_view, std::string_view, std::string_view) const override { return nullptr; }
    const Value* positional_column(std::size_t i) const override { return i < v_.size() ? &v_[i] : nullptr; }
    const zoq_sql::expr::RowMap* result_row() const override { return nullptr; }

   private:
    const std::vector<Value>& v_;
  };
  std::vector<std::string> cols_{"x"};
  std::vector<std::vector<Value>> rows_{{I(4)}, {I(5)}, {I(6)}};
};

class PositionalSumExecutor final : public AggregateExecutor {
 public:
  explicit PositionalSumExecutor(bool projected) : projected_(projected) {}
  ExecStatus consume(batch::Batch b) override {
    for (const auto& r : b.rows) sum += r.at("x").as_int();
    ++batches;
    return {};
  }
  bool supports_projected_rows() const override { return projected_; }
  ExecStatus consume_projected_row(const zoq_sql::expr::RowLookup& row) override {
    const Value* v = row.positional_column(0);
    if (!v) return physical::exec_fail("no positional value");
    sum += v->as_int();
    return {};
  }
  ExecResult<spill::SpillBuffer> finish() override {
    spill::SpillBuffer out(1024);
    if (auto r = out.push(batch::Batch{{{"sum"}}, {row1("sum", I(sum))}}); !r) return std::unexpected(r.error());
    return out;
  }
  std::int64_t sum = 0;
  int batches = 0;

 private:
  bool projected_;
};

TEST(HashAggregate, ProjectedRowsReachTheExecutorInPlace) {
  for (bool projected : {true, false}) {
    int pulled = 0;
    auto source = std::make_unique<PositionalSource>(pulled);
    auto exec = std::make_unique<PositionalSumExecutor>(projected);
    auto* raw = exec.get();
    auto h = HashAggregate::with_executor(std::make_unique<scan::TableScan>(std::move(source)), {"sum"}, std::move(exec));
    auto rows = drain(*h);
    ASSERT_EQ(rows.size(), 1u);
    // Declined: the rows are read through next instead, and this source has none.
    EXPECT_EQ(rows[0].at("sum"), I(projected ? 15 : 0));
    EXPECT_EQ(pulled > 0, !projected);
    EXPECT_EQ(raw->batches, 0);
  }
}

TEST(HashAggregate, InputFailureEndsOpenWithoutOutput) {
  auto child = std::make_unique<ScriptedOperator>(std::vector<std::string>{"g", "x"},
                                                  std::vector<std::vector<Row>>{gx({{I(1), I(1)}})});
  child->next_error = ExecError::execution("read failed");
  auto h = HashAggregate::new_with_work_mem(std::move(child), {{"g", col("g")}}, all_six(true),
                                            {}, kLargeWorkMem);
  auto r = h->open();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "read failed");
  auto n = h->next();
  ASSERT_TRUE(n);
  EXPECT_FALSE(*n);
}

}  // namespace
}  // namespace zoq_execution::testing
