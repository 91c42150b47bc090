#include <gtest/gtest.h>

#include "aggregate_test_support.h"
#include "zoq-engine/sql/aggregates/distinct.h"

namespace zoq_engine::sql::aggregates::testing {
namespace {

using distinct::distinct_key;
using distinct::DistinctTracker;
using distinct::value_lt;

TEST(AggregateDistinct, KeysTellKindsAndBitPatternsApart) {
  struct Case {
    Value v;
    std::string key;
  };
  const std::vector<Case> cases = {
      {Value::integer(1), "i:1"},
      {Value::integer(-7), "i:-7"},
      {Value::floating(1.0), "f:3ff0000000000000"},
      {Value::floating(-0.0), "f:8000000000000000"},
      {Value::boolean(true), "b:true"},
      {Value::bytes({0x01, 0xab}), "y:01ab"},
      {Value::null(), std::string(1, '\0')},
      {Value::str("1"), "s:1"},
      {Value::decimal(dec("1.00")), "n:1"},
  };
  for (const auto& c : cases) {
    auto k = distinct_key(c.v);
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, c.key) << debug(c.v);
  }
  EXPECT_EQ(*distinct_key(Value::decimal(dec("1.0"))), *distinct_key(Value::decimal(dec("1.000"))));
}

TEST(AggregateDistinct, ValueLtTable) {
  struct Case {
    Value a, b;
    bool lt;
  };
  const std::vector<Case> cases = {
      {Value::integer(1), Value::floating(1.5), true},
      {Value::floating(1.5), Value::integer(1), false},
      {Value::integer(1), Value::decimal(dec("1.01")), true},
      {Value::floating(0.5), Value::decimal(dec("0.6")), true},
      {Value::boolean(false), Value::boolean(true), false},
      {Value::integer(1), Value::str("2"), false},
      {Value::str("2"), Value::integer(1), false},
      {Value::str("ab"), Value::str("ab"), false},
      {Value::str("ab"), Value::str("abc"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(value_lt(c.a, c.b), c.lt) << debug(c.a) << " < " << debug(c.b);
}

TEST(AggregateDistinct, TrackerFindsKeysInMemoryAndInRuns) {
  for (std::uint64_t budget : {std::uint64_t{1}, std::uint64_t{64}, std::uint64_t{1} << 20}) {
    DistinctTracker tracker(budget);
    std::set<std::string> reference;
    // Keys with quotes and newlines must survive the run format.
    for (int pass = 0; pass < 3; ++pass) {
      for (int i = 0; i < 600; ++i) {
        std::string key = fmt::format("s:{}\"\n", (i * 7919) % 450);
        auto fresh = tracker.insert(key);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*fresh, reference.insert(key).second) << key << " at budget " << budget;
      }
    }
    if (budget == 1) {
      EXPECT_GE(tracker.run_count(), 1u);
    }
  }
}

TEST(AggregateDistinct, SecondInsertAfterSpillAnswersFalse) {
  DistinctTracker tracker(1);
  EXPECT_TRUE(*tracker.insert("i:1"));
  EXPECT_EQ(tracker.memory_bytes(), 0u);
  EXPECT_FALSE(*tracker.insert("i:1"));
  EXPECT_TRUE(*tracker.insert("i:2"));
  EXPECT_FALSE(*tracker.insert("i:2"));
}

}  // namespace
}  // namespace zoq_engine::sql::aggregates::testing
