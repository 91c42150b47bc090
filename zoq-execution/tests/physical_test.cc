#include "zoq-execution/physical.h"

#include "test_support.h"

namespace zoq_execution::testing {
namespace {

using physical::OperatorBatchCursor;
using physical::PhysicalOrder;

TEST(OperatorBatchCursor, OpenFailureClosesOnceAndKeepsErrorOrCombinesBoth) {
  ScriptedOperator op({"a"}, {});
  op.open_error = ExecError::execution("a");
  auto c = OperatorBatchCursor::open(op);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), ExecError::execution("a"));
  EXPECT_EQ(op.closes, 1);

  op.close_error = ExecError::execution("b");
  auto both = OperatorBatchCursor::open(op);
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().to_string(),
            "execution error: execution error: a; operator close after open failure also failed: execution error: b");
}

TEST(OperatorBatchCursor, NextErrorClosesAndThenReportsEndWithoutTouchingOperator) {
  ScriptedOperator op({"a"}, {int_rows("a", {1})});
  op.next_error = ExecError::execution("boom");
  auto c = OperatorBatchCursor::open(op);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->next().value().has_value());
  auto e = c->next();
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), ExecError::execution("boom"));
  const int nexts = op.nexts;
  EXPECT_FALSE(c->next().value().has_value());
  EXPECT_EQ(op.nexts, nexts);
  EXPECT_EQ(op.closes, 1);
}

TEST(OperatorBatchCursor, CloseFailureAfterEndIsReportedOnceThenEnd) {
  ScriptedOperator op({"a"}, {});
  op.close_error = ExecError::execution("close");
  auto c = OperatorBatchCursor::open(op);
  ASSERT_TRUE(c);
  auto r = c->next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ExecError::execution("close"));
  EXPECT_FALSE(c->next().value().has_value());
}

TEST(OperatorBatchCursor, DestroyingUnfinishedCursorClosesOperator) {
  ScriptedOperator op({"a"}, {int_rows("a", {1}), int_rows("a", {2})});
  op.close_error = ExecError::execution("ignored");
  {
    auto c = OperatorBatchCursor::open(op);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->next());
  }
  EXPECT_EQ(op.closes, 1);
}

TEST(WithCleanup, BothFailuresKeepBothTextsInOrder) {
  physical::ExecResult<int> primary = std::unexpected(ExecError::execution("left"));
  physical::ExecStatus cleanup = std::unexpected(ExecError::execution("right"));
  auto r = physical::with_cleanup(primary, cleanup, "close right hash-join input");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "execution error: left; close right hash-join input: execution error: right");
  EXPECT_EQ(physical::with_cleanup(physical::ExecResult<int>(3), cleanup, "x").error(), ExecError::execution("right"));
  EXPECT_EQ(physical::with_cleanup(physical::ExecResult<int>(3), physical::ExecStatus{}, "x").value(), 3);
}

TEST(OrderingSatisfies, Table) {
  const PhysicalOrder a_asc_last{"a", false, true, false};
  const PhysicalOrder a_asc_unset{"a", false, false, std::nullopt};
  const PhysicalOrder a_asc_first_req{"a", false, false, true};
  const PhysicalOrder a_desc{"a", true, true, true};
  struct Case {
    std::vector<PhysicalOrder> provided, required;
    bool want;
  } cases[] = {
      {{}, {}, true},
      {{a_asc_last}, {a_asc_last, a_asc_last}, false},
      {{a_asc_last}, {a_asc_unset}, true},
      {{a_asc_unset}, {a_asc_first_req}, true},
      {{a_asc_last}, {a_asc_first_req}, false},
      {{a_desc}, {a_asc_unset}, false},
      {{a_asc_last, a_desc}, {a_asc_last}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(physical::ordering_satisfies(c.provided, c.required), c.want);
}

TEST(TableScan, CutsSourceIntoBatchesOf1024) {
  std::vector<Row> rows;
  for (int i = 0; i < 2500; ++i) rows.push_back(row1("a", I(i)));
  auto scan = scan_of({"a"}, std::move(rows));
  EXPECT_EQ(batch_sizes(*scan), (std::vector<std::size_t>{1024, 1024, 452}));
  auto empty = scan_of({"a"}, {});
  EXPECT_TRUE(batch_sizes(*empty).empty());
  auto r = physical::run_to_rows(*empty);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->columns, std::vector<std::string>{"a"});
}

TEST(TableScan, ReopenedAfterCloseYieldsNothing) {
  auto scan = scan_of({"a"}, int_rows("a", {1, 2}));
  EXPECT_EQ(drain(*scan).size(), 2u);
  EXPECT_TRUE(drain(*scan).empty());
}

TEST(RowIteratorScan, ErrorDropsRowsGatheredInThisCall) {
  int i = 0;
  scan::RowIteratorScan s({"a"}, [&]() -> std::optional<ExecResult<Row>> {
    if (i < 3) return ExecResult<Row>(row1("a", I(i++)));
    if (i++ == 3) return ExecResult<Row>(std::unexpected(ExecError::execution("bad")));
    return std::nullopt;
  });
  ASSERT_TRUE(s.open());
  auto r = s.next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ExecError::execution("bad"));
  EXPECT_FALSE(s.next().value().has_value());
}

}  // namespace
}  // namespace zoq_execution::testing
