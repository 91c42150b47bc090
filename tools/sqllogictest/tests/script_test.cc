#include <gtest/gtest.h>

#include "sqllogictest/script.h"

namespace zoq_tools::sqllogictest {
namespace {

using Kind = Condition::Kind;

struct ParseCase {
  std::string name;
  std::string text;
  std::vector<Record> expected;
};

Record rec(std::size_t line, decltype(Record::body) body, std::vector<Condition> conditions = {}) {
  return Record{line, std::move(conditions), std::move(body)};
}

class ParseScript : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseScript, Records) {
  const auto& c = GetParam();
  auto parsed = parse_script(c.text);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
  EXPECT_EQ(*parsed, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Directives, ParseScript,
    ::testing::Values(
        ParseCase{"statement_ok_multiline", "statement ok\nCREATE TABLE t (a INT,\n  b TEXT)\n\n",
                  {rec(1, StatementRecord{false, "", "CREATE TABLE t (a INT,\n  b TEXT)"})}},
        ParseCase{"statement_error_with_text", "statement error division by zero # not a comment\nSELECT 1/0\n",
                  {rec(1, StatementRecord{true, "division by zero # not a comment", "SELECT 1/0"})}},
        ParseCase{"statement_error_any", "statement error\nSELECT nope\n",
                  {rec(1, StatementRecord{true, "", "SELECT nope"})}},
        ParseCase{"query_full", "query ITR rowsort label-1\nSELECT 1, 'a',\n 2.5\n----\n1\na\n2.500\n\n",
                  {rec(1, QueryRecord{"ITR", SortMode::RowSort, "label-1", "SELECT 1, 'a',\n 2.5", {"1", "a", "2.500"}})}},
        ParseCase{"query_sort_modes",
                  "query I nosort\nSELECT 1\n----\n1\n\nquery I valuesort\nSELECT 1\n----\n1\n\nquery I\nSELECT 1\n----\n1\n",
                  {rec(1, QueryRecord{"I", SortMode::NoSort, "", "SELECT 1", {"1"}}),
                   rec(6, QueryRecord{"I", SortMode::ValueSort, "", "SELECT 1", {"1"}}),
                   rec(11, QueryRecord{"I", SortMode::NoSort, "", "SELECT 1", {"1"}})}},
        // No `----`: the query must return no values at all.
        ParseCase{"query_without_results", "query T\nSELECT 'x' WHERE false\n\n",
                  {rec(1, QueryRecord{"T", SortMode::NoSort, "", "SELECT 'x' WHERE false", {}})}},
        ParseCase{"hash_threshold_and_halt", "hash-threshold 8\n\nhalt\n",
                  {rec(1, HashThresholdRecord{8}), rec(3, HaltRecord{})}},
        ParseCase{"conditions_and_comments",
                  "# leading comment\nskipif sqlite # why\nonlyif zoq\nstatement ok\nSELECT 1\n\n# between\nonlyif mysql\nhalt\n",
                  {rec(4, StatementRecord{false, "", "SELECT 1"}, {{Kind::SkipIf, "sqlite"}, {Kind::OnlyIf, "zoq"}}),
                   rec(9, HaltRecord{}, {{Kind::OnlyIf, "mysql"}})}},
        ParseCase{"crlf_lines", "statement ok\r\nSELECT 1\r\n\r\nquery I\r\nSELECT 2\r\n----\r\n2\r\n",
                  {rec(1, StatementRecord{false, "", "SELECT 1"}),
                   rec(4, QueryRecord{"I", SortMode::NoSort, "", "SELECT 2", {"2"}})}},
        ParseCase{"empty_file", "\n# only a comment\n\n", {}}),
    [](const auto& info) { return info.param.name; });

struct BadCase {
  std::string name;
  std::string text;
  std::string display;
};

class ParseScriptError : public ::testing::TestWithParam<BadCase> {};

TEST_P(ParseScriptError, NamesTheLine) {
  auto parsed = parse_script(GetParam().text);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error().display(), GetParam().display);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ParseScriptError,
    ::testing::Values(BadCase{"unknown_directive", "statement ok\nSELECT 1\n\nfrobnicate\n", "line 4: unknown directive `frobnicate`"},
                      BadCase{"statement_kind", "statement maybe\nSELECT 1\n",
                              "line 1: `statement` must be followed by `ok` or `error`"},
                      BadCase{"statement_ok_extra", "statement ok please\nSELECT 1\n",
                              "line 1: `statement` must be followed by `ok` or `error`"},
                      BadCase{"statement_without_sql", "statement ok\n\nSELECT 1\n", "line 1: statement without SQL"},
                      BadCase{"query_without_types", "query\nSELECT 1\n", "line 1: `query` needs its column types"},
                      BadCase{"query_bad_type", "query IX\nSELECT 1, 2\n", "line 1: unknown column type `X` (expected I, R or T)"},
                      BadCase{"query_bad_sort", "query I sorted\nSELECT 1\n", "line 1: unknown sort mode `sorted`"},
                      BadCase{"query_without_sql", "query I\n----\n1\n", "line 1: query without SQL"},
                      BadCase{"hash_threshold_text", "hash-threshold many\n", "line 1: invalid hash threshold `many`"},
                      BadCase{"dangling_condition", "skipif zoq\n\nstatement ok\nSELECT 1\n",
                              "line 1: skipif/onlyif without a record after it"},
                      BadCase{"condition_at_end", "statement ok\nSELECT 1\n\nonlyif zoq\n",
                              "line 4: skipif/onlyif without a record after it"}),
    [](const auto& info) { return info.param.name; });

TEST(AppliesTo, SkipIfAndOnlyIf) {
  struct Case {
    std::vector<Condition> conditions;
    bool applies;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{{Kind::SkipIf, "zoq"}}, false},
      {{{Kind::SkipIf, "sqlite"}}, true},
      {{{Kind::OnlyIf, "zoq"}}, true},
      {{{Kind::OnlyIf, "postgresql"}}, false},
      {{{Kind::OnlyIf, "zoq"}, {Kind::SkipIf, "zoq"}}, false},
      {{{Kind::SkipIf, "mysql"}, {Kind::SkipIf, "mssql"}}, true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(applies_to(cases[i].conditions, "zoq"), cases[i].applies) << "case " << i;
  }
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
