#include "zoq-execution/column_selection.h"
#include "zoq-execution/project_set.h"
#include "zoq-execution/relational/filter.h"
#include "zoq-execution/relational/limit.h"
#include "zoq-execution/relational/project.h"
#include "test_support.h"

namespace zoq_execution::testing {
namespace {

namespace ev = relational::evaluator;
using relational::filter::Filter;
using relational::limit::Limit;
using relational::project::Project;

ScalarExpr add(const std::string& column, std::int64_t k) { return bin(scalar::BinaryOp::Add, col(column), lit(I(k))); }

// A row passes exactly when its predicate value is true under SQL truth.
TEST(Filter, KeepsRowsByTruth) {
  using zoq_core::types::decimal::DecimalValue;
  struct Case { Value v; bool want; } cases[] = {
      {N(), false}, {Value::boolean(false), false}, {I(0), false}, {Value::floating(-0.0), false},
      {S(""), false}, {Value::decimal(DecimalValue::from_i64(0)), false}, {Value::floating(NAN), true},
      {S("x"), true}, {I(-1), true}, {Value::list({}), true}};
  for (const auto& c : cases) {
    auto f = Filter::with_evaluator(scan_of({"v"}, {row1("v", c.v)}), col("v"), ev::DefaultExpressionEvaluator::shared());
    EXPECT_EQ(drain(*f).size(), c.want ? 1u : 0u) << zoq_core::types::value::to_debug_string(c.v);
  }
}

TEST(Filter, PredicateSeesStatementParameters) {
  auto f = Filter::with_evaluator(scan_of({"a"}, int_rows("a", {1, 2, 3})),
                                  bin(scalar::BinaryOp::GreaterEqual, col("a"), ScalarExpr::Param{1}),
                                  ev::DefaultExpressionEvaluator::shared({zoq_sql::params::SQLParam::scalar(I(2))}));
  EXPECT_EQ(ints(drain(*f), "a"), (std::vector<std::int64_t>{2, 3}));
  auto missing = Filter::with_evaluator(scan_of({"a"}, int_rows("a", {1})), ScalarExpr::Param{1},
                                        ev::DefaultExpressionEvaluator::shared());
  auto out = physical::run_to_rows(*missing);
  ASSERT_FALSE(out);
  ASSERT_NE(out.error().sql_error(), nullptr);
  EXPECT_EQ(*out.error().sql_error(), zoq_sql::error::SQLError::missing_param(1));
}

TEST(Filter, SkipsBatchesWithNoPassingRow) {
  std::vector<std::vector<Row>> batches(4, int_rows("a", {0, 0}));
  batches[3] = int_rows("a", {0, 7});
  auto child = std::make_unique<ScriptedOperator>(std::vector<std::string>{"a"}, batches);
  auto f = Filter::with_evaluator(std::move(child), col("a"), ev::DefaultExpressionEvaluator::shared());
  EXPECT_EQ(batch_sizes(*f), std::vector<std::size_t>{1});
}

TEST(Filter, StringTruthDecides) {
  std::vector<Row> rows{row1("s", S("yes")), row1("s", S(""))};
  auto f = Filter::with_evaluator(scan_of({"s"}, rows), col("s"), ev::DefaultExpressionEvaluator::shared());
  auto out = drain(*f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].at("s"), S("yes"));
}

TEST(Limit, OffsetAndLimitAcrossBatches) {
  auto child = std::make_unique<ScriptedOperator>(std::vector<std::string>{"a"},
                                                  std::vector<std::vector<Row>>{int_rows("a", {1, 2}), int_rows("a", {3, 4, 5, 6})});
  Limit l(std::move(child), 3, 2);
  EXPECT_EQ(ints(drain(l), "a"), (std::vector<std::int64_t>{4, 5}));
}

TEST(Limit, ZeroLimitNeverPullsAndBigOffsetEnds) {
  auto child = std::make_unique<ScriptedOperator>(std::vector<std::string>{"a"},
                                                  std::vector<std::vector<Row>>{int_rows("a", {1})});
  auto* raw = child.get();
  Limit zero(std::move(child), 0, 0);
  EXPECT_TRUE(drain(zero).empty());
  EXPECT_EQ(raw->nexts, 0);
  Limit big(scan_of({"a"}, int_rows("a", {1, 2})), 10, std::nullopt);
  EXPECT_TRUE(drain(big).empty());
}

TEST(Limit, ReachedLimitStillSurfacesNextChildError) {
  auto child = std::make_unique<ScriptedOperator>(std::vector<std::string>{"a"},
                                                  std::vector<std::vector<Row>>{int_rows("a", {1})});
  child->next_error = ExecError::execution("second");
  Limit l(std::move(child), 0, 1);
  ASSERT_TRUE(l.open());
  EXPECT_EQ(l.next().value()->rows.size(), 1u);
  auto e = l.next();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), ExecError::execution("second"));
}

TEST(Project, PlainSchemaRules) {
  auto eval = ev::DefaultExpressionEvaluator::shared();
  auto dup = Project::with_evaluator(scan_of({"a"}, int_rows("a", {5})), {{"x", lit(I(1))}, {"x", lit(I(2))}}, eval);
  EXPECT_EQ(physical::copy_columns(dup->schema()), (std::vector<std::string>{"x", "x"}));
  auto rows = drain(*dup);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{{"x", I(2)}}));

  auto a_star = Project::with_evaluator(scan_of({"a", "b"}, {}), {{"a", col("a")}, {"", star()}}, eval);
  EXPECT_EQ(physical::copy_columns(a_star->schema()), (std::vector<std::string>{"a", "b"}));
  auto star_a = Project::with_evaluator(scan_of({"a", "b"}, {}), {{"", star()}, {"a", col("a")}}, eval);
  EXPECT_EQ(physical::copy_columns(star_a->schema()), (std::vector<std::string>{"a", "b", "a"}));
}

class OrderedSource final : public scan::RowSource {
 public:
  std::span<const std::string> schema() const override { return cols_; }
  std::span<const physical::PhysicalOrder> output_ordering() const override { return order_; }
  ExecResult<std::optional<Row>> next_row() override { return std::nullopt; }
  ExecResult<std::vector<Row>> next_batch(std::size_t) override { return std::vector<Row>{}; }
  std::vector<std::string> cols_{"a", "b"};
  std::vector<physical::PhysicalOrder> order_{{"a", false, true, false}, {"b", false, true, false}};
};

TEST(Project, AppendingKeepsOrderingPrefixUntilOverwritten) {
  auto eval = ev::DefaultExpressionEvaluator::shared();
  auto p1 = Project::appending_with_evaluator(std::make_unique<scan::TableScan>(std::make_unique<OrderedSource>()),
                                              {{"b", add("b", 1)}}, eval);
  ASSERT_EQ(p1->output_ordering().size(), 1u);
  EXPECT_EQ(p1->output_ordering()[0].column, "a");
  EXPECT_EQ(physical::copy_columns(p1->schema()), (std::vector<std::string>{"a", "b"}));
  auto p2 = Project::appending_with_evaluator(std::make_unique<scan::TableScan>(std::make_unique<OrderedSource>()),
                                              {{"c", col("a")}}, eval);
  EXPECT_EQ(p2->output_ordering().size(), 2u);
  EXPECT_EQ(physical::copy_columns(p2->schema()), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Project, AppendingEvaluatesAgainstUnchangedRow) {
  auto eval = ev::DefaultExpressionEvaluator::shared();
  // a := a + 1 and c := a must both see the input a.
  auto p = Project::appending_with_evaluator(scan_of({"a"}, int_rows("a", {1})), {{"a", add("a", 1)}, {"c", col("a")}}, eval);
  auto rows = drain(*p);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{{"a", I(2)}, {"c", I(1)}}));
}

TEST(ColumnSelection, MissingSourceIsNullAndOrderingRenamed) {
  auto src = std::make_unique<OrderedSource>();
  src->cols_ = {"x", "z"};
  src->order_ = {{"x", false, true, false}, {"z", false, true, false}};
  auto s = column_selection::ColumnSelection::with_mapping(std::make_unique<scan::TableScan>(std::move(src)),
                                                           {{"t.x", "x"}, {"t.y", "y"}});
  ASSERT_EQ(s->output_ordering().size(), 1u);
  EXPECT_EQ(s->output_ordering()[0].column, "t.x");
  auto sel = column_selection::ColumnSelection::with_mapping(scan_of({"x"}, int_rows("x", {3})), {{"t.x", "x"}, {"t.y", "y"}});
  auto rows = drain(*sel);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{{"t.x", I(3)}, {"t.y", N()}}));
}

class Triple final : public project_set::SetProjector {
 public:
  ExecResult<scan::RowIterator> project(const Row& row) override {
    auto v = row.at("a").as_int();
    auto n = std::make_shared<int>(0);
    return scan::RowIterator([v, n]() -> std::optional<ExecResult<Row>> {
      if (*n >= 3) return std::nullopt;
      return ExecResult<Row>(row1("b", I(v * 10 + (*n)++)));
    });
  }
};

TEST(ProjectSet, ExpandsIntoFullBatches) {
  std::vector<Row> rows;
  for (int i = 0; i < 1000; ++i) rows.push_back(row1("a", I(i)));
  project_set::ProjectSet ps({"b"}, scan_of({"a"}, std::move(rows)), std::make_unique<Triple>());
  EXPECT_EQ(batch_sizes(ps), (std::vector<std::size_t>{1024, 1024, 952}));
}

}  // namespace
}  // namespace zoq_execution::testing
