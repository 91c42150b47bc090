#include <gtest/gtest.h>

#include "catalog_fixture.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::outcome;
using zoq_storage::testing::rows;

class CatalogStatsTest : public zoq_storage::testing::CatalogFixture {
 protected:
  static ColumnStatsInput stats(std::string table, std::string column, std::int64_t distinct,
                                std::optional<std::string> min = "1") {
    return {std::move(table), std::move(column), distinct, 0, min, min ? std::optional<std::string>("9") : std::nullopt,
            10, "[1,9]", "[1]", "[0.5]"};
  }
  // column:distinct of one table's statistics, in load order.
  std::vector<std::string> listed(const std::string& table) {
    std::vector<std::string> out;
    auto loaded = cat().load_column_stats(table);
    EXPECT_TRUE(loaded);
    if (loaded) {
      for (const auto& r : *loaded) out.push_back(r.column_name + ":" + std::to_string(r.distinct_count));
    }
    return out;
  }
};

TEST_F(CatalogStatsTest, SaveReplacesOneColumnAndKeepsAbsentBounds) {
  ASSERT_TRUE(cat().save_column_stats(stats("t", "a", 1)));
  ASSERT_TRUE(cat().save_column_stats(stats("t", "a", 2, std::nullopt)));
  ASSERT_TRUE(cat().save_column_stats(stats("t", "B", 3)));
  EXPECT_EQ(listed("t"), (std::vector<std::string>{"B:3", "a:2"}));
  auto loaded = cat().load_column_stats("t");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->at(1), (ColumnStatsRow{"a", 2, 0, std::nullopt, std::nullopt, 10, "[1,9]", "[1]", "[0.5]"}));
  EXPECT_EQ(rows(db(), "SELECT min_value IS NULL FROM _column_stats WHERE column_name = 'a'"),
            std::vector<std::string>{"1"});
  EXPECT_TRUE(cat().load_column_stats("none")->empty());
}

TEST_F(CatalogStatsTest, ReplaceIsAllOrNothing) {
  ASSERT_TRUE(cat().save_column_stats(stats("t", "c", 1)));
  ASSERT_TRUE(cat().save_column_stats(stats("u", "x", 1)));
  struct Case {
    const char* what;
    std::vector<ColumnStatsInput> rows;
    std::string outcome;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"row of another table", {stats("t", "a", 5), stats("u", "b", 5)},
       "storage backend error: column stats row for table `u` cannot be stored in snapshot `t`", {"c:1"}},
      {"column twice", {stats("t", "a", 5), stats("t", "a", 6)}, "sqlite error: UNIQUE constraint failed: "
                                                                 "_column_stats.table_name, _column_stats.column_name",
       {"c:1"}},
      {"two columns", {stats("t", "b", 7), stats("t", "a", 8)}, "ok", {"a:8", "b:7"}},
      {"empty list", {}, "ok", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(cat().replace_column_stats("t", c.rows)), c.outcome) << c.what;
    EXPECT_EQ(listed("t"), c.after) << c.what;
    EXPECT_EQ(listed("u"), std::vector<std::string>{"x:1"}) << c.what;
  }
  ASSERT_TRUE(cat().delete_column_stats("u"));
  ASSERT_TRUE(cat().delete_column_stats("u"));
  EXPECT_EQ(listed("u"), std::vector<std::string>{});
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
