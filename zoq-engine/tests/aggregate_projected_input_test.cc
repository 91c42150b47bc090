#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "aggregate_test_support.h"
#include "zoq-core/debug_text.h"
#include "zoq-engine/sql/aggregates/projected_input.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using projected_input::ProjectedAggregatePlan;
using projected_input::SlotRowLookup;
using projected_input::integer::IntegerEntry;
using projected_input::integer::ProjectedIntegerExpression;
using zoq_sql::ast::expressions::BinaryOp;

ScalarExpr qcol(std::string qualifier, std::string column) {
  std::string key = qualifier + "." + column;
  return E::QualifiedColumn{std::move(qualifier), std::move(column), std::move(key)};
}

std::string show(const ScalarExpr& e) { return zoq_core::debug_text::to_debug_string(e); }

// The row map a batch scan would build from the same slot values.
Row as_row_map(std::span<const std::string> names, std::span<const Value> values) {
  Row r;
  for (std::size_t i = 0; i < names.size(); ++i) r.emplace(names[i], values[i]);
  return r;
}

TEST(ProjectedInput, SlotLookupsAnswerAsTheRowMapDoes) {
  const std::vector<std::string> names = {"u.a", "t.a", "t.b", "c", "t.x.y"};
  std::vector<Value> values;
  for (std::size_t i = 0; i < names.size(); ++i) values.push_back(Value::integer(static_cast<std::int64_t>(i)));
  const Row map = as_row_map(names, values);
  const SlotRowLookup slots(names, values);
  const zoq_sql::expr::RowMapLookup rows(map);
  const std::vector<ScalarExpr> exprs = {
      col("a"),  col("b"),           col("c"),           col("z"),           col("y"),          qcol("t", "a"),
      qcol("u", "a"), qcol("v", "a"), qcol("v", "c"), qcol("t", "c"), qcol("t", "b"), qcol("t.x", "y")};
  for (const auto& e : exprs) {
    const Value* want = nullptr;
    if (const auto* c = std::get_if<E::Column>(&e.node)) {
      want = rows.column(c->name);
      EXPECT_EQ(slots.column(c->name), want ? &values[static_cast<std::size_t>(want->as_int())] : nullptr) << show(e);
    } else {
      const auto& q = std::get<E::QualifiedColumn>(e.node);
      want = rows.qualified_column(q.qualifier, q.column, q.key);
      EXPECT_EQ(slots.qualified_column(q.qualifier, q.column, q.key),
                want ? &values[static_cast<std::size_t>(want->as_int())] : nullptr)
          << show(e);
    }
    auto slot = projected_input::column_slot(e, names);
    EXPECT_EQ(slot.has_value(), want != nullptr) << show(e);
    if (slot && want) {
      EXPECT_EQ(static_cast<std::int64_t>(*slot), want->as_int()) << show(e);
    }
  }
  // "a" is found under t before u: the smallest key, as the ordered row map finds it.
  EXPECT_EQ(projected_input::column_slot(col("a"), names), 1u);
}

// Every program agrees with the general evaluator over the same row: its integer, its NULL,
// its error; a value that is no integer sends the row to the general evaluator.
TEST(ProjectedInput, IntegerProgramsAgreeWithGeneralEvaluation) {
  const std::vector<std::string> names = {"a", "b", "f"};
  const std::int64_t big = std::int64_t{1} << 62;
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    ScalarExpr expr;
    std::vector<Value> row;
  };
  auto add = [](ScalarExpr l, ScalarExpr r) { return bin(BinaryOp::Add, std::move(l), std::move(r)); };
  const std::vector<Case> cases = {
      {add(col("a"), col("b")), {Value::integer(2), Value::integer(3), Value::null()}},
      {add(col("a"), col("b")), {Value::integer(big), Value::integer(big), Value::null()}},
      {bin(BinaryOp::Subtract, col("a"), col("b")), {Value::integer(min), Value::integer(1), Value::null()}},
      {bin(BinaryOp::Multiply, col("a"), lit_int(2)), {Value::integer(big), Value::null(), Value::null()}},
      {bin(BinaryOp::Divide, col("a"), col("b")), {Value::integer(-7), Value::integer(2), Value::null()}},
      {bin(BinaryOp::Divide, col("a"), col("b")), {Value::integer(7), Value::integer(0), Value::null()}},
      {bin(BinaryOp::Divide, col("a"), col("b")), {Value::integer(min), Value::integer(-1), Value::null()}},
      {bin(BinaryOp::Divide, col("a"), col("b")), {Value::null(), Value::integer(0), Value::null()}},
      {add(col("a"), lit(Value::null())), {Value::integer(1), Value::null(), Value::null()}},
      {add(col("b"), col("a")), {Value::integer(1), Value::null(), Value::null()}},
      {bin(BinaryOp::Multiply, col("f"), lit_int(2)), {Value::null(), Value::null(), Value::floating(1.5)}},
      {add(col("a"), col("f")), {Value::null(), Value::null(), Value::floating(1.5)}},
      {add(col("a"), col("f")), {Value::integer(1), Value::null(), Value::str("x")}},
      {add(bin(BinaryOp::Divide, col("a"), lit_int(0)), col("f")), {Value::integer(1), Value::null(), Value::floating(1)}},
  };
  for (const auto& c : cases) {
    auto program = ProjectedIntegerExpression::compile(c.expr, names);
    ASSERT_TRUE(program) << show(c.expr);
    const Row map = as_row_map(names, c.row);
    auto general = zoq_execution::scalar::eval_scalar(c.expr, eval_context(NoHostAggregates{}, EvaluationScope{}, map));
    auto entry = program->evaluate(SlotRowLookup(names, c.row));
    const std::string label = show(c.expr) + " " + debug(Value::list(c.row));
    // A value that is no integer leaves the row to the general evaluator, errors included.
    if (entry && entry->state == IntegerEntry::State::NotInteger) {
      EXPECT_TRUE(!general || general->kind() != zoq_core::types::value::ValueKind::Int) << label;
      continue;
    }
    ASSERT_EQ(entry.has_value(), general.has_value()) << label;
    if (!entry) {
      EXPECT_EQ(entry.error().to_string(), general.error().to_string()) << label;
    } else if (entry->state == IntegerEntry::State::Integer) {
      EXPECT_EQ(debug(*general), debug(Value::integer(entry->value))) << label;
    } else {
      EXPECT_TRUE(general->is_null()) << label << " " << debug(*general);
    }
  }
}

TEST(ProjectedInput, IntegerProgramsCompileOnlyIntegerArithmeticWithinSixteenEntries) {
  const std::vector<std::string> names = {"a"};
  // a + (a + (a + ...)): one stack entry per nesting level.
  auto nested = [](int depth) {
    ScalarExpr e = col("a");
    for (int i = 1; i < depth; ++i) e = bin(BinaryOp::Add, col("a"), std::move(e));
    return e;
  };
  EXPECT_TRUE(ProjectedIntegerExpression::compile(nested(16), names));
  EXPECT_FALSE(ProjectedIntegerExpression::compile(nested(17), names));
  EXPECT_FALSE(ProjectedIntegerExpression::compile(bin(BinaryOp::Add, col("a"), lit(Value::floating(1))), names));
  EXPECT_FALSE(ProjectedIntegerExpression::compile(bin(BinaryOp::Less, col("a"), lit_int(2)), names));
  EXPECT_FALSE(ProjectedIntegerExpression::compile(bin(BinaryOp::Add, col("a"), col("missing")), names));
  EXPECT_FALSE(ProjectedIntegerExpression::compile(call("abs", {col("a")}), names));
}

class OneHostAggregate final : public AggregateEngine {
 public:
  SQLAggregateFunctionPtr registered_aggregate_function(std::string_view name) const override {
    return ascii_lower(name) == "sum" ? std::make_shared<Concat>() : nullptr;
  }
  bool has_registered_aggregate_function(std::string_view name) const override {
    return registered_aggregate_function(name) != nullptr;
  }
  zoq_sql::expr::EngineHook* evaluation_hook() const override { return nullptr; }

 private:
  struct Concat final : SQLAggregateFunction {
    std::unique_ptr<SQLAggregateState> create_state() const override { return nullptr; }
  };
};

TEST(ProjectedInput, PlansFollowTheCall) {
  const std::vector<std::string> names = {"a", "b", "s"};
  enum Kind { General, CountStar, InputSlot, IntegerExpression };
  struct Case {
    ScalarExpr call;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {call("count", {E::Star{}}), CountStar},
      {call("COUNT"), CountStar},
      {call("count", {col("a")}), InputSlot},
      {call("sum", {bin(BinaryOp::Multiply, col("a"), col("b"))}), IntegerExpression},
      {call("max", {call("lower", {col("s")})}), General},
      {call("count", {col("a")}, true), General},
      {with_filter(call("sum", {col("a")}), bin(BinaryOp::Greater, col("a"), lit_int(1))), General},
      {call("array_agg", {col("a")}), General},
      {call("string_agg", {col("s"), lit_str(",")}), InputSlot},
      {call("string_agg", {col("s"), col("s")}), General},
      {call("json_agg", {col("a")}), General},
      {call("mode", {}, false, {order(col("a"))}), General},
      {call("sum"), General},
  };
  for (const auto& c : cases) {
    auto plan = projected_input::compile_plan(NoHostAggregates{}, c.call, names);
    EXPECT_EQ(static_cast<int>(plan.node.index()), static_cast<int>(c.kind)) << show(c.call);
  }
  // A host aggregate under a built-in name is always observed generally.
  auto host = projected_input::compile_plan(OneHostAggregate{}, call("sum", {col("a")}), names);
  EXPECT_TRUE(std::holds_alternative<ProjectedAggregatePlan::General>(host.node));
}

TEST(ProjectedInput, FingerprintsTellTextsApartButNotNumbers) {
  using projected::fingerprint_value;
  const std::uint64_t seed = projected::kFingerprintSeed;
  EXPECT_EQ(fingerprint_value(seed, Value::integer(1)), fingerprint_value(seed, Value::integer(2)));
  EXPECT_EQ(fingerprint_value(seed, Value::integer(1)), fingerprint_value(seed, Value::floating(1.0)));
  EXPECT_NE(fingerprint_value(seed, Value::null()), fingerprint_value(seed, Value::integer(0)));
  EXPECT_NE(fingerprint_value(seed, Value::str("abc")), fingerprint_value(seed, Value::str("abd")));
  EXPECT_NE(fingerprint_value(seed, Value::str("a-long-key-1")), fingerprint_value(seed, Value::str("a-long-key-2")));
  EXPECT_NE(fingerprint_value(seed, Value::str("ab")), fingerprint_value(seed, Value::bytes({'a', 'b'})));
}

// A source holding rows by slot: pushes them in place when the aggregate takes projected rows
// and `push` is on, else serves them as row maps in batches.
class SlotSource final : public zoq_execution::scan::RowSource {
 public:
  SlotSource(std::vector<std::string> schema, std::vector<std::vector<Value>> rows, bool push, bool* pushed)
      : schema_(std::move(schema)), rows_(std::move(rows)), push_(push), pushed_(pushed) {}
  std::span<const std::string> schema() const override { return schema_; }
  zoq_execution::physical::ExecResult<std::optional<Row>> next_row() override {
    auto batch = next_batch(1);
    if (!batch) return std::unexpected(batch.error());
    if (batch->empty()) return std::optional<Row>{};
    return std::optional<Row>(std::move(batch->front()));
  }
  zoq_execution::physical::ExecResult<std::vector<Row>> next_batch(std::size_t max_rows) override {
    std::vector<Row> out;
    for (; next_ < rows_.size() && out.size() < max_rows; ++next_) out.push_back(as_row_map(schema_, rows_[next_]));
    return out;
  }
  zoq_execution::physical::ExecResult<bool> consume_into_aggregate(
      zoq_execution::relational::aggregate::AggregateExecutor& executor) override {
    if (!push_ || !executor.supports_projected_rows()) return false;
    *pushed_ = true;
    for (; next_ < rows_.size(); ++next_)
      if (auto st = executor.consume_projected_row(SlotRowLookup(schema_, rows_[next_])); !st)
        return std::unexpected(st.error());
    return true;
  }

 private:
  std::vector<std::string> schema_;
  std::vector<std::vector<Value>> rows_;
  std::size_t next_ = 0;
  bool push_;
  bool* pushed_;
};

struct Outcome {
  std::string text;  // the rows' debug texts, or the error
  bool pushed = false;
};

Outcome run_slots(const QueryBlockPlan& plan, const std::vector<std::string>& columns,
                  const std::vector<std::vector<Value>>& rows, std::uint64_t work_mem, bool push) {
  Outcome out;
  auto executor = std::make_unique<executor::PhysicalAggregateExecutor>(std::make_shared<NoHostAggregates>(), plan,
                                                                        EvaluationScope{}, columns, work_mem);
  auto schema = executor->output_columns();
  auto scan = std::make_unique<zoq_execution::scan::TableScan>(std::make_unique<SlotSource>(columns, rows, push, &out.pushed));
  auto op = zoq_execution::relational::aggregate::HashAggregate::with_executor(std::move(scan), std::move(schema),
                                                                              std::move(executor));
  auto result = zoq_execution::physical::run_to_rows(*op);
  if (!result) {
    out.text = "error: " + result.error().to_string();
    return out;
  }
  for (const auto& r : result->rows) out.text += debug(Value::map(r)) + "\n";
  return out;
}

// Rows (g, k, x, y, f, d): g an integer key with NULLs, k a text key, x and y integers (y
// NULL at times), f floats with NaN and infinities, d decimals.
std::vector<std::vector<Value>> mixed_rows(int n, int groups) {
  std::vector<std::vector<Value>> rows;
  const double specials[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), -0.0, 0.5};
  for (int i = 0; i < n; ++i) {
    Value g = i % 13 == 0 ? Value::null() : Value::integer(i % groups);
    Value k = i % 11 == 0 ? Value::null() : Value::str(fmt::format("key-{:03}-{}", (i * 7) % groups, i % 3 ? "x" : "yy"));
    Value y = i % 5 == 0 ? Value::null() : Value::integer(i % 9 - 4);
    Value f = i % 7 == 0 ? Value::floating(specials[(i / 7) % 5]) : Value::floating(i * 0.25);
    Value d = i % 4 == 0 ? Value::null() : Value::decimal(*DecimalValue::parse(fmt::format("{}.{:02}", i % 50, i % 100)));
    rows.push_back({g, k, Value::integer(i), y, f, d});
  }
  return rows;
}

const std::vector<std::string> kMixedColumns = {"g", "k", "x", "y", "f", "d"};

// Each plan gives the same rows, in the same order, with projected rows on and off, at 64 kB
// and at 64 MB, whether it groups in few groups (fingerprint scan), many (map lookups, spills)
// or on keys that are no plain column.
TEST(ProjectedInput, ProjectedRowsGiveTheRowPathsResults) {
  auto count_star = [] { return call("count", {E::Star{}}); };
  auto mul = [](ScalarExpr l, ScalarExpr r) { return bin(BinaryOp::Multiply, std::move(l), std::move(r)); };
  struct Case {
    std::string name;
    QueryBlockPlan plan;
    bool projected;  // whether the executor takes projected rows at all
  };
  std::vector<Case> cases;
  cases.push_back({"integer key",
                   block({item(col("g")), item(count_star(), "n"), item(call("sum", {col("x")}), "sx"),
                          item(call("avg", {col("y")}), "ay"), item(call("count", {col("y")}), "cy"),
                          item(call("sum", {mul(col("x"), col("y"))}), "sxy"), item(call("min", {col("f")}), "mf"),
                          item(call("max", {col("f")}), "xf"), item(call("sum", {col("d")}), "sd"),
                          item(call("sum", {col("f")}), "sf")},
                         {col("g")}),
                   true});
  cases.push_back({"text key with HAVING",
                   [&] {
                     auto p = block({item(col("k")), item(count_star(), "n"),
                                     item(call("sum", {bin(BinaryOp::Add, col("x"), col("y"))}), "s"),
                                     item(call("max", {col("k")}), "mk"), item(call("stddev", {col("f")}), "sd"),
                                     item(call("variance", {col("y")}), "vy")},
                                    {col("k")});
                     p.having = bin(BinaryOp::Greater, call("count", {E::Star{}}), lit_int(2));
                     return p;
                   }(),
                   true});
  cases.push_back({"float and decimal keys",
                   block({item(col("f")), item(col("d")), item(count_star(), "n"), item(call("sum", {col("y")}), "s")},
                         {col("f"), col("d")}),
                   true});
  cases.push_back({"FILTER and an expression argument",
                   block({item(col("g")),
                          item(with_filter(call("sum", {col("x")}), bin(BinaryOp::Greater, col("y"), lit_int(0))), "fs"),
                          item(call("sum", {bin(BinaryOp::Divide, col("x"), lit_int(3))}), "q"),
                          item(call("bool_or", {bin(BinaryOp::Greater, col("y"), lit_int(2))}), "b")},
                         {col("g")}),
                   true});
  cases.push_back({"expression key",
                   block({item(bin(BinaryOp::Add, col("g"), lit_int(1)), "g1"), item(count_star(), "n"),
                          item(call("sum", {col("x")}), "s")},
                         {bin(BinaryOp::Add, col("g"), lit_int(1))}),
                   true});
  cases.push_back({"global",
                   block({item(count_star(), "n"), item(call("sum", {col("y")}), "s"),
                          item(call("string_agg", {col("k"), lit_str(",")}), "sa"),
                          item(call("array_agg", {col("y")}), "ay")}),
                   true});
  cases.push_back({"grouping sets",
                   [&] {
                     auto p = block({item(col("g")), item(col("k")), item(count_star(), "n"),
                                     item(call("sum", {col("x")}), "s")});
                     p.grouping_sets = {{col("g")}, {col("k")}, {}};
                     return p;
                   }(),
                   true});
  cases.push_back({"DISTINCT makes the set sorted",
                   block({item(col("g")), item(call("count", {col("y")}, true), "d"), item(call("sum", {col("x")}), "s")},
                         {col("g")}),
                   false});
  for (const int groups : {10, 32, 33, 400}) {
    const auto rows = mixed_rows(3000, groups);
    for (const auto& c : cases) {
      for (const std::uint64_t work_mem : {kSmallWorkMem, kLargeWorkMem}) {
        const auto off = run_slots(c.plan, kMixedColumns, rows, work_mem, false);
        const auto on = run_slots(c.plan, kMixedColumns, rows, work_mem, true);
        const std::string label = fmt::format("{} over {} groups at {} bytes", c.name, groups, work_mem);
        EXPECT_EQ(on.pushed, c.projected) << label;
        EXPECT_FALSE(off.text.starts_with("error")) << label << ": " << off.text;
        EXPECT_EQ(on.text, off.text) << label;
      }
    }
  }
}

// Failures on the integer path are those of the general path.
TEST(ProjectedInput, ArithmeticErrorsAreTheRowPaths) {
  const std::int64_t big = std::int64_t{1} << 62;
  const std::vector<std::vector<Value>> rows = {{Value::integer(1), Value::integer(big), Value::integer(1)},
                                                {Value::integer(1), Value::integer(big), Value::integer(0)}};
  const std::vector<std::string> columns = {"g", "a", "b"};
  for (const auto& arg : {bin(BinaryOp::Add, col("a"), col("a")), bin(BinaryOp::Divide, col("a"), col("b"))}) {
    auto plan = block({item(col("g")), item(call("sum", {arg}))}, {col("g")});
    const auto off = run_slots(plan, columns, rows, kLargeWorkMem, false);
    const auto on = run_slots(plan, columns, rows, kLargeWorkMem, true);
    EXPECT_TRUE(on.pushed);
    EXPECT_TRUE(off.text.starts_with("error")) << off.text;
    EXPECT_EQ(on.text, off.text);
  }
}

TEST(ProjectedInput, OnlyAllAdaptiveSetsWithoutSubqueriesTakeProjectedRows) {
  auto plan = block({item(col("g")), item(call("sum", {col("x")}))}, {col("g")});
  executor::PhysicalAggregateExecutor plain(std::make_shared<NoHostAggregates>(), plan, EvaluationScope{}, {"g", "x"},
                                            kSmallWorkMem);
  EXPECT_TRUE(plain.supports_projected_rows());
  plan.subqueries.emplace_back();
  executor::PhysicalAggregateExecutor with_subquery(std::make_shared<NoHostAggregates>(), plan, EvaluationScope{},
                                                    {"g", "x"}, kSmallWorkMem);
  EXPECT_FALSE(with_subquery.supports_projected_rows());
  auto sorted = block({item(col("g")), item(call("string_agg", {col("s"), lit_str(",")}))}, {col("g")});
  executor::PhysicalAggregateExecutor sorted_set(std::make_shared<NoHostAggregates>(), sorted, EvaluationScope{},
                                                 {"g", "s"}, kSmallWorkMem);
  EXPECT_FALSE(sorted_set.supports_projected_rows());
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
