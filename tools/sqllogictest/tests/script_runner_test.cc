#include <gtest/gtest.h>

#include "fixed_session.h"
#include "sqllogictest/script_runner.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::value::Value;

StatementResult ints(std::vector<std::int64_t> column) {
  StatementResult r{1, {}};
  for (auto v : column) r.rows.push_back({Value::integer(v)});
  return r;
}

struct RunOutcome {
  Tally tally;
  std::vector<Failure> failures;
};

RunOutcome run_text(std::string_view text, FixedSession& session) {
  auto records = parse_script(text);
  EXPECT_TRUE(records.has_value()) << records.error().display();
  RunOutcome out;
  out.tally = run_script("t.test", *records, session, [&](const Failure& f) { out.failures.push_back(f); });
  return out;
}

struct JudgeCase {
  std::string name;
  std::string text;
  bool passes;
  std::vector<std::string> expected;  // of the failure, when it fails
  std::vector<std::string> actual;
};

class Judge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, Record) {
  const auto& c = GetParam();
  FixedSession session;
  session.answers.emplace("FAIL", std::unexpected(std::string("division by zero")));
  session.answers.emplace("THREE", ints({3, 1, 2}));
  session.answers.emplace("NULLS", StatementResult{2, {{Value::null(), Value::str("")}}});
  auto out = run_text(c.text, session);
  EXPECT_EQ(out.tally.passed, c.passes ? 1u : 0u);
  EXPECT_EQ(out.tally.failed, c.passes ? 0u : 1u);
  if (!c.passes) {
    ASSERT_EQ(out.failures.size(), 1u);
    EXPECT_EQ(out.failures[0].expected, c.expected);
    EXPECT_EQ(out.failures[0].actual, c.actual);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, Judge,
    ::testing::Values(
        JudgeCase{"ok_succeeds", "statement ok\nOK\n", true, {}, {}},
        JudgeCase{"ok_fails", "statement ok\nFAIL\n", false, {"ok"}, {"error: division by zero"}},
        JudgeCase{"error_any", "statement error\nFAIL\n", true, {}, {}},
        JudgeCase{"error_text_contained", "statement error by zero\nFAIL\n", true, {}, {}},
        JudgeCase{"error_text_case_matters", "statement error Division\nFAIL\n", false,
                  {"an error containing: Division"}, {"error: division by zero"}},
        JudgeCase{"error_but_succeeds", "statement error\nOK\n", false, {"an error"}, {"ok"}},
        JudgeCase{"query_matches", "query I\nTHREE\n----\n3\n1\n2\n", true, {}, {}},
        JudgeCase{"query_rowsort", "query I rowsort\nTHREE\n----\n1\n2\n3\n", true, {}, {}},
        JudgeCase{"query_order_matters", "query I nosort\nTHREE\n----\n1\n2\n3\n", false, {"1", "2", "3"},
                  {"3", "1", "2"}},
        JudgeCase{"query_null_and_empty", "query IT\nNULLS\n----\nNULL\n(empty)\n", true, {}, {}},
        JudgeCase{"query_errors", "query I\nFAIL\n----\n1\n", false, {"1"}, {"error: division by zero"}},
        JudgeCase{"query_column_count", "query II\nTHREE\n----\n3\n", false, {"2 columns (II)"}, {"1 columns"}},
        JudgeCase{"query_without_results_gets_rows", "query I\nTHREE\n", false, {}, {"3", "1", "2"}},
        JudgeCase{"hashed", "hash-threshold 2\n\nquery I valuesort\nTHREE\n----\n3 values hashing to c0710d6b4f15dfa88f600b0e6b624077\n",
                  true, {}, {}},
        JudgeCase{"hashed_mismatch", "hash-threshold 2\n\nquery I valuesort\nTHREE\n----\n1\n2\n3\n", false,
                  {"1", "2", "3"}, {"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077"}}),
    [](const auto& info) { return info.param.name; });

TEST(RunScript, ConditionsSkipAndHaltStops) {
  FixedSession session;
  auto out = run_text(
      "skipif zoq\nstatement ok\nSKIPPED\n\n"
      "onlyif sqlite\nstatement ok\nOTHER-ENGINE\n\n"
      "onlyif zoq\nstatement ok\nRUN\n\n"
      "onlyif sqlite\nhalt\n\n"
      "statement ok\nAFTER-FOREIGN-HALT\n\n"
      "halt\n\n"
      "statement ok\nNEVER\n",
      session);
  EXPECT_EQ(session.ran, (std::vector<std::string>{"RUN", "AFTER-FOREIGN-HALT"}));
  EXPECT_EQ(out.tally.passed, 2u);
  EXPECT_EQ(out.tally.failed, 0u);
}

TEST(RunScript, ConditionsFollowTheSessionsEngine) {
  FixedSession session;
  session.engine = "postgresql";
  auto out = run_text(
      "onlyif zoq\nstatement ok\nZOQ-ONLY\n\n"
      "skipif postgresql\nstatement ok\nNOT-POSTGRES\n\n"
      "onlyif postgresql\nstatement ok\nPOSTGRES-ONLY\n\n"
      "skipif zoq\nstatement ok\nNOT-ZOQ\n",
      session);
  EXPECT_EQ(session.ran, (std::vector<std::string>{"POSTGRES-ONLY", "NOT-ZOQ"}));
  EXPECT_EQ(out.tally.passed, 2u);
}

TEST(RunScript, FailuresDoNotStopTheFile) {
  FixedSession session;
  session.answers.emplace("FAIL", std::unexpected(std::string("boom")));
  auto out = run_text("statement ok\nFAIL\n\nstatement ok\nOK\n\nstatement error\nOK\n", session);
  EXPECT_EQ(out.tally.passed, 1u);
  EXPECT_EQ(out.tally.failed, 2u);
  ASSERT_EQ(out.failures.size(), 2u);
  EXPECT_EQ(out.failures[0].line, 1u);
  EXPECT_EQ(out.failures[1].line, 7u);
}

TEST(RunScript, LabelledQueriesMustAgree) {
  FixedSession session;
  session.answers.emplace("A", ints({1, 2}));
  session.answers.emplace("B", ints({2, 1}));
  session.answers.emplace("C", ints({1, 3}));
  auto out = run_text(
      "query I rowsort same\nA\n----\n1\n2\n\n"
      "query I rowsort same\nB\n----\n1\n2\n\n"
      "hash-threshold 1\n\n"
      "query I rowsort same\nC\n----\n2 values hashing to 2b5c4c5d6a7b18fdb4b4d3ae80e6a1c3\n",
      session);
  // C's own expectation is wrong too; only that first failure is reported for it.
  EXPECT_EQ(out.tally.passed, 2u);
  EXPECT_EQ(out.tally.failed, 1u);

  FixedSession second;
  second.answers = session.answers;
  auto labelled = run_text(
      "query I rowsort same\nA\n----\n1\n2\n\n"
      "query I rowsort same\nC\n----\n1\n3\n",
      second);
  EXPECT_EQ(labelled.tally.passed, 1u);
  ASSERT_EQ(labelled.failures.size(), 1u);
  EXPECT_EQ(labelled.failures[0].expected,
            (std::vector<std::string>{"the result of label same at line 1 (2 values hashing to "
                                      "6ddb4095eb719e2a9f0a3f95677d24e0)"}));
  EXPECT_EQ(labelled.failures[0].actual,
            (std::vector<std::string>{"2 values hashing to 0a88863510308751293f4b91afc07dd6"}));
}

TEST(Failure, DisplayNamesFileLineSqlExpectedAndActual) {
  const Failure f{"tests/sql/basics/x.test", 12, "SELECT 1\n  + 1", {"3"}, {"2"}};
  EXPECT_EQ(f.display(),
            "tests/sql/basics/x.test:12: failed\n"
            "  sql:\n"
            "    SELECT 1\n"
            "      + 1\n"
            "  expected:\n"
            "    3\n"
            "  actual:\n"
            "    2\n");
  const Failure none{"a.test", 1, "SELECT 1 WHERE false", {"1"}, {}};
  EXPECT_EQ(none.display(),
            "a.test:1: failed\n  sql:\n    SELECT 1 WHERE false\n  expected:\n    1\n  actual:\n    (no values)\n");
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
