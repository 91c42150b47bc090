#include <gtest/gtest.h>

#include <functional>

#include "catalog_fixture.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::outcome;
using zoq_storage::testing::rows;

class CatalogObjectsTest : public zoq_storage::testing::CatalogFixture {};

template <class R>
std::vector<std::string> names(const R& result) {
  std::vector<std::string> out;
  EXPECT_TRUE(result);
  if (result) {
    for (const auto& row : *result) out.push_back(row.name);
  }
  return out;
}

TEST_F(CatalogObjectsTest, LoadsOfEmptyTablesAreEmpty) {
  EXPECT_TRUE(cat().load_foreign_servers()->empty());
  EXPECT_TRUE(cat().load_foreign_tables()->empty());
  EXPECT_TRUE(cat().load_catalog_indexes()->empty());
  EXPECT_TRUE(cat().load_path_indexes()->empty());
  EXPECT_TRUE(cat().load_models()->empty());
  EXPECT_TRUE(cat().load_all_scoring_params()->empty());
  EXPECT_TRUE(cat().load_analyzers()->empty());
  EXPECT_TRUE(cat().load_table_field_analyzers()->empty());
}

TEST_F(CatalogObjectsTest, NamedTextsRoundTripReplaceAndDrop) {
  // Each family: save a, B, a again (replacing), drop a missing name, load in byte order.
  struct Family {
    const char* what;
    std::function<SQLiteResult<void>(std::string_view, std::string_view)> save;
    std::function<SQLiteResult<void>(std::string_view)> drop;
    std::function<std::vector<std::string>()> load;
  };
  auto pairs = [](const auto& r) {
    std::vector<std::string> out;
    for (const auto& row : *r) out.push_back(row.name + "=" + row.text);
    return out;
  };
  Family families[] = {
      {"models", [&](auto n, auto b) { return cat().save_model(n, b); }, [&](auto n) { return cat().drop_model(n); },
       [&] { return pairs(cat().load_models()); }},
      {"scoring", [&](auto n, auto b) { return cat().save_scoring_params(n, b); },
       [&](auto n) { return cat().drop_scoring_params(n); }, [&] { return pairs(cat().load_all_scoring_params()); }},
      {"analyzers", [&](auto n, auto b) { return cat().save_analyzer(n, b); },
       [&](auto n) { return cat().drop_analyzer(n); },
       [&] {
         std::vector<std::string> out;
         auto analyzers = cat().load_analyzers();
         for (const auto& row : *analyzers) out.push_back(row.name + "=" + row.config_json);
         return out;
       }},
      {"servers", [&](auto n, auto b) { return cat().save_foreign_server(n, "csv", b); },
       [&](auto n) { return cat().drop_foreign_server(n); },
       [&] {
         std::vector<std::string> out;
         auto servers = cat().load_foreign_servers();
         for (const auto& row : *servers) out.push_back(row.name + "=" + row.options);
         return out;
       }},
  };
  const std::string exotic = "{\"k\": \"\xE2\x82\xAC\\u0000\", \"q\": \"'\"}";
  for (auto& f : families) {
    ASSERT_TRUE(f.save("a", "1")) << f.what;
    ASSERT_TRUE(f.save("B", exotic)) << f.what;
    ASSERT_TRUE(f.save("a", "2")) << f.what;
    ASSERT_TRUE(f.drop("never")) << f.what;
    EXPECT_EQ(f.load(), (std::vector<std::string>{"B=" + exotic, "a=2"})) << f.what;
    ASSERT_TRUE(f.drop("B")) << f.what;
    EXPECT_EQ(f.load(), (std::vector<std::string>{"a=2"})) << f.what;
  }
  EXPECT_EQ(*cat().load_model("a"), std::optional<std::string>("2"));
  EXPECT_EQ(*cat().load_model("missing"), std::nullopt);
  EXPECT_EQ(*cat().load_scoring_params("a"), std::optional<std::string>("2"));
  EXPECT_EQ(*cat().load_scoring_params("B"), std::nullopt);
}

TEST_F(CatalogObjectsTest, SingleLoadOfAnUnreadableValueIsAnError) {
  ASSERT_TRUE(exec(db(), "INSERT INTO _models (name, body) VALUES ('m', CAST(x'00' AS BLOB))"));
  EXPECT_FALSE(cat().load_model("m"));
  EXPECT_FALSE(cat().load_models());
}

TEST_F(CatalogObjectsTest, ForeignTablesShareTheRelationNamespace) {
  const RelationIdentity ft{"public", "ft"};
  ASSERT_TRUE(cat().save_table_row({"public", "t"}, "", "[]", "[]", "", ""));
  struct Case {
    const char* what;
    SQLiteResult<void> result;
    std::string error;
  };
  Case refused[] = {
      {"name held by a table", cat().save_foreign_table({"public", "t"}, "srv", "[]", "{}"),
       "storage backend error: relation `public.t` already exists as table"},
      {"missing schema", cat().save_foreign_table({"x", "ft"}, "srv", "[]", "{}"),
       "storage backend error: schema `x` does not exist for relation `x.ft`"},
  };
  for (const auto& c : refused) EXPECT_EQ(outcome(c.result), c.error) << c.what;
  EXPECT_EQ(count("_foreign_tables"), "0");
  EXPECT_EQ(count("_relations"), "1");

  ASSERT_TRUE(cat().save_foreign_server("srv", "csv", "{}"));
  ASSERT_TRUE(cat().save_foreign_table(ft, "srv", "[1]", "{}"));
  ASSERT_TRUE(cat().save_foreign_table(ft, "srv", "[2]", "{\"path\":\"p\"}"));
  ASSERT_TRUE(cat().drop_foreign_server("srv"));  // nothing cascades
  auto tables = cat().load_foreign_tables();
  ASSERT_TRUE(tables);
  EXPECT_EQ(*tables, (std::vector<ForeignTableRow>{{"public", "ft", "srv", "[2]", "{\"path\":\"p\"}"}}));
  EXPECT_EQ(count("_relations", "kind = 'foreign_table'"), "1");

  ASSERT_TRUE(cat().drop_foreign_table({"public", "t"}));  // no such foreign table: the table's name stays
  EXPECT_EQ(count("_relations", "kind = 'table'"), "1");
  ASSERT_TRUE(cat().drop_foreign_table(ft));
  EXPECT_EQ(count("_relations"), "1");
}

TEST_F(CatalogObjectsTest, CatalogAndPathIndexes) {
  ASSERT_TRUE(cat().save_catalog_index("a_idx", "btree", "public.t", "[\"x\"]", "{}"));
  ASSERT_TRUE(cat().save_catalog_index("B_idx", "hnsw", "public.u", "[\"v\"]", "{\"m\":\"16\"}"));
  ASSERT_TRUE(cat().save_catalog_index("c_idx", "btree", "public.t", "[\"y\"]", "{}"));
  EXPECT_EQ(names(cat().load_catalog_indexes()), (std::vector<std::string>{"B_idx", "a_idx", "c_idx"}));
  // Re-saving moves the index to another table.
  ASSERT_TRUE(cat().save_catalog_index("c_idx", "btree", "public.u", "[\"y\"]", "{}"));
  ASSERT_TRUE(cat().drop_catalog_indexes_for_table("public.t"));
  ASSERT_TRUE(cat().drop_catalog_indexes_for_table("t"));  // exact text only
  EXPECT_EQ(names(cat().load_catalog_indexes()), (std::vector<std::string>{"B_idx", "c_idx"}));
  ASSERT_TRUE(cat().drop_catalog_index("B_idx"));
  ASSERT_TRUE(cat().drop_catalog_index("B_idx"));
  auto left = cat().load_catalog_indexes();
  EXPECT_EQ(*left, (std::vector<CatalogIndexRow>{{"c_idx", "btree", "public.u", "[\"y\"]", "{}"}}));

  ASSERT_TRUE(cat().save_path_index("g::b", "[[\"x\"]]"));
  ASSERT_TRUE(cat().save_path_index("g::a", "[]"));
  ASSERT_TRUE(cat().save_path_index("g::a", "[[\"y\"]]"));
  ASSERT_TRUE(cat().drop_path_index("g::b"));
  EXPECT_EQ(*cat().load_path_indexes(), (std::vector<PathIndexRow>{{"g::a", "[[\"y\"]]"}}));
}

TEST_F(CatalogObjectsTest, FieldAnalyzerBindings) {
  ASSERT_TRUE(cat().save_table_field_analyzer("t", "body", "index", "std"));
  ASSERT_TRUE(cat().save_table_field_analyzer("t", "body", "search", "std"));
  ASSERT_TRUE(cat().save_table_field_analyzer("t", "body", "both", "x"));
  ASSERT_TRUE(cat().save_table_field_analyzer("t", "Title", "index", "std"));
  ASSERT_TRUE(cat().save_table_field_analyzer("u", "body", "index", "std"));
  auto listed = [&] {
    std::vector<std::string> out;
    auto all = cat().load_table_field_analyzers();
    for (const auto& r : *all) out.push_back(r.table_name + "." + r.field + ":" + r.phase + "=" + r.analyzer_name);
    return out;
  };
  EXPECT_EQ(listed(), (std::vector<std::string>{"t.Title:index=std", "t.body:both=x", "t.body:index=std",
                                                "t.body:search=std", "u.body:index=std"}));
  ASSERT_TRUE(cat().replace_table_field_analyzer("t", "body", "both", "y"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"t.Title:index=std", "t.body:both=y", "u.body:index=std"}));
  ASSERT_TRUE(cat().drop_table_field_analyzer_field("t", "body"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"t.Title:index=std", "u.body:index=std"}));
  ASSERT_TRUE(cat().save_analyzer("std", "{}"));
  ASSERT_TRUE(cat().drop_analyzer("std"));  // bindings naming it stay
  ASSERT_TRUE(cat().drop_table_field_analyzers("t"));
  EXPECT_EQ(listed(), (std::vector<std::string>{"u.body:index=std"}));
}

TEST_F(CatalogObjectsTest, FailedReplaceKeepsTheFieldsBindings) {
  ASSERT_TRUE(cat().save_table_field_analyzer("t", "body", "index", "std"));
  // A trigger makes the insert of the replacement fail after its delete ran.
  ASSERT_TRUE(exec(db(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON _table_field_analyzers "
                         "WHEN NEW.analyzer_name = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  EXPECT_FALSE(cat().replace_table_field_analyzer("t", "body", "both", "bad"));
  EXPECT_EQ(rows(db(), "SELECT phase || '=' || analyzer_name FROM _table_field_analyzers"),
            std::vector<std::string>{"index=std"});
  EXPECT_EQ(one(db(), "SELECT 1"), "1");
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
