// The column value index on its own: NULL handling, the predicates it answers, the temporal
// and NaN refusals, truncation, and the unqualified relation key.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zoq-engine/value_index.h"

namespace zoq_engine::value_index {
namespace {

using zoq_core::types::temporal::TemporalValue;
using P = Predicate;

Value i(std::int64_t v) { return Value::integer(v); }
Value nan_value() { return Value::floating(std::numeric_limits<double>::quiet_NaN()); }
Value date(std::int32_t days) { return Value::temporal(TemporalValue::date(days)); }

std::vector<std::uint64_t> ids(const std::optional<PostingList>& list) {
  std::vector<std::uint64_t> out;
  if (!list) return out;
  for (const auto& e : list->entries()) out.push_back(e.doc_id);
  return out;
}

ColumnValueIndex sample() {
  // 1 -> 10, 2 -> 20, 3 -> NULL, 4 -> 10, 5 -> 30 (as a float), 6 -> NULL
  return ColumnValueIndex::build("a", {{4, i(10)}, {1, i(10)}, {3, Value()}, {2, i(20)}, {6, Value()}, {5, Value::floating(30.0)}, {3, Value()}});
}

TEST(ColumnValueIndex, AnswersPredicatesFromTheOrderedMap) {
  const auto index = sample();
  struct Case {
    const char* name;
    Predicate predicate;
    std::vector<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"equals", P{P::Equals{i(10)}}, {1, 4}},
      {"equals across number kinds", P{P::Equals{Value::floating(20.0)}}, {2}},
      {"greater", P{P::GreaterThan{i(10)}}, {2, 5}},
      {"at most", P{P::LessThanOrEqual{i(20)}}, {1, 2, 4}},
      {"between", P{P::Between{i(15), i(30)}}, {2, 5}},
      {"in set", P{P::InSet{{i(30), i(20), i(99)}}}, {2, 5}},
      {"empty in set", P{P::InSet{}}, {}},
      {"is null", P{P::IsNull{}}, {3, 6}},
      {"is not null", P{P::IsNotNull{}}, {1, 2, 4, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(index.supports(c.predicate)) << c.name;
    EXPECT_EQ(ids(index.scan(c.predicate)), c.expected) << c.name;
    EXPECT_EQ(index.estimate_cardinality(c.predicate), c.expected.size()) << c.name;
  }
}

TEST(ColumnValueIndex, ColumnOfOnlyNulls) {
  const auto index = ColumnValueIndex::build("a", {{1, Value()}, {2, Value()}});
  EXPECT_EQ(ids(index.scan(P{P::IsNull{}})), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(ids(index.scan(P{P::IsNotNull{}})), std::vector<std::uint64_t>{});
  for (const auto& p : {P{P::Equals{i(1)}}, P{P::GreaterThan{i(0)}}, P{P::LessThan{i(5)}}, P{P::Between{i(0), i(9)}}}) {
    EXPECT_EQ(ids(index.scan(p)), std::vector<std::uint64_t>{});
    EXPECT_EQ(index.estimate_cardinality(p), 0u);
  }
}

TEST(ColumnValueIndex, NullEntriesAreKeptOnceAndRemoved) {
  ColumnValueIndex index("a");
  index.insert(7, Value());
  index.insert(3, Value());
  index.insert(7, Value());
  EXPECT_EQ(index.null_doc_ids(), (std::vector<std::uint64_t>{3, 7}));
  index.remove(7, Value());
  index.remove(9, Value());
  EXPECT_EQ(index.null_doc_ids(), std::vector<std::uint64_t>{3});
  index.insert(5, i(1));
  index.remove(5, i(1));
  EXPECT_EQ(ids(index.scan(P{P::IsNotNull{}})), std::vector<std::uint64_t>{});
}

TEST(ColumnValueIndex, RefusesWhatTheOrderCannotAnswer) {
  const auto index = sample();
  struct Case {
    const char* name;
    Predicate predicate;
  };
  const std::vector<Case> refused = {
      {"not equals", P{P::NotEquals{i(10)}}},
      {"NaN constant", P{P::Equals{nan_value()}}},
      {"temporal constant", P{P::GreaterThan{date(3)}}},
      {"temporal bound", P{P::Between{i(1), date(3)}}},
      {"NaN in set", P{P::InSet{{i(1), nan_value()}}}},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(index.supports(c.predicate)) << c.name;
    EXPECT_FALSE(index.scan(c.predicate)) << c.name;
    EXPECT_FALSE(index.estimate_cardinality(c.predicate)) << c.name;
  }
}

TEST(ColumnValueIndex, TemporalValueLimitsAnswersUntilTruncation) {
  auto index = sample();
  index.insert(8, date(100));
  EXPECT_TRUE(index.has_temporal());
  EXPECT_FALSE(index.scan(P{P::Equals{i(10)}}));
  EXPECT_FALSE(index.supports(P{P::InSet{}}));
  EXPECT_EQ(ids(index.scan(P{P::IsNull{}})), (std::vector<std::uint64_t>{3, 6}));
  EXPECT_EQ(index.estimate_cardinality(P{P::IsNotNull{}}), 5u);
  index.remove(8, date(100));
  EXPECT_TRUE(index.has_temporal()) << "a removal does not clear the mark";
  index.truncate();
  EXPECT_FALSE(index.has_temporal());
  EXPECT_TRUE(index.supports(P{P::Equals{i(10)}}));
  EXPECT_EQ(ids(index.scan(P{P::IsNull{}})), std::vector<std::uint64_t>{});
}

TEST(UnqualifiedRelationKey, SplitsAtTheFirstUnquotedDot) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"public.items", "items"},
      {"items", std::nullopt},
      {R"("a.b".c)", "c"},
      {R"("a.b"."t.x")", R"("t.x")"},
      {R"("x"".y")", std::nullopt},
      {R"("x"".y".z)", "z"},
      {"s.t.u", "t.u"},
  };
  for (const auto& [name, key] : cases) {
    auto got = unqualified_relation_key(name);
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, key) << name;
  }
}

}  // namespace
}  // namespace zoq_engine::value_index
