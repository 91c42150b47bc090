// ANALYZE: histograms and most common values on small value sets, and the statistics'
// life in a real database file (stored by ANALYZE, restored at open, dropped by changes,
// recomputed in memory for the planner).
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "zoq-engine/analyze.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

std::vector<Value> ints(std::initializer_list<std::int64_t> xs) {
  std::vector<Value> out;
  for (auto x : xs) out.push_back(Value::integer(x));
  return out;
}

TEST(Analyze, HistogramAndMostCommonValues) {
  struct Case {
    std::vector<Value> values;
    std::vector<Value> histogram;
    std::vector<Value> mcv;
    std::vector<double> freqs;
  };
  const std::vector<Case> cases = {
      {{}, {}, {}, {}},
      {ints({7}), ints({7, 7}), {}, {}},
      {ints({7, 7, 7, 7, 7}), ints({7}), {}, {}},
      {ints({1, 2, 2, 3}), ints({1, 2, 3}), ints({2}), {0.5}},
      {ints({5, 5, 5, 4, 4, 4, 9, 1}), ints({1, 4, 5, 9}), ints({4, 5}), {0.375, 0.375}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analyze::build_histogram(c.values), c.histogram);
    auto [mcv, freqs] = analyze::build_mcv(c.values, c.values.size());
    EXPECT_EQ(mcv, c.mcv);
    EXPECT_EQ(freqs, c.freqs);
  }
  std::vector<Value> thousand;
  for (int i = 999; i >= 0; --i) thousand.push_back(Value::integer(i));
  auto h = analyze::build_histogram(thousand);
  ASSERT_EQ(h.size(), 101u);
  EXPECT_EQ(h[1], Value::integer(10));
  EXPECT_EQ(h[99], Value::integer(990));
  EXPECT_EQ(h[100], Value::integer(999));
  EXPECT_TRUE(analyze::build_mcv(thousand, 1000).first.empty());
  EXPECT_FALSE(analyze::increment_analyze_null(std::numeric_limits<std::uint64_t>::max()));
}

TEST(Analyze, StoredByAnalyzeDroppedByChangesRecomputedForThePlanner) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->create_table("t", "", {}));
    zoq_sql::ast::ColumnDef a, b;
    a.name = "a";
    b.name = "b";
    e->try_table("t").value()->columns.replace({a, b});
    ASSERT_TRUE(e->try_persist_table_schema("t"));
    const std::vector<std::int64_t> values = {1, 2, 2, 3};
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_TRUE(e->add_document_with_vector_values("t", i + 1, {{"a", Value::integer(values[i])}}, {}));
    }
    auto missing = e->run_analyze("nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "ANALYZE target table `nope` does not exist");
    ASSERT_TRUE(e->run_analyze(std::nullopt));
  }
  auto e = open_engine(path);
  auto t = e->try_table("t").value();
  EXPECT_FALSE(t->column_stats_dirty.load());
  auto stats = t->column_stats.copy();
  const auto& a = stats.at("a");
  EXPECT_EQ(a.row_count, 4u);
  EXPECT_EQ(a.distinct_count, 3u);
  EXPECT_EQ(*a.min_value, Value::integer(1));
  EXPECT_EQ(*a.max_value, Value::integer(3));
  EXPECT_EQ(a.mcv_values, ints({2}));
  const auto& b = stats.at("b");
  EXPECT_EQ(b.null_count, 4u);
  EXPECT_FALSE(b.min_value);

  ASSERT_TRUE(e->add_document_with_vector_values("t", 5, {{"a", Value::integer(9)}}, {}));
  EXPECT_TRUE(e->storage.catalog->load_column_stats("public.t")->empty());
  auto fresh = e->try_column_stats("t");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->at("a").row_count, 5u);
  EXPECT_EQ(*fresh->at("a").max_value, Value::integer(9));
  // Recomputed for the planner only: nothing was stored.
  EXPECT_TRUE(e->storage.catalog->load_column_stats("public.t")->empty());
}

}  // namespace
}  // namespace zoq_engine
