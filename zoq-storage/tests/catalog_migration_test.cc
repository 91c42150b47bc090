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

TEST_F(NamespaceMigrationTest, LegacyViewAndSequenceStoresMoveIntoTheCatalog) {
  ASSERT_TRUE(exec(*db_, R"sql(
      INSERT INTO _sequences VALUES ('order_ids', 1, 1, 41);
      INSERT OR REPLACE INTO _metadata VALUES ('sql_views_json',
        '{ "recent": {"b": 1, "a": [{"z": null, "y": "\u00e9"}], "a": 2.5},
           "sales.top": "SELECT 1",
           "Wide": [1, -2, 18446744073709551615, true] }');
      INSERT OR REPLACE INTO _metadata VALUES ('sql_sequences_json',
        '{"ticket_ids": {"current": 9, "note": "kept elsewhere", "start": 5, "increment": -1},
          "batch_ids": [100, 10, -9223372036854775808]}');
  )sql"));
  auto catalog = Catalog::open(*db_);
  ASSERT_TRUE(catalog) << catalog.error().display();
  EXPECT_EQ(rows(*db_, "SELECT schema_name, relation_name, kind FROM _relations ORDER BY 1, 2"),
            (std::vector<std::string>{"public|Wide|view", "public|batch_ids|sequence", "public|order_ids|sequence",
                                      "public|recent|view", "public|ticket_ids|sequence", "sales|top|view"}));
  EXPECT_EQ(rows(*db_, "SELECT name FROM _schemas ORDER BY name"), (std::vector<std::string>{"public", "sales"}));
  // Members in key order, a repeated key keeping its later value, text and numbers as read.
  EXPECT_EQ(rows(*db_, "SELECT schema_name, relation_name, definition_json FROM _views ORDER BY 1, 2"),
            (std::vector<std::string>{"public|Wide|[1,-2,18446744073709551615,true]",
                                      "public|recent|{\"a\":2.5,\"b\":1}", "sales|top|\"SELECT 1\""}));
  // The catalog's own sequences come first, then those of the store in key order.
  EXPECT_EQ(rows(*db_, "SELECT relation_name, start, increment, current FROM _sequences ORDER BY rowid"),
            (std::vector<std::string>{"order_ids|1|1|41", "batch_ids|100|10|-9223372036854775808",
                                      "ticket_ids|5|-1|9"}));
  EXPECT_EQ(rows(*db_, "SELECT value FROM _metadata WHERE key IN ('sql_views_json', 'sql_sequences_json')"),
            (std::vector<std::string>{"{}", "{}"}));
  EXPECT_TRUE(catalog->migrate_relation_namespace());
}

TEST_F(NamespaceMigrationTest, NestedViewDefinitionsAreWrittenInKeyOrder) {
  ASSERT_TRUE(exec(*db_, R"sql(
      INSERT OR REPLACE INTO _metadata VALUES ('sql_views_json',
        '{"v": {"b": {"d": [], "c": {}}, "a": [{"z": null, "y": "\u00e9\n"}], "b": {"y": 1, "x": 2}}}');
  )sql"));
  ASSERT_TRUE(Catalog::open(*db_));
  EXPECT_EQ(one(*db_, "SELECT definition_json FROM _views"),
            "{\"a\":[{\"y\":\"\u00e9\\n\",\"z\":null}],\"b\":{\"x\":2,\"y\":1}}");
}

TEST_F(NamespaceMigrationTest, UnreadableLegacyStoresAreRefusedAndKept) {
  struct Case {
    const char* name;
    std::string views, sequences;
    std::string error;
  };
  const Case cases[] = {
      {"view beside a table", R"({"orders": "SELECT 1"})", "{}",
       "storage backend error: relation namespace migration collision for `public.orders`: table `orders` and view "
       "`legacy metadata `orders``"},
      {"sequence in both places", "{}", R"({"order_ids": [1, 1, 1]})",
       "storage backend error: relation namespace migration collision for `public.order_ids`: sequence `order_ids` "
       "and sequence `legacy metadata `order_ids``"},
      {"view and stored sequence", R"({"public.s": 1})", R"({"s": [1, 1, 1]})",
       "storage backend error: relation namespace migration collision for `public.s`: view `legacy metadata "
       "`public.s`` and sequence `legacy metadata `s``"},
      {"view name", R"({"a..b": 1})", "{}", "storage backend error: invalid persisted relation name `a..b`"},
      {"sequence name", "{}", R"({"": [1, 1, 1]})", "storage backend error: persisted relation name is empty"},
      {"views not an object", "[]", "{}",
       "payload serialization failed: invalid type: sequence, expected a map at line 1 column 0"},
      {"views not JSON", "{views}", "{}", "payload serialization failed: key must be a string at line 1 column 2"},
      {"missing field", "{}", R"({"s": {"start": 1, "increment": 1}})",
       "payload serialization failed: missing field `current` at line 1 column 34"},
      {"duplicate field", "{}", R"({"s": {"start": 1, "start": 2, "increment": 1, "current": 1}})",
       "payload serialization failed: duplicate field `start` at line 1 column 26"},
      {"short array", "{}", R"({"s": [1, 1]})",
       "payload serialization failed: invalid length 2, expected struct LegacySequenceState with 3 elements at line 1 "
       "column 12"},
      {"out of range", "{}", R"({"s": [1, 1, 9223372036854775808]})",
       "payload serialization failed: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 32"},
      {"fraction", "{}", R"({"s": [1, 1.5, 1]})",
       "payload serialization failed: invalid type: floating point `1.5`, expected i64 at line 1 column 13"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    auto db = ManagedConnection::open(dir.file("ns.db"));
    ASSERT_TRUE(db);
    db_.emplace(std::move(*db));
    build_up_to(16);
    add_table("orders");
    ASSERT_TRUE(exec(*db_, "INSERT INTO _sequences VALUES ('order_ids', 1, 1, 1)"));
    auto store = db_->with([&](Connection& conn) -> SQLiteResult<void> {
      for (const auto& [key, value] : {std::pair{"sql_views_json", c.views}, {"sql_sequences_json", c.sequences}}) {
        auto st = conn.execute("INSERT OR REPLACE INTO _metadata(key, value) VALUES (?1, ?2)", key, value);
        if (!st) return std::unexpected(std::move(st.error()));
      }
      return {};
    });
    ASSERT_TRUE(store) << c.name;
    auto catalog = Catalog::open(*db_);
    ASSERT_FALSE(catalog) << c.name;
    EXPECT_EQ(catalog.error().display(), c.error) << c.name;
    EXPECT_EQ(version(), "16") << c.name;
    EXPECT_EQ(one(*db_, "SELECT value FROM _metadata WHERE key = 'sql_views_json'"), c.views) << c.name;
    EXPECT_EQ(one(*db_, "SELECT value FROM _metadata WHERE key = 'sql_sequences_json'"), c.sequences) << c.name;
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

class HnswAliasMigrationTest : public CatalogMigrationTest {
 protected:
  // A catalog of version 19 already in the relation layout, with IVF indexes on public.t's
  // fields a, b and c and an HNSW index on its field c.
  void SetUp() override {
    CatalogMigrationTest::SetUp();
    prepare();
  }
  void prepare() {
    build_up_to(19);
    ASSERT_TRUE(exec(*db_, "INSERT INTO _ivf_indexes VALUES ('public.t', 'a', 3, 4, 1, 10, 'ready', 0, 0, 0),"
                           " ('public.t', 'b', 3, 4, 1, 10, 'ready', 0, 0, 0), ('public.t', 'c', 3, 4, 1, 10, 'ready', 0, 0, 0);"
                           "INSERT INTO _hnsw_indexes VALUES ('public.t', 'c', 3, 16, 200, 50, 100, '1', NULL, 0, 0, 0, 0, 0, 1);"
                           "UPDATE _metadata SET value = '16' WHERE key = 'schema_version'"));
  }
};

TEST_F(HnswAliasMigrationTest, RecordsServedOnlyByIvfIndexesAreRelabelled) {
  struct Case {
    const char* name;
    const char* type;
    const char* table;
    const char* columns;
    const char* after;
  };
  const Case cases[] = {
      {"upper", "HNSW", "public.t", R"(["a"])", "ivf"},
      {"two ivf columns", "hnsw", "public.t", R"(["a", "b"])", "ivf"},
      {"spaced and escaped", "Hnsw", "public.t", " [ \"\\u0062\" ] ", "ivf"},
      {"ivf and hnsw", "hnsw", "public.t", R"(["c"])", "hnsw"},
      {"one column without ivf", "hnsw", "public.t", R"(["a", "x"])", "hnsw"},
      {"partly hnsw", "hnsw", "public.t", R"(["a", "c"])", "hnsw"},
      {"other table", "hnsw", "public.u", R"(["a"])", "hnsw"},
      {"no columns", "HNSW", "public.t", "[]", "HNSW"},
      {"other type", "btree", "public.t", R"(["a"])", "btree"},
  };
  for (const auto& c : cases) {
    auto st = db_->with([&](Connection& conn) {
      return conn.execute("INSERT INTO _catalog_indexes VALUES (?1, ?2, ?3, ?4, '{\"m\":16}')", c.name, c.type,
                          c.table, c.columns);
    });
    ASSERT_TRUE(st) << c.name;
  }
  auto catalog = Catalog::open(*db_);
  ASSERT_TRUE(catalog) << catalog.error().display();
  for (const auto& c : cases) {
    EXPECT_EQ(one(*db_, std::string("SELECT index_type || '|' || columns || '|' || parameters FROM _catalog_indexes "
                                    "WHERE name = '") + c.name + "'"),
              std::string(c.after) + "|" + c.columns + "|{\"m\":16}")
        << c.name;
  }
  EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM _ivf_indexes"), "3");
  EXPECT_EQ(one(*db_, "SELECT COUNT(*) FROM _hnsw_indexes"), "1");
}

TEST_F(HnswAliasMigrationTest, UnreadableColumnListFailsTheWholeStep) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "payload serialization failed: expected ident at line 1 column 2"},
      {R"({"a": 1})", "payload serialization failed: invalid type: map, expected a sequence at line 1 column 0"},
      {R"(["a", 1])", "payload serialization failed: invalid type: integer `1`, expected a string at line 1 column 7"},
      {R"(["a"] x)", "payload serialization failed: trailing characters at line 1 column 7"},
  };
  for (const auto& [columns, error] : cases) {
    ScratchDir dir;
    auto db = ManagedConnection::open(dir.file("alias.db"));
    ASSERT_TRUE(db);
    db_.emplace(std::move(*db));
    prepare();
    auto st = db_->with([&](Connection& conn) {
      return conn.execute("INSERT INTO _catalog_indexes VALUES ('alias', 'hnsw', 'public.t', '[\"a\"]', '{}'),"
                          " ('broken', 'hnsw', 'public.t', ?1, '{}')",
                          columns);
    });
    ASSERT_TRUE(st) << columns;
    auto catalog = Catalog::open(*db_);
    ASSERT_FALSE(catalog) << columns;
    EXPECT_EQ(catalog.error().display(), error) << columns;
    EXPECT_EQ(version(), "19") << columns;
    EXPECT_EQ(rows(*db_, "SELECT index_type FROM _catalog_indexes ORDER BY name"),
              (std::vector<std::string>{"hnsw", "hnsw"}))
        << columns;
  }
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
