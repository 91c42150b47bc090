#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "zoq-core/json/json.h"
#include "zoq-storage/catalog_lifecycle.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::outcome;
using zoq_storage::testing::rows;

TEST(VectorFieldJson, WrittenCompactReadFromObjectOrPair) {
  EXPECT_EQ(zoq_core::json::to_json(std::vector<VectorFieldSchema>{{"embedding", 384}}),
            "[{\"field\":\"embedding\",\"dimensions\":384}]");
  struct Case {
    const char* text;
    bool reads;
  };
  const Case cases[] = {
      {"{\"dimensions\":3,\"extra\":[1],\"field\":\"v\"}", true},
      {"[\"v\",3]", true},
      {"{\"field\":\"v\"}", false},
      {"{\"field\":\"v\",\"dimensions\":3,\"field\":\"w\"}", false},
      {"{\"field\":\"v\",\"dimensions\":4294967296}", false},
      {"{\"field\":\"v\",\"dimensions\":-1}", false},
  };
  for (const auto& c : cases) {
    auto read = zoq_core::json::from_json<VectorFieldSchema>(c.text);
    EXPECT_EQ(read.has_value(), c.reads) << c.text;
    if (read) {
      EXPECT_EQ(*read, (VectorFieldSchema{"v", 3})) << c.text;
    }
  }
}

TEST(ColumnListJson, MatchesAndRenamesIgnoringAsciiCase) {
  using catalog_lifecycle::columns_json_references;
  using catalog_lifecycle::renamed_columns_json;
  EXPECT_TRUE(*columns_json_references("[\"Title\",\"body\"]", "title"));
  EXPECT_FALSE(*columns_json_references("[\"Title\",\"body\"]", "titles"));
  EXPECT_FALSE(*columns_json_references("[\"\xC3\x89t\xC3\xA9\"]", "\xC3\xA9t\xC3\xA9"));  // only ASCII folds
  EXPECT_EQ(*renamed_columns_json("[\"a\",\"A\",\"b\"]", "a", "C"), std::optional<std::string>("[\"C\",\"C\",\"b\"]"));
  EXPECT_EQ(*renamed_columns_json("[\"a\"]", "x", "y"), std::nullopt);
  EXPECT_EQ(*renamed_columns_json("[]", "a", "b"), std::nullopt);
  for (const char* bad : {"not json", "{\"a\":1}", "[1]", "[\"a\""}) {
    auto r = columns_json_references(bad, "a");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, connection::SQLiteErrorKind::Serialization) << bad;
    EXPECT_EQ(r.error().display().rfind("payload serialization failed: ", 0), 0u) << bad;
    EXPECT_FALSE(renamed_columns_json(bad, "a", "b")) << bad;
  }
}

class CatalogTableJsonTest : public zoq_storage::testing::CatalogFixture {};

TEST_F(CatalogTableJsonTest, TablesRoundTripThroughTheirStoredForm) {
  const TableSchema t{{"public", "t"}, "standard", {"title", "body"}, {{"emb", 3}}, "[{\"name\":\"id\"}]", "{}"};
  const TableSchema u{{"public", "u"}, "", {}, {}, "", ""};
  ASSERT_TRUE(cat().save_table(u));
  ASSERT_TRUE(cat().save_table(t));
  EXPECT_EQ(one(db(), "SELECT fts_fields || vector_fields FROM _tables WHERE relation_name = 't'"),
            "[\"title\",\"body\"][{\"field\":\"emb\",\"dimensions\":3}]");
  auto tables = cat().load_tables();
  ASSERT_TRUE(tables) << tables.error().display();
  EXPECT_EQ(*tables, (std::vector<TableSchema>{t, u}));

  ASSERT_TRUE(exec(db(), "UPDATE _tables SET vector_fields = '[{\"field\":\"emb\"}]' WHERE relation_name = 'u'"));
  auto broken = cat().load_tables();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, connection::SQLiteErrorKind::Serialization);
}

TEST_F(CatalogTableJsonTest, ColumnDropAndRenamePickIndexesByTheirColumnLists) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _postings VALUES ('public.t', 'title', 'w', 1, x'00')"));
  ASSERT_TRUE(cat().save_catalog_index("i_title", "btree", "public.t", "[\"title\"]", "{}"));
  ASSERT_TRUE(cat().save_catalog_index("i_multi", "btree", "public.t", "[\"id\",\"TITLE\"]", "{}"));
  ASSERT_TRUE(cat().save_catalog_index("i_other", "btree", "public.t", "[\"id\"]", "{}"));
  ASSERT_TRUE(cat().save_catalog_index("u_title", "btree", "public.u", "[\"title\"]", "{}"));

  ASSERT_TRUE(cat().rename_column_data("public.t", "title", "heading"));
  EXPECT_EQ(rows(db(), "SELECT name || '=' || columns FROM _catalog_indexes ORDER BY name"),
            (std::vector<std::string>{"i_multi=[\"id\",\"heading\"]", "i_other=[\"id\"]", "i_title=[\"heading\"]",
                                      "u_title=[\"title\"]"}));
  EXPECT_EQ(one(db(), "SELECT field FROM _postings"), "heading");

  ASSERT_TRUE(cat().drop_column_data("public.t", "HEADING"));
  EXPECT_EQ(rows(db(), "SELECT name FROM _catalog_indexes ORDER BY name"),
            (std::vector<std::string>{"i_other", "u_title"}));
  // The match is on the index column list only; stored rows match the field name exactly.
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _postings"), "1");
  ASSERT_TRUE(cat().drop_column_data("public.t", "heading"));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _postings"), "0");
}

TEST_F(CatalogTableJsonTest, UnreadableColumnListStopsBeforeWriting) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _postings VALUES ('public.t', 'a', 'w', 1, x'00')"));
  ASSERT_TRUE(cat().save_catalog_index("bad", "btree", "public.t", "a,b", "{}"));
  ASSERT_TRUE(cat().save_catalog_index("other", "btree", "public.x", "broken too", "{}"));
  for (int rename = 0; rename < 2; ++rename) {
    auto r = rename ? cat().rename_column_data("public.t", "a", "b") : cat().drop_column_data("public.t", "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, connection::SQLiteErrorKind::Serialization);
    EXPECT_EQ(one(db(), "SELECT field FROM _postings"), "a");
  }
  // Lists of other tables are not read.
  ASSERT_TRUE(exec(db(), "DELETE FROM _catalog_indexes WHERE name = 'bad'"));
  EXPECT_EQ(outcome(cat().drop_column_data("public.t", "a")), "ok");
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
