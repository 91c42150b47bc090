#include <gtest/gtest.h>

#include <limits>

#include "catalog_fixture.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::outcome;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

class CatalogSequencesTest : public zoq_storage::testing::CatalogFixture {
 protected:
  void create(const std::string& name, std::int64_t increment, std::int64_t current, bool called) {
    auto created = cat().create_sequence_row({{"public", name}, 1, increment, current, called});
    ASSERT_TRUE(created) << created.error().display();
    ASSERT_TRUE(*created);
  }
  // The next values, or the error text in their place.
  std::vector<std::string> next(const std::string& name, int times) {
    std::vector<std::string> out;
    for (int i = 0; i < times; ++i) {
      auto v = cat().next_sequence_value(name);
      out.push_back(!v ? v.error().display() : *v ? std::to_string(**v) : "none");
    }
    return out;
  }
};

TEST_F(CatalogSequencesTest, HandsOutValuesWithinRange) {
  const std::string overflow = "storage backend error: sequence `s` overflow";
  struct Case {
    const char* what;
    std::int64_t increment, current;
    bool called;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"fresh ascending", 1, 1, false, {"1", "2", "3"}},
      {"step of five", 5, 10, true, {"15", "20"}},
      {"descending", -2, 0, false, {"0", "-2", "-4"}},
      {"at the top, called", 1, kMax, true, {overflow, overflow}},
      {"at the top, not called", 1, kMax, false, {std::to_string(kMax), overflow}},
      {"one step below the top", 1, kMax - 1, true, {std::to_string(kMax), overflow}},
      {"large step near the top", kMax, 1, true, {overflow}},
      {"at the bottom, called", -1, kMin, true, {overflow}},
      {"large descending step", kMin, -1, true, {overflow}},
      {"one step above the bottom", -1, kMin + 1, true, {std::to_string(kMin), overflow}},
  };
  for (const auto& c : cases) {
    create("s", c.increment, c.current, c.called);
    EXPECT_EQ(next("s", static_cast<int>(c.values.size())), c.values) << c.what;
    ASSERT_TRUE(cat().drop_sequence_row("s"));
  }
}

TEST_F(CatalogSequencesTest, OverflowLeavesTheSequenceUnchanged) {
  create("s", 1, kMax, true);
  EXPECT_EQ(next("s", 1), std::vector<std::string>{"storage backend error: sequence `s` overflow"});
  auto rows = cat().load_sequence_rows();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->at(0), (SequenceRow{{"public", "s"}, 1, 1, kMax, true}));
}

TEST_F(CatalogSequencesTest, SetMissingAndReplace) {
  create("s", 1, 1, false);
  EXPECT_EQ(*cat().set_sequence_value("s", 10), std::optional<std::int64_t>(10));
  EXPECT_EQ(next("s", 1), std::vector<std::string>{"11"});
  EXPECT_EQ(next("missing", 1), std::vector<std::string>{"none"});
  EXPECT_EQ(*cat().set_sequence_value("missing", 3), std::nullopt);
  EXPECT_EQ(outcome(cat().next_sequence_value("\"s")).rfind("storage backend error: ", 0), 0u);

  EXPECT_FALSE(*cat().create_sequence_row({{"public", "s"}, 7, 7, 7, false}));
  EXPECT_EQ(one(db(), "SELECT current FROM _sequences"), "11");
  EXPECT_TRUE(*cat().replace_sequence_row({{"public", "s"}, 1, 1, 100, false}));
  EXPECT_FALSE(*cat().replace_sequence_row({{"public", "nope"}, 1, 1, 1, false}));
  EXPECT_EQ(next("s", 1), std::vector<std::string>{"100"});

  EXPECT_TRUE(*cat().drop_sequence_row("public.s"));
  EXPECT_FALSE(*cat().drop_sequence_row("s"));
  EXPECT_EQ(count("_relations"), "0");
}

TEST_F(CatalogSequencesTest, ValueTakenInsideARolledBackTransactionIsUndone) {
  create("s", 1, 1, false);
  EXPECT_EQ(next("s", 1), std::vector<std::string>{"1"});
  ASSERT_TRUE(db().begin_transaction_with("BEGIN IMMEDIATE"));
  EXPECT_EQ(next("s", 2), (std::vector<std::string>{"2", "3"}));
  ASSERT_TRUE(db().finish_transaction("ROLLBACK"));
  EXPECT_EQ(next("s", 1), std::vector<std::string>{"2"});
}

TEST_F(CatalogSequencesTest, LoadsInSchemaThenNameOrder) {
  ASSERT_TRUE(cat().save_schema("A"));
  for (auto id : {RelationIdentity{"public", "b"}, RelationIdentity{"public", "a"}, RelationIdentity{"A", "z"}}) {
    ASSERT_TRUE(cat().create_sequence_row({id, 1, 1, 1, false}));
    ASSERT_TRUE(cat().save_view({RelationIdentity{id.schema, "v" + id.name}, "{\"q\":1}"}));
  }
  std::vector<std::string> sequences, views;
  auto sequence_rows = cat().load_sequence_rows();
  auto view_rows = cat().load_views();
  ASSERT_TRUE(sequence_rows && view_rows);
  for (const auto& r : *sequence_rows) sequences.push_back(r.identity.qualified_name());
  for (const auto& r : *view_rows) views.push_back(r.identity.qualified_name() + r.definition_json);
  EXPECT_EQ(sequences, (std::vector<std::string>{"\"A\".z", "public.a", "public.b"}));
  EXPECT_EQ(views, (std::vector<std::string>{"\"A\".vz{\"q\":1}", "public.va{\"q\":1}", "public.vb{\"q\":1}"}));
}

TEST_F(CatalogSequencesTest, ViewsClaimAndReleaseTheirNames) {
  ASSERT_TRUE(cat().save_table_row({"public", "t"}, "", "[]", "[]", "", ""));
  EXPECT_EQ(outcome(cat().save_view({{"public", "t"}, "{}"})),
            "storage backend error: relation `public.t` already exists as table");
  EXPECT_EQ(count("_views"), "0");
  EXPECT_FALSE(*cat().drop_view({"public", "t"}));  // the table's registration stays
  EXPECT_EQ(count("_relations"), "1");

  ASSERT_TRUE(cat().save_view({{"public", "v"}, "{\"a\":1}"}));
  ASSERT_TRUE(cat().save_view({{"public", "v"}, "{\"a\":2}"}));
  EXPECT_EQ(one(db(), "SELECT definition_json FROM _views"), "{\"a\":2}");
  EXPECT_TRUE(*cat().drop_view({"public", "v"}));
  EXPECT_EQ(count("_relations", "kind = 'view'"), "0");
  ASSERT_TRUE(exec(db(), "SELECT 1"));
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
