#include <gtest/gtest.h>

#include "catalog_steps.h"
#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/catalog.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using connection::SQLiteErrorKind;
using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::rows;
using zoq_storage::testing::ScratchDir;

class CatalogMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = ManagedConnection::open(dir_.file("catalog.db"));
    ASSERT_TRUE(db) << db.error().display();
    db_.emplace(std::move(*db));
  }
  // Builds the catalog as it stood after `version` (the numbered scripts up to it; the
  // namespace step is not applied, as in a catalog from before it).
  void build_up_to(std::uint32_t version) {
    for (const auto& step : catalog_steps()) {
      if (step.version > version) break;
      ASSERT_TRUE(exec(*db_, step.script)) << step.version;
    }
    ASSERT_TRUE(exec(*db_, "CREATE TABLE IF NOT EXISTS _metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                           "INSERT OR REPLACE INTO _metadata VALUES ('schema_version', '" +
                               std::to_string(version) + "')"));
  }
  std::string version() { return one(*db_, "SELECT value FROM _metadata WHERE key = 'schema_version'"); }

  ScratchDir dir_;
  std::optional<ManagedConnection> db_;
};

TEST_F(CatalogMigrationTest, NewDatabaseRunsEveryStep) {
  auto catalog = Catalog::open(*db_);
  ASSERT_TRUE(catalog) << catalog.error().display();
  EXPECT_EQ(version(), "21");
  EXPECT_EQ(rows(*db_, "SELECT name FROM _schemas"), std::vector<std::string>{"public"});
  EXPECT_TRUE(rows(*db_, "SELECT * FROM _relations").empty());
  EXPECT_FALSE(catalog->fts_storage_was_reset());
  EXPECT_EQ(one(*db_, "SELECT value FROM _metadata WHERE key = 'sql_views_json'"), "{}");
  EXPECT_TRUE(catalog->migrate_relation_namespace());
  // A second open finds nothing to do.
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(version(), "21");
}

TEST(CatalogVersionText, ParsesOnlyUnsignedDecimals) {
  const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
      {"21", 21}, {"+7", 7}, {"0", 0}, {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"abc", std::nullopt},
      {" 1", std::nullopt}, {"1.0", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Catalog::parse_schema_version(text), expected) << text;
}

TEST_F(CatalogMigrationTest, StoredVersionsThatAreRefused) {
  ASSERT_TRUE(Catalog::open(*db_));
  const std::pair<std::string, std::string> cases[] = {
      {"22", "catalog schema version 22 is newer than this engine supports (21)"},
      {"abc", "invalid persisted catalog schema version `abc`"},
      {"-1", "invalid persisted catalog schema version `-1`"},
      {"", "invalid persisted catalog schema version ``"},
  };
  for (const auto& [stored, text] : cases) {
    ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '" + stored + "' WHERE key = 'schema_version'"));
    auto catalog = Catalog::open(*db_);
    ASSERT_FALSE(catalog) << stored;
    EXPECT_EQ(catalog.error().display(), text);
    EXPECT_EQ(version(), stored);  // left untouched
  }
}

TEST_F(CatalogMigrationTest, PlusSignedVersionResumesAfterIt) {
  ASSERT_TRUE(Catalog::open(*db_));
  ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '+7' WHERE key = 'schema_version'"));
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(version(), "21");
}

TEST_F(CatalogMigrationTest, LegacyMetadataTableIsRenamed) {
  ASSERT_TRUE(exec(*db_, "CREATE TABLE _meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "INSERT INTO _meta VALUES ('schema_version', '22')"));
  auto catalog = Catalog::open(*db_);
  ASSERT_FALSE(catalog);  // the stored version moved with the table and is read from it
  EXPECT_EQ(catalog.error().kind, SQLiteErrorKind::UnsupportedSchemaVersion);
  EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM sqlite_master WHERE name = '_meta'"), "0");

  ScratchDir other;
  auto both = ManagedConnection::open(other.file("both.db"));
  ASSERT_TRUE(both);
  ASSERT_TRUE(exec(*both, "CREATE TABLE _meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                          "CREATE TABLE _metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
  ASSERT_TRUE(Catalog::open(*both));
  EXPECT_EQ(one(*both, "SELECT COUNT(*) FROM sqlite_master WHERE name = '_meta'"), "1");
}

TEST_F(CatalogMigrationTest, ColumnStepsAreSkippedWhenTheColumnExists) {
  build_up_to(16);  // _tables already has constraints
  ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '15' WHERE key = 'schema_version'"));
  ASSERT_TRUE(Catalog::open(*db_)) << "step 16 must not add constraints a second time";
  EXPECT_EQ(version(), "21");
  ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '17' WHERE key = 'schema_version'"));
  ASSERT_TRUE(Catalog::open(*db_)) << "step 18 must not add called a second time";
  ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '16' WHERE key = 'schema_version'"));
  ASSERT_TRUE(Catalog::open(*db_)) << "step 17 must see the new layout is in place";
  EXPECT_EQ(version(), "21");
}

TEST_F(CatalogMigrationTest, FailedStepKeepsEarlierStepsAndResumesNextTime) {
  build_up_to(18);
  ASSERT_TRUE(exec(*db_, "CREATE VIEW _hnsw_nodes AS SELECT 1 AS x"));
  auto catalog = Catalog::open(*db_);
  ASSERT_FALSE(catalog);
  EXPECT_EQ(catalog.error().kind, SQLiteErrorKind::Migration);
  EXPECT_EQ(catalog.error().version, 19u);
  EXPECT_EQ(catalog.error().display(), "catalog migration 19 failed: views may not be indexed");
  EXPECT_EQ(version(), "18");
  EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM sqlite_master WHERE name = '_hnsw_indexes'"), "0");  // rolled back

  ASSERT_TRUE(exec(*db_, "DROP VIEW _hnsw_nodes"));
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(version(), "21");
}

TEST_F(CatalogMigrationTest, OldFullTextShapesAreReset) {
  struct Case {
    const char* name;
    const char* damage;
    bool reset;
  };
  const Case cases[] = {
      {"positions TEXT", "DROP TABLE _postings; CREATE TABLE _postings (table_name TEXT, field TEXT, term TEXT, doc_id INTEGER, positions TEXT)", true},
      {"no length column", "DROP TABLE _doc_lengths; CREATE TABLE _doc_lengths (table_name TEXT, doc_id INTEGER, field TEXT)", true},
      {"no postings", "DROP TABLE _postings", true},
      {"lower-case blob", "DROP TABLE _postings; CREATE TABLE _postings (table_name TEXT, field TEXT, term TEXT, doc_id INTEGER, positions blob); DROP TABLE _field_stats", false},
      {"blob with more text", "DROP TABLE _postings; CREATE TABLE _postings (table_name TEXT, field TEXT, term TEXT, doc_id INTEGER, positions BLOBS)", true},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(Catalog::open(*db_));
    ASSERT_TRUE(exec(*db_, "INSERT OR REPLACE INTO _doc_lengths (table_name, doc_id, field) SELECT 'public.t', 1, 'body' "
                           "WHERE (SELECT COUNT(*) FROM pragma_table_info('_doc_lengths') WHERE name = 'length') = 0"));
    ASSERT_TRUE(exec(*db_, c.damage)) << c.name;
    auto catalog = Catalog::open(*db_);
    ASSERT_TRUE(catalog) << c.name << ": " << catalog.error().display();
    EXPECT_EQ(catalog->fts_storage_was_reset(), c.reset) << c.name;
    EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('_postings', '_doc_lengths', '_field_stats', '_postings_doc_idx')"),
              c.reset ? "4" : "3")
        << c.name;  // the kept lower-case table has no index of its own
    if (!c.reset) {
      ASSERT_TRUE(exec(*db_, "DROP TABLE _postings; DROP TABLE _doc_lengths; DROP TABLE _field_stats"));
    }
  }
}

TEST_F(CatalogMigrationTest, ColumnStatsGainTheirJsonColumns) {
  ASSERT_TRUE(Catalog::open(*db_));
  ASSERT_TRUE(exec(*db_, "DROP TABLE _column_stats; CREATE TABLE _column_stats (table_name TEXT NOT NULL, "
                         "column_name TEXT NOT NULL, distinct_count INTEGER NOT NULL, null_count INTEGER NOT NULL, "
                         "min_value TEXT, max_value TEXT, row_count INTEGER NOT NULL, PRIMARY KEY (table_name, column_name));"
                         "INSERT INTO _column_stats VALUES ('public.t', 'a', 1, 0, NULL, NULL, 3)"));
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(rows(*db_, "SELECT name FROM pragma_table_info('_column_stats') WHERE cid >= 7 ORDER BY cid"),
            (std::vector<std::string>{"histogram", "mcv_values", "mcv_frequencies"}));
  EXPECT_EQ(one(*db_, "SELECT histogram || mcv_values || mcv_frequencies FROM _column_stats"), "[][][]");
}

TEST_F(CatalogMigrationTest, TableColumnsReadsQuotedNames) {
  ASSERT_TRUE(exec(*db_, "CREATE TABLE \"odd\"\"name\" (a INTEGER, b)"));
  auto cols = db_->with([](Connection& c) { return Catalog::table_columns(c, "odd\"name"); });
  ASSERT_TRUE(cols && cols->has_value());
  EXPECT_EQ(**cols, (ColumnMap{{"a", "INTEGER"}, {"b", ""}}));
  auto none = db_->with([](Connection& c) { return Catalog::table_columns(c, "missing"); });
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// ---- version 17 ----

class NamespaceMigrationTest : public CatalogMigrationTest {
 protected:
  void SetUp() override {
    CatalogMigrationTest::SetUp();
    build_up_to(16);
  }
  void add_table(const std::string& legacy) {
    ASSERT_TRUE(exec(*db_, "INSERT INTO _tables (name, analyzer, fts_fields, vector_fields, columns, constraints) "
                           "VALUES ('" + legacy + "', 'standard', '[\"body\"]', '[]', NULL, '')"));
  }
};

TEST_F(NamespaceMigrationTest, LegacyTablesMoveUnderQualifiedNames) {
  add_table("orders");
  add_table("Orders");
  add_table("sales.orders");
  ASSERT_TRUE(exec(*db_, "INSERT INTO _sequences VALUES ('order_ids', 1, 1, 41);"
                         "INSERT INTO _foreign_tables VALUES ('remote', 'srv', '[]', '{}');"
                         "INSERT INTO _documents VALUES ('orders', 1, '{}'), ('Orders', 1, '{}'), ('sales.orders', 1, '{}');"
                         "INSERT INTO _btree_indexes VALUES ('orders', 'total');"
                         "CREATE TABLE \"_skip_orders_body\" (term TEXT);"
                         "CREATE TABLE \"_skip_sales.orders_body\" (term TEXT)"));
  auto catalog = Catalog::open(*db_);
  ASSERT_TRUE(catalog) << catalog.error().display();
  EXPECT_EQ(version(), "21");
  EXPECT_EQ(rows(*db_, "SELECT schema_name, relation_name, kind FROM _relations ORDER BY 1, 2"),
            (std::vector<std::string>{"public|Orders|table", "public|order_ids|sequence", "public|orders|table",
                                      "public|remote|foreign_table", "sales|orders|table"}));
  EXPECT_EQ(rows(*db_, "SELECT name FROM _schemas ORDER BY name"), (std::vector<std::string>{"public", "sales"}));
  EXPECT_EQ(rows(*db_, "SELECT table_name FROM _documents ORDER BY 1"),
            (std::vector<std::string>{"public.\"Orders\"", "public.orders", "sales.orders"}));
  EXPECT_EQ(one(*db_, "SELECT table_name FROM _btree_indexes"), "public.orders");
  EXPECT_EQ(one(*db_, "SELECT columns IS NULL, constraints, kind FROM _tables WHERE relation_name = 'orders' AND schema_name = 'public'"),
            "1||table");
  EXPECT_EQ(one(*db_, "SELECT start, increment, current, called FROM _sequences"), "1|1|41|1");
  EXPECT_EQ(rows(*db_, "SELECT name FROM sqlite_master WHERE name LIKE '\\_skip\\_%' ESCAPE '\\'"),
            std::vector<std::string>{"_skip_sales.orders_body"});
  EXPECT_EQ(one(*db_, "SELECT value FROM _metadata WHERE key = 'sql_sequences_json'"), "{}");
  EXPECT_TRUE(catalog->migrate_relation_namespace());
}

TEST_F(NamespaceMigrationTest, RefusalsLeaveTheCatalogAtVersion16) {
  struct Case {
    const char* name;
    std::string setup;
    std::string error;
  };
  const Case cases[] = {
      {"collision",
       "INSERT INTO _tables VALUES ('orders', 'a', '[]', '[]', NULL, ''), ('public.orders', 'a', '[]', '[]', NULL, '')",
       "storage backend error: relation namespace migration collision for `public.orders`: table `orders` and table `public.orders`"},
      {"table and sequence",
       "INSERT INTO _tables VALUES ('orders', 'a', '[]', '[]', NULL, ''); INSERT INTO _sequences VALUES ('orders', 1, 1, 1)",
       "storage backend error: relation namespace migration collision for `public.orders`: table `orders` and sequence `orders`"},
      {"overwrite",
       "INSERT INTO _tables VALUES ('orders', 'a', '[]', '[]', NULL, ''); INSERT INTO _documents VALUES ('public.orders', 1, '{}')",
       "storage backend error: relation namespace migration for `public.orders` would overwrite existing rows in `_documents`"},
      {"bad name", "INSERT INTO _tables VALUES ('a..b', 'a', '[]', '[]', NULL, '')",
       "storage backend error: invalid persisted relation name `a..b`"},
      {"half-new layout", "CREATE TABLE _relations (x)", "sqlite error: table _relations already exists"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    auto db = ManagedConnection::open(dir.file("ns.db"));
    ASSERT_TRUE(db);
    db_.emplace(std::move(*db));
    build_up_to(16);
    ASSERT_TRUE(exec(*db_, c.setup)) << c.name;
    auto catalog = Catalog::open(*db_);
    ASSERT_FALSE(catalog) << c.name;
    EXPECT_EQ(catalog.error().display(), c.error) << c.name;
    EXPECT_EQ(version(), "16") << c.name;
    EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM pragma_table_info('_tables') WHERE name = 'name'"), "1") << c.name;
  }
}

// ---- version 21 ----

TEST_F(CatalogMigrationTest, BTreeIntegrityStepQueuesRepairsAndDropsDanglingEntries) {
  build_up_to(20);
  ASSERT_TRUE(exec(*db_, "INSERT INTO _documents VALUES ('public.t', 1, '{}'), ('public.t', 2, '{}');"
                         "INSERT INTO _btree_indexes VALUES ('public.t', 'a'), ('public.t', 'b');"
                         "INSERT INTO _btree_index_entries VALUES ('public.t', 'a', 1, '1'), ('public.t', 'a', 2, '2'),"
                         " ('public.t', 'b', 1, '1'), ('public.t', 'b', 9, '9');"
                         "PRAGMA foreign_keys = OFF; INSERT INTO _btree_index_entries VALUES ('public.u', 'c', 1, '1');"
                         "PRAGMA foreign_keys = ON;"));
  // The catalog of version 20 is already in the new relation layout.
  ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '16' WHERE key = 'schema_version'"));
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(rows(*db_, "SELECT table_name, field FROM _btree_index_repairs ORDER BY 1, 2"),
            (std::vector<std::string>{"public.t|b", "public.u|c"}));
  EXPECT_EQ(rows(*db_, "SELECT field, doc_id FROM _btree_index_entries ORDER BY 1, 2"),
            (std::vector<std::string>{"a|1", "a|2", "b|1"}));
}

TEST_F(CatalogMigrationTest, BTreeEntriesFollowTheirDocuments) {
  ASSERT_TRUE(Catalog::open(*db_));
  ASSERT_TRUE(exec(*db_, "INSERT INTO _documents VALUES ('public.t', 1, '{}');"
                         "INSERT INTO _btree_indexes VALUES ('public.t', 'a');"
                         "INSERT INTO _btree_index_entries VALUES ('public.t', 'a', 1, '1')"));
  auto orphan = exec(*db_, "INSERT INTO _btree_index_entries VALUES ('public.t', 'a', 2, '2')");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().display(), "sqlite error: persistent B-tree entry has no backing document");
  ASSERT_TRUE(exec(*db_, "UPDATE _documents SET doc_id = 5 WHERE doc_id = 1"));
  EXPECT_EQ(one(*db_, "SELECT doc_id FROM _btree_index_entries"), "5");
  ASSERT_TRUE(exec(*db_, "DELETE FROM _documents"));
  EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM _btree_index_entries"), "0");
}

// ---- version 20 ----

TEST_F(CatalogMigrationTest, HnswAliasStepLeavesOtherIndexesAlone) {
  build_up_to(19);
  ASSERT_TRUE(exec(*db_, "INSERT INTO _catalog_indexes VALUES ('e', 'HNSW', 'public.t', '[]', '{}'),"
                         " ('b', 'btree', 'public.t', 'not json', '{}')"));
  ASSERT_TRUE(exec(*db_, "UPDATE _metadata SET value = '16' WHERE key = 'schema_version'"));
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(rows(*db_, "SELECT name, index_type FROM _catalog_indexes ORDER BY name"),
            (std::vector<std::string>{"b|btree", "e|HNSW"}));
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
