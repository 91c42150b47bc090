#include <gtest/gtest.h>

#include "catalog_fixture.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::outcome;
using zoq_storage::testing::rows;

class CatalogTablesTest : public zoq_storage::testing::CatalogFixture {
 protected:
  SQLiteResult<void> save(const std::string& schema, const std::string& name, const std::string& columns = "[]") {
    return cat().save_table_row({schema, name}, "standard", "[\"body\"]", "[]", columns, "");
  }
  // Rows under one storage name in the data, index, analyzer and catalog-index tables.
  void seed_data(const std::string& storage_name, const std::string& field = "f") {
    const std::string t = "'" + storage_name + "'";
    const std::string f = "'" + field + "'";
    ASSERT_TRUE(exec(db(), "INSERT OR IGNORE INTO _documents VALUES (" + t + ", 1, '{}');"
                           "INSERT INTO _postings VALUES (" + t + ", " + f + ", 'w', 1, x'00');"
                           "INSERT INTO _doc_lengths VALUES (" + t + ", 1, " + f + ", 3);"
                           "INSERT INTO _column_stats (table_name, column_name, distinct_count, null_count, row_count) "
                           "VALUES (" + t + ", " + f + ", 1, 0, 1);"
                           "INSERT INTO _btree_indexes VALUES (" + t + ", " + f + ");"
                           "INSERT INTO _btree_index_entries VALUES (" + t + ", " + f + ", 1, '1');"
                           "INSERT INTO _table_field_analyzers VALUES (" + t + ", " + f + ", 'index', 'std');"
                           "INSERT INTO _catalog_indexes VALUES ('idx_' || " + t + " || '_' || " + f + ", 'btree', " + t +
                           ", '[\"" + field + "\"]', '{}');"
                           "CREATE TABLE \"_skip_" + storage_name + "_" + field + "\" (x);"));
  }
  std::string data_rows(const std::string& storage_name) {
    std::string out;
    for (const char* table : {"_documents", "_postings", "_doc_lengths", "_column_stats", "_btree_indexes",
                              "_btree_index_entries", "_table_field_analyzers", "_catalog_indexes"}) {
      out += count(table, "table_name = '" + storage_name + "'");
    }
    return out;
  }
};

TEST_F(CatalogTablesTest, SaveLoadAndReplace) {
  ASSERT_TRUE(cat().save_schema("b"));
  ASSERT_TRUE(save("public", "t", "[1]"));
  ASSERT_TRUE(save("b", "a"));
  ASSERT_TRUE(save("public", "t", "[2]"));
  ASSERT_TRUE(exec(db(), "UPDATE _tables SET columns = NULL WHERE relation_name = 'a'"));
  auto tables = cat().load_table_rows();
  ASSERT_TRUE(tables) << tables.error().display();
  ASSERT_EQ(tables->size(), 2u);
  EXPECT_EQ((*tables)[0].identity, (RelationIdentity{"b", "a"}));
  EXPECT_EQ((*tables)[0].columns, "");
  EXPECT_EQ((*tables)[1], (StoredTableRow{{"public", "t"}, "standard", "[\"body\"]", "[]", "[2]", ""}));
  EXPECT_EQ(count("_relations"), "2");
}

TEST_F(CatalogTablesTest, RefusedWritesChangeNothing) {
  ASSERT_TRUE(save("public", "t"));
  ASSERT_TRUE(cat().save_view({{"public", "v"}, "{}"}));
  struct Case {
    const char* what;
    SQLiteResult<void> result;
    std::string error;
  };
  Case cases[] = {
      {"table over a view", save("public", "v"), "storage backend error: relation `public.v` already exists as view"},
      {"missing schema", save("nope", "t"), "storage backend error: schema `nope` does not exist for relation `nope.t`"},
      {"schema with relations", cat().drop_schema("public"),
       "storage backend error: schema `public` still owns catalog relations"},
      {"drop of a view name", cat().drop_table("v"), "storage backend error: catalog relation `public.v` is view, not table"},
      {"malformed name", cat().drop_table("\"t"), "storage backend error: " + std::string(
                                                      RelationIdentity::from_legacy_name("\"t").error())},
      {"rename onto a view", cat().rename_table_data("t", "v"),
       "storage backend error: relation `public.v` already exists as view"},
      {"rename of a missing table", cat().rename_table_data("gone", "t2"), "storage backend error: table `gone` does not exist"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.result), c.error) << c.what;
  EXPECT_EQ(rows(db(), "SELECT schema_name || '.' || relation_name || ':' || kind FROM _relations ORDER BY 1"),
            (std::vector<std::string>{"public.t:table", "public.v:view"}));
  EXPECT_EQ(count("_tables"), "1");
  EXPECT_EQ(count("_views"), "1");
}

TEST_F(CatalogTablesTest, SchemaDropsOnceItsTablesAreGone) {
  ASSERT_TRUE(cat().save_schema("s"));
  ASSERT_TRUE(save("s", "t"));
  EXPECT_EQ(outcome(cat().drop_schema("s")), "storage backend error: schema `s` still owns catalog relations");
  ASSERT_TRUE(cat().drop_table("s.t"));
  EXPECT_TRUE(cat().drop_schema("s"));
  EXPECT_TRUE(cat().drop_schema("never"));
  EXPECT_EQ(*cat().load_schemas(), std::vector<std::string>{"public"});
}

TEST_F(CatalogTablesTest, DropTableKeepsDataUntilPurged) {
  ASSERT_TRUE(save("public", "t"));
  seed_data("public.t");
  seed_data("t");
  ASSERT_TRUE(cat().drop_table("t"));
  EXPECT_EQ(count("_relations"), "0");
  EXPECT_EQ(data_rows("public.t"), "11111111");

  ASSERT_TRUE(save("public", "t"));
  ASSERT_TRUE(cat().purge_table_data("t"));
  // Data of both storage names goes; analyzers and catalog indexes stay with the definition.
  EXPECT_EQ(data_rows("public.t"), "00000011");
  EXPECT_EQ(data_rows("t"), "00000011");
  EXPECT_EQ(count("sqlite_master", "name LIKE '\\_skip\\_%' ESCAPE '\\'"), "0");
  EXPECT_EQ(cat().load_table_rows()->size(), 1u);
}

TEST_F(CatalogTablesTest, DropTableAndDataRemovesEverything) {
  ASSERT_TRUE(save("public", "t"));
  ASSERT_TRUE(save("public", "t2"));
  seed_data("public.t");
  seed_data("public.t2");
  ASSERT_TRUE(cat().drop_table_and_data("public.t"));
  EXPECT_EQ(data_rows("public.t"), "00000000");
  EXPECT_EQ(data_rows("public.t2"), "11111111");
  EXPECT_EQ(count("sqlite_master", "name = '_skip_public.t2_f'"), "1");
  EXPECT_EQ(one(db(), "SELECT group_concat(relation_name) FROM _relations"), "t2");
}

TEST_F(CatalogTablesTest, RenameMovesDataAndName) {
  ASSERT_TRUE(save("public", "t"));
  seed_data("public.t");
  EXPECT_TRUE(cat().rename_table_data("t", "public.t"));  // same identity: nothing happens
  EXPECT_EQ(data_rows("public.t"), "11111111");

  ASSERT_TRUE(cat().rename_table_data("public.t", "public.u"));
  EXPECT_EQ(data_rows("public.t"), "00000000");
  EXPECT_EQ(data_rows("public.u"), "11111111");
  EXPECT_EQ(count("sqlite_master", "name LIKE '\\_skip\\_%' ESCAPE '\\'"), "0");
  EXPECT_EQ(one(db(), "SELECT group_concat(relation_name) FROM _relations"), "u");
  EXPECT_EQ(one(db(), "SELECT relation_name FROM _tables"), "u");
}

TEST_F(CatalogTablesTest, ColumnRenameKeepsRowsOfTheNewName) {
  seed_data("public.t", "a");
  ASSERT_TRUE(exec(db(), "INSERT INTO _column_stats (table_name, column_name, distinct_count, null_count, row_count) "
                         "VALUES ('public.t', 'b', 99, 0, 1);"
                         "CREATE TABLE \"_skip_public.t_b\" (y);"));
  ASSERT_TRUE(cat().rename_column_data_with_indexes("public.t", "a", "b", {{"idx_public.t_a", "[\"b\"]"}}));
  EXPECT_EQ(rows(db(), "SELECT column_name || ':' || distinct_count FROM _column_stats"),
            std::vector<std::string>{"b:99"});
  EXPECT_EQ(rows(db(), "SELECT field FROM _postings UNION ALL SELECT field FROM _btree_index_entries "
                       "UNION ALL SELECT field FROM _table_field_analyzers"),
            (std::vector<std::string>{"b", "b", "b"}));
  EXPECT_EQ(one(db(), "SELECT columns FROM _catalog_indexes"), "[\"b\"]");
  // The new name's full-text table already existed: the old one is dropped, not renamed over it.
  EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE '\\_skip\\_%' ESCAPE '\\'"),
            std::vector<std::string>{"_skip_public.t_b"});
  EXPECT_EQ(one(db(), "SELECT name FROM pragma_table_info('_skip_public.t_b')"), "y");
}

TEST_F(CatalogTablesTest, ColumnDropRemovesOnlyThatColumn) {
  seed_data("public.t", "a");
  seed_data("public.t", "b");
  ASSERT_TRUE(cat().drop_column_data_with_indexes("public.t", "a", {"idx_public.t_a"}));
  EXPECT_EQ(rows(db(), "SELECT field FROM _postings UNION ALL SELECT column_name FROM _column_stats "
                       "UNION ALL SELECT field FROM _table_field_analyzers UNION ALL SELECT field FROM _btree_indexes"),
            (std::vector<std::string>{"b", "b", "b", "b"}));
  EXPECT_EQ(one(db(), "SELECT group_concat(name) FROM _catalog_indexes"), "idx_public.t_b");
  EXPECT_EQ(count("_documents"), "1");
  EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE '\\_skip\\_%' ESCAPE '\\'"),
            std::vector<std::string>{"_skip_public.t_b"});
}

TEST_F(CatalogTablesTest, FailureInsideSessionTransactionPoisonsIt) {
  ASSERT_TRUE(db().begin_transaction_with("BEGIN IMMEDIATE"));
  ASSERT_TRUE(save("public", "t"));
  auto refused = save("nope", "t");
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(cat().load_schemas()),
            "sqlite transaction was aborted by an earlier storage error: " + refused.error().display());
  EXPECT_FALSE(db().finish_transaction("COMMIT"));
  EXPECT_EQ(count("_tables"), "0");
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
