#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sqllogictest/result_format.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::decimal::DecimalValue;

Value dec(std::string_view text) { return Value::decimal(*DecimalValue::parse(text)); }

TEST(FormatValue, ByColumnType) {
  struct Case {
    Value value;
    char type;
    std::string printed;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {Value::null(), 'I', "NULL"},
      {Value::null(), 'R', "NULL"},
      {Value::null(), 'T', "NULL"},
      {Value::integer(-42), 'I', "-42"},
      {Value::floating(2.9), 'I', "2"},
      {Value::floating(-2.9), 'I', "-2"},
      {Value::floating(-0.5), 'I', "0"},
      {Value::floating(1e20), 'I', "100000000000000000000"},
      {Value::floating(inf), 'I', "inf"},
      {dec("-7.99"), 'I', "-7"},
      {dec("-0.4"), 'I', "0"},
      {Value::boolean(true), 'I', "1"},
      {Value::integer(3), 'R', "3.000"},
      {Value::floating(2.0 / 3.0), 'R', "0.667"},
      {Value::floating(-1.5), 'R', "-1.500"},
      {dec("12.3456"), 'R', "12.346"},
      {Value::str("abc"), 'T', "abc"},
      {Value::str(""), 'T', "(empty)"},
      {Value::str(""), 'I', "(empty)"},
      {Value::str("two\nlines\t!"), 'T', "two@lines@!"},
      {Value::str("größe"), 'T', "größe"},
      {Value::integer(7), 'T', "7"},
      {Value::floating(0.5), 'T', "0.5"},
      {dec("1.50"), 'T', "1.50"},
      {Value::boolean(false), 'T', "false"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(format_value(cases[i].value, cases[i].type), cases[i].printed)
        << "case " << i << ": " << zoq_core::types::value::to_debug_string(cases[i].value) << " as "
        << cases[i].type;
  }
}

TEST(FormatResult, SortModes) {
  const ResultRows rows = {
      {Value::integer(3), Value::str("b")},
      {Value::integer(10), Value::str("a")},
      {Value::integer(3), Value::str("a")},
      {Value::null(), Value::str("c")},
  };
  struct Case {
    SortMode sort;
    std::vector<std::string> values;
  };
  // Rows and values sort by their printed text, as the common convention does ("10" < "3").
  const std::vector<Case> cases = {
      {SortMode::NoSort, {"3", "b", "10", "a", "3", "a", "NULL", "c"}},
      {SortMode::RowSort, {"10", "a", "3", "a", "3", "b", "NULL", "c"}},
      {SortMode::ValueSort, {"10", "3", "3", "NULL", "a", "a", "b", "c"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_result(rows, "IT", c.sort), c.values) << static_cast<int>(c.sort);
  }
}

TEST(HashValues, Md5OfValuesEachFollowedByNewline) {
  struct Case {
    std::vector<std::string> values;
    std::string hash;
  };
  const std::vector<Case> cases = {
      {{}, "d41d8cd98f00b204e9800998ecf8427e"},
      {{"1", "2", "3"}, "c0710d6b4f15dfa88f600b0e6b624077"},
      {{"1", "2", "3", "NULL", "(empty)"}, "60aa27410ebc60cbf9e2c18da6de403e"},
  };
  for (const auto& c : cases) {
    auto h = hash_values(c.values);
    ASSERT_TRUE(h.has_value()) << h.error();
    EXPECT_EQ(*h, c.hash);
  }
}

TEST(ComparisonLines, HashOnlyPastTheThreshold) {
  const std::vector<std::string> values = {"1", "2", "3"};
  struct Case {
    std::size_t threshold;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {0, values},  // 0 never hashes
      {3, values},  // exactly at the threshold: still the values
      {4, values},
      {2, {"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077"}},
      {1, {"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077"}},
  };
  for (const auto& c : cases) {
    auto lines = comparison_lines(values, c.threshold);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, c.lines) << "threshold " << c.threshold;
  }
}

TEST(ComparisonLines, HashIsTakenAfterSorting) {
  const ResultRows rows = {{Value::integer(3)}, {Value::integer(1)}, {Value::integer(2)}};
  auto lines = comparison_lines(format_result(rows, "I", SortMode::ValueSort), 1);
  ASSERT_TRUE(lines.has_value());
  EXPECT_EQ(*lines, std::vector<std::string>{"3 values hashing to c0710d6b4f15dfa88f600b0e6b624077"});
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
