#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "aggregate_test_support.h"
#include "zoq-engine/sql/aggregates/value_buffer.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using value_buffer::AggregateValueBuffer;
using value_buffer::AggregateValueRecord;
using value_buffer::SortKey;
using zoq_core::types::value::ValueMap;

std::vector<std::string> texts(const std::vector<Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(debug(v));
  return out;
}

TEST(AggregateValueBuffer, OrdersByKeysThenArrivalWhateverTheBudget) {
  // (value, first key ascending, second key descending)
  std::vector<std::tuple<std::int64_t, Value, Value>> input = {
      {0, Value::integer(2), Value::integer(1)}, {1, Value::integer(1), Value::integer(1)},
      {2, Value::integer(2), Value::integer(5)}, {3, Value::null(), Value::integer(0)},
      {4, Value::integer(1), Value::integer(1)}, {5, Value::integer(2), Value::integer(5)},
  };
  // The NULL first key sorts last, as in a query's ascending ORDER BY.
  const std::vector<std::string> expected = {"Int(1)", "Int(4)", "Int(2)", "Int(5)", "Int(0)", "Int(3)"};
  for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{120}, std::uint64_t{1} << 20}) {
    AggregateValueBuffer buffer(budget);
    for (const auto& [v, k1, k2] : input)
      ASSERT_TRUE(buffer.push(Value::integer(v), {SortKey{k1, false}, SortKey{k2, true}}));
    auto values = buffer.ordered_values();
    ASSERT_TRUE(values);
    EXPECT_EQ(texts(*values), expected) << budget;
  }
}

TEST(AggregateValueBuffer, SixteenRunsMergeIntoOneAndKeepTheOrder) {
  AggregateValueBuffer buffer(1);
  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(buffer.push(Value::integer(i), {}));
    expected.push_back(fmt::format("Int({})", i));
  }
  EXPECT_EQ(buffer.runs().size(), 1u);
  auto values = buffer.ordered_values();
  ASSERT_TRUE(values);
  EXPECT_EQ(texts(*values), expected);
  // A push after reading is included in the next read.
  ASSERT_TRUE(buffer.push(Value::integer(16), {}));
  values = buffer.ordered_values();
  ASSERT_TRUE(values);
  EXPECT_EQ(values->size(), 17u);
}

TEST(AggregateValueBuffer, ExactBudgetStaysInMemoryOneByteLessSpills) {
  const AggregateValueRecord a{Value::integer(1), {}, 0}, b{Value::integer(2), {}, 1};
  const std::uint64_t exact = value_buffer::record_json(a).size() + value_buffer::record_json(b).size() + 2;
  for (auto [budget, runs] : std::vector<std::pair<std::uint64_t, std::size_t>>{{exact, 0}, {exact - 1, 1}}) {
    AggregateValueBuffer buffer(budget);
    ASSERT_TRUE(buffer.push(Value::integer(1), {}));
    ASSERT_TRUE(buffer.push(Value::integer(2), {}));
    EXPECT_EQ(buffer.runs().size(), runs) << budget;
  }
}

TEST(AggregateValueBuffer, SpilledValuesComeBackUnchanged) {
  const double inf = std::numeric_limits<double>::infinity();
  ValueMap tagged;
  tagged.emplace("$zoq_type", Value::str("float"));
  tagged.emplace("value", Value::str("NaN"));
  tagged.emplace("bits", Value::str("7ff8000000000000"));
  ValueMap nested;
  nested.emplace("x", Value::floating(-inf));
  const std::vector<Value> values = {
      Value::floating(std::nan("")),
      Value::floating(inf),
      Value::floating(-0.0),
      Value::decimal(dec("1.50")),
      Value::bytes({0, 255}),
      Value::str("quote \" and\nnewline"),
      Value::map(tagged),
      Value::list({Value::floating(inf), Value::map(nested)}),
  };
  AggregateValueBuffer buffer(1);
  for (const auto& v : values) ASSERT_TRUE(buffer.push(v, {{v, false}}));
  ASSERT_FALSE(buffer.runs().empty());
  auto back = buffer.ordered_values();
  ASSERT_TRUE(back);
  AggregateValueBuffer memory(1 << 20);
  for (const auto& v : values) ASSERT_TRUE(memory.push(v, {{v, false}}));
  auto expected = memory.ordered_values();
  ASSERT_TRUE(expected);
  EXPECT_EQ(texts(*back), texts(*expected));
}

TEST(AggregateValueBuffer, DamagedRunsAreReported) {
  struct Case {
    std::string content;
    std::uint64_t max;
    std::string message;
  };
  const std::string line = value_buffer::record_json({Value::integer(1), {}, 0});
  const std::vector<Case> cases = {
      {line, 1000, "internal error: truncated aggregate spill row: missing record delimiter"},
      {line + "\n", 5, "internal error: aggregate spill row exceeds recorded maximum of 5 bytes"},
      {"{\"value\":1}\n", 1000, "internal error: failed to deserialize aggregate spill row: missing field `sort_keys`"},
  };
  for (const auto& c : cases) {
    auto file = zoq_execution::io::create_temp_file();
    ASSERT_TRUE(file);
    ASSERT_TRUE(zoq_execution::io::write_all((*file)->fd(), c.content.data(), c.content.size()));
    auto reader = value_buffer::AggregateValueRunReader::file({*file, c.max});
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().to_string().substr(0, c.message.size()), c.message);
  }
}

TEST(AggregateValueBuffer, DroppingTheBufferRemovesItsFiles) {
  std::vector<std::filesystem::path> paths;
  {
    AggregateValueBuffer buffer(1);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(buffer.push(Value::integer(i), {}));
    for (const auto& run : buffer.runs()) paths.push_back(run.file->path());
    ASSERT_EQ(paths.size(), 5u);
    for (const auto& p : paths) EXPECT_TRUE(std::filesystem::exists(p));
  }
  for (const auto& p : paths) EXPECT_FALSE(std::filesystem::exists(p));
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
