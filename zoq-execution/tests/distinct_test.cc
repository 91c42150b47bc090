#include "zoq-execution/distinct.h"

#include "zoq-execution/set_operation.h"
#include "test_support.h"

namespace zoq_execution::testing {
namespace {

namespace ev = relational::evaluator;
using distinct::Distinct;
using set_operation::ExternalSetOperation;
using set_operation::SetOpKind;
using zoq_core::types::decimal::DecimalValue;
using zoq_core::types::temporal::TemporalValue;

std::string hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) out += fmt::format("{:02x}", c);
  return out;
}

TEST(EncodeKey, DocumentedKeysAndBuckets) {
  const Value null_only[] = {N()};
  auto k0 = distinct::encode_key(null_only).value();
  EXPECT_EQ(hex(k0), "000000000000000100");
  EXPECT_EQ(distinct::bucket_of(k0), 22u);
  const Value one[] = {I(1)};
  auto k1 = distinct::encode_key(one).value();
  EXPECT_EQ(hex(k1), "00000000000000010100000000000000000131");
  EXPECT_EQ(distinct::bucket_of(k1), 11u);
  EXPECT_EQ(distinct::bucket_of(""), 37u);
}

TEST(EncodeKey, EqualityFollowsValueEquality) {
  auto key = [](Value v) { return distinct::encode_key(std::span<const Value>(&v, 1)).value(); };
  EXPECT_EQ(key(Value::boolean(true)), key(I(1)));
  EXPECT_EQ(key(Value::floating(1.0)), key(Value::decimal(*DecimalValue::parse("1.00"))));
  EXPECT_NE(key(S("1")), key(I(1)));
  EXPECT_EQ(key(Value::floating(NAN)), key(Value::floating(-NAN)));
  EXPECT_EQ(key(Value::temporal(TemporalValue::interval(1, 0, 0))), key(Value::temporal(TemporalValue::interval(0, 30, 0))));
  EXPECT_EQ(key(Value::temporal(TemporalValue::time_tz(3'600'000'000, 60))), key(Value::temporal(TemporalValue::time_tz(0, 0))));
  EXPECT_NE(key(Value::temporal(TemporalValue::timestamp(5))), key(Value::temporal(TemporalValue::timestamp_tz(5))));
}

std::vector<Row> distinct_rows(std::vector<Row> rows, std::vector<std::string> cols, std::uint64_t work_mem) {
  auto d = Distinct::all_with_work_mem(scan_of(std::move(cols), std::move(rows)), work_mem);
  return drain(*d);
}

TEST(Distinct, NumericKindsCollapseAndMissingColumnIsNull) {
  std::vector<Row> rows{row1("a", Value::boolean(true)), row1("a", I(1)), row1("a", Value::floating(1.0)),
                        row1("a", Value::decimal(*DecimalValue::parse("1.00"))), row1("a", S("1")),
                        row1("a", N()), Row{}};
  EXPECT_EQ(distinct_rows(rows, {"a"}, kLargeWorkMem).size(), 3u);
}

TEST(Distinct, SameRowsUnderTinyAndLargeWorkMemAndForgetsOnReopen) {
  const auto rows = generated_rows(6000, 11, 400);
  std::vector<Row> keyed;
  for (const auto& r : rows) keyed.push_back(Row{{"k", r.at("k")}, {"s", r.at("s")}});
  const std::size_t before = temp_entries();
  auto d = Distinct::all_with_work_mem(scan_of({"k", "s"}, keyed), 1);
  auto tiny = drain(*d);
  EXPECT_EQ(temp_entries(), before);
  auto large = distinct_rows(keyed, {"k", "s"}, kLargeWorkMem);
  EXPECT_EQ(tiny, large);
  EXPECT_LT(large.size(), keyed.size());
}

TEST(Distinct, OnWithoutEvaluatorFails) {
  auto d = Distinct::on_with_work_mem(scan_of({"a"}, int_rows("a", {1})), {col("a")}, nullptr, 100);
  ASSERT_TRUE(d->open());
  auto r = d->next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "DISTINCT ON evaluator is not configured");
}

TEST(ExactRowSet, ContainsAfterMovingToDisk) {
  distinct::ExactRowSet set(1);
  const std::vector<std::string> cols{"a"};
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(set.insert_row(row1("a", I(i)), cols).value());
  EXPECT_FALSE(set.insert_row(row1("a", I(42)), cols).value());
  EXPECT_TRUE(set.contains_row(row1("a", I(99)), cols).value());
  EXPECT_FALSE(set.contains_row(row1("a", I(100)), cols).value());
}

std::vector<std::int64_t> set_op(std::initializer_list<std::int64_t> l, std::initializer_list<std::int64_t> r,
                                 SetOpKind kind, bool all, std::uint64_t work_mem = kLargeWorkMem) {
  auto op = ExternalSetOperation::create(scan_of({"a"}, int_rows("a", l)), scan_of({"b"}, int_rows("b", r)), kind, all,
                                         work_mem);
  EXPECT_TRUE(op);
  EXPECT_EQ(physical::copy_columns((*op)->schema()), std::vector<std::string>{"a"});
  return ints(drain(**op), "a");
}

TEST(ExternalSetOperation, MultiplicityTable) {
  using V = std::vector<std::int64_t>;
  EXPECT_EQ(set_op({1, 2}, {2, 3}, SetOpKind::Union, true), (V{1, 2, 2, 3}));
  EXPECT_EQ(set_op({2, 1}, {3, 2}, SetOpKind::Union, false), (V{1, 2, 3}));
  EXPECT_EQ(set_op({1, 1, 1}, {1, 1}, SetOpKind::Intersect, true), (V{1, 1}));
  EXPECT_EQ(set_op({1, 1, 1}, {1, 1}, SetOpKind::Intersect, false), (V{1}));
  EXPECT_EQ(set_op({1, 1, 1}, {1}, SetOpKind::Except, true), (V{1, 1}));
  EXPECT_EQ(set_op({1, 1, 1}, {1}, SetOpKind::Except, false), (V{}));
  EXPECT_EQ(set_op({5}, {3}, SetOpKind::Except, false), (V{5}));
  EXPECT_EQ(set_op({}, {3, 3}, SetOpKind::Union, false), (V{3}));
  EXPECT_EQ(set_op({4, 4}, {}, SetOpKind::Except, false), (V{4}));
  EXPECT_EQ(set_op({}, {3}, SetOpKind::Intersect, false), (V{}));
}

TEST(ExternalSetOperation, WidthMismatchFailsAtConstruction) {
  auto op = ExternalSetOperation::create(scan_of({"a"}, {}), scan_of({"b", "c"}, {}), SetOpKind::Union, false, 100);
  ASSERT_FALSE(op);
  EXPECT_EQ(op.error().message(), "set-operation inputs have different widths: 1 and 2");
}

TEST(ExternalSetOperation, LeftRowWinsAndCopiesSpanBatches) {
  auto op = ExternalSetOperation::create(scan_of({"a"}, {row1("a", I(1))}), scan_of({"a"}, {row1("a", Value::floating(1.0))}),
                                         SetOpKind::Union, false, 100);
  auto rows = drain(**op);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("a").kind(), zoq_core::types::value::ValueKind::Int);

  std::vector<Row> many(3000, row1("a", I(7)));
  auto big = ExternalSetOperation::create(scan_of({"a"}, many), scan_of({"a"}, {row1("a", I(7))}), SetOpKind::Except, true, 100);
  EXPECT_EQ(batch_sizes(**big), (std::vector<std::size_t>{1024, 1024, 951}));
}

TEST(ExternalSetOperation, SameRowsUnderTinyAndLargeWorkMem) {
  const auto left = generated_rows(5000, 21, 300);
  const auto right = generated_rows(4000, 22, 300);
  for (auto kind : {SetOpKind::Union, SetOpKind::Intersect, SetOpKind::Except}) {
    for (bool all : {false, true}) {
      std::vector<std::vector<Row>> results;
      for (std::uint64_t wm : {kTinyWorkMem, kLargeWorkMem}) {
        // Over (k, s) only, so that duplicates occur.
        auto strip = [](std::vector<Row> rows) {
          for (auto& r : rows) r.erase("v");
          return rows;
        };
        auto l2 = scan_of({"k", "s"}, strip(left));
        auto r2 = scan_of({"k", "s"}, strip(right));
        auto op2 = ExternalSetOperation::create(std::move(l2), std::move(r2), kind, all, wm);
        ASSERT_TRUE(op2);
        results.push_back(drain(**op2));
      }
      EXPECT_EQ(results[0], results[1]) << static_cast<int>(kind) << all;
      EXPECT_FALSE(results[0].empty());
    }
  }
}

}  // namespace
}  // namespace zoq_execution::testing
