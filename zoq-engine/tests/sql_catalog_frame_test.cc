// The catalog frame: which names in FROM are catalog relations, the stable OIDs, what hides a
// catalog relation, and the application's schema-evolution checks on information_schema.
#include "sql_catalog_test_support.h"
#include "zoq-engine/sql/catalog/system_catalog.h"

namespace zoq_engine {
namespace {

using testing::CatalogFixture;
using zoq_sql::params::SQLParam;
namespace catalog = sql::catalog;

SQLParam text(std::string s) { return SQLParam::scalar(Value::str(std::move(s))); }

TEST(CatalogNames, RecognisedNames) {
  struct NameCase {
    std::string_view name;
    bool catalog;
  };
  for (const auto& c : std::vector<NameCase>{
           {"pg_class", true},
           {"PG_CATALOG.PG_CLASS", true},
           {"Pg_Class", true},
           {"pg_catalog.pg_description", true},
           {"INFORMATION_SCHEMA.TABLES", true},
           {"information_schema.key_column_usage", true},
           {"tables", false},
           {"pg_catalog.tables", false},
           {"information_schema.pg_class", false},
           {"public.pg_class", false},
           {"pg_catalog.", false},
           {"information_schema.", false},
           {"", false},
           {" pg_class", false},
           {"pg_classes", false},
       }) {
    EXPECT_EQ(catalog::is_catalog_relation(c.name), c.catalog) << c.name;
  }
}

TEST(CatalogOids, FixedAndHashed) {
  EXPECT_EQ(catalog::namespace_oid("public"), 2200);
  EXPECT_EQ(catalog::namespace_oid("pg_catalog"), 11);
  EXPECT_EQ(catalog::namespace_oid("information_schema"), 13377);
  // The fixed names compare case-sensitively.
  EXPECT_EQ(catalog::namespace_oid("Public"), 1530251783);
  EXPECT_EQ(catalog::namespace_oid("Public"), catalog::catalog_oid("namespace", "Public"));
  // FNV-1a 64 of "r:public.notes", modulo 2e9, plus 10,000.
  EXPECT_EQ(catalog::relation_oid("r", "public", "notes"), 20612183);
  EXPECT_EQ(catalog::catalog_oid("rowtype", "public.notes"), 1292056917);
}

class SqlCatalogFrame : public CatalogFixture {};

TEST_F(SqlCatalogFrame, SchemaEvolutionChecksOnEmptyAndCreatedTables) {
  const std::string table_check = "SELECT table_name FROM information_schema.tables WHERE table_name = $1";
  const std::string column_check =
      "SELECT column_name FROM information_schema.columns WHERE table_name = $1 AND column_name = $2";
  EXPECT_EQ(run(table_check, {text("conversations")}), "table_name");
  EXPECT_EQ(run(column_check, {text("conversations"), text("title")}), "column_name");

  exec("CREATE TABLE IF NOT EXISTS conversations (id INTEGER PRIMARY KEY, title TEXT NOT NULL)");
  EXPECT_EQ(run(table_check, {text("conversations")}), "table_name|conversations");
  EXPECT_EQ(run(table_check, {text("messages")}), "table_name");
  EXPECT_EQ(run(column_check, {text("conversations"), text("title")}), "column_name|title");
  EXPECT_EQ(run(column_check, {text("conversations"), text("archived")}), "column_name");

  // The statement cache must not keep an earlier answer.
  exec("CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT)");
  EXPECT_EQ(run(table_check, {text("messages")}), "table_name|messages");
}

TEST_F(SqlCatalogFrame, SeesTheOpenTransactionAndForgetsItsRollback) {
  const std::string table_check = "SELECT table_name FROM information_schema.tables WHERE table_name = $1";
  exec("BEGIN");
  exec("CREATE TABLE staged (id INTEGER PRIMARY KEY)");
  EXPECT_EQ(run(table_check, {text("staged")}), "table_name|staged");
  EXPECT_EQ(run("SELECT attname FROM pg_attribute"), "attname|id");
  exec("ROLLBACK");
  EXPECT_EQ(run(table_check, {text("staged")}), "table_name");
  EXPECT_EQ(run("SELECT attname FROM pg_attribute"), "attname");
}

// A lookup by name that finds nothing still answers with the relation's columns.
TEST_F(SqlCatalogFrame, NameLookupWithoutMatchKeepsTheColumns) {
  exec("CREATE TABLE pages (id INTEGER PRIMARY KEY, title TEXT)");
  const std::string all_columns = run("SELECT * FROM information_schema.columns WHERE false");
  ASSERT_NE(all_columns, "");
  EXPECT_EQ(run("SELECT * FROM information_schema.columns WHERE table_name = $1", {text("missing")}), all_columns);
  EXPECT_EQ(run("SELECT * FROM information_schema.columns WHERE table_name = 'pages' AND column_name = 'body'"),
            all_columns);
}

// The application's whole evolution road through SQL: look, add the column, index it, rename
// and drop, with the catalogs following each step.
TEST_F(SqlCatalogFrame, FollowsAlterIndexRenameAndDrop) {
  const std::string column_check =
      "SELECT column_name FROM information_schema.columns WHERE table_name = $1 AND column_name = $2";
  exec("CREATE TABLE IF NOT EXISTS pages (id INTEGER PRIMARY KEY, title TEXT)");
  EXPECT_EQ(run(column_check, {text("pages"), text("body")}), "column_name");
  exec("ALTER TABLE pages ADD COLUMN body TEXT DEFAULT ''");
  EXPECT_EQ(run(column_check, {text("pages"), text("body")}), "column_name|body");
  exec("CREATE INDEX pages_title_idx ON pages (title)");
  check({
      {"SELECT indexname, indexdef FROM pg_indexes",
       "indexname,indexdef|pages_title_idx,CREATE INDEX pages_title_idx ON pages USING btree (title)"},
      {"SELECT relname, relhasindex FROM pg_class WHERE relkind = 'r'", "relname,relhasindex|pages,t"},
      {"SELECT indkey FROM pg_index", "indkey|[2]"},
      {"SELECT adnum, adsrc FROM pg_attrdef", "adnum,adsrc|3,Literal(Str(\"\"))"},
  });
  exec("ALTER TABLE pages RENAME TO wiki_pages");
  check({
      {"SELECT table_name FROM information_schema.tables", "table_name|wiki_pages"},
      {"SELECT DISTINCT table_name FROM information_schema.columns", "table_name|wiki_pages"},
      {"SELECT tablename FROM pg_indexes", "tablename|wiki_pages"},
  });
  exec("DROP TABLE wiki_pages");
  check({
      {"SELECT table_name FROM information_schema.tables", "table_name"},
      {"SELECT * FROM pg_class", ""},
      {"SELECT * FROM pg_index", ""},
  });
}

TEST_F(SqlCatalogFrame, EmptyDatabase) {
  check({
      {"SELECT * FROM information_schema.tables", ""},
      {"SELECT * FROM information_schema.columns", ""},
      {"SELECT * FROM information_schema.sequences", ""},
      {"SELECT * FROM pg_class", ""},
      {"SELECT * FROM pg_catalog.pg_matviews", ""},
      {"SELECT count(*) AS n FROM pg_description", "n|0"},
      {"SELECT nspname, oid FROM pg_namespace ORDER BY nspname",
       "nspname,oid|information_schema,13377|pg_catalog,11|public,2200"},
      {"SELECT schema_name, schema_owner, default_character_set_name FROM information_schema.schemata "
       "ORDER BY schema_name",
       "schema_name,schema_owner,default_character_set_name|information_schema,zoq,UTF8|pg_catalog,zoq,UTF8|"
       "public,zoq,UTF8"},
  });
}

TEST_F(SqlCatalogFrame, CaseFoldedNamesAliasesAndJoins) {
  exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)");
  check({
      {"SELECT relname FROM PG_CATALOG.PG_CLASS", "relname|notes"},
      {"SELECT relname FROM Pg_Class", "relname|notes"},
      {"SELECT t.table_type FROM INFORMATION_SCHEMA.TABLES AS t WHERE t.table_name = 'notes'",
       "table_type|BASE TABLE"},
      {"SELECT c.relname, n.nspname FROM pg_class c JOIN pg_namespace n ON c.relnamespace = n.oid",
       "relname,nspname|notes,public"},
      {"SELECT c.relname, a.attname FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid ORDER BY a.attnum",
       "relname,attname|notes,id|notes,body"},
      {"SELECT EXISTS (SELECT 1 FROM information_schema.tables WHERE table_name = 'notes') AS found",
       "found|t"},
      {"SELECT relname FROM pg_class WHERE oid IN (SELECT attrelid FROM pg_attribute WHERE attname = 'body')",
       "relname|notes"},
      {"SELECT table_name, count(*) AS n FROM information_schema.columns GROUP BY table_name", "table_name,n|notes,2"},
      {"SELECT (SELECT count(*) FROM pg_type) > 0 AS any_types", "any_types|t"},
  });
}

TEST_F(SqlCatalogFrame, ExplainedAndPreparedCatalogQueries) {
  exec("CREATE TABLE notes (id INTEGER PRIMARY KEY)");
  for (const auto* sql : {"EXPLAIN SELECT relname FROM pg_class", "EXPLAIN ANALYZE SELECT relname FROM pg_class"}) {
    const auto out = run(sql);
    EXPECT_FALSE(out.starts_with("error")) << sql << ": " << out;
  }
  exec("PREPARE has_table (text) AS SELECT table_name FROM information_schema.tables WHERE table_name = $1");
  EXPECT_EQ(run("EXECUTE has_table('notes')"), "table_name|notes");
  exec("CREATE TABLE later (id INTEGER)");
  EXPECT_EQ(run("EXECUTE has_table('later')"), "table_name|later");
}

TEST_F(SqlCatalogFrame, CtesHideCatalogNamesAndQualifiedUserTablesStayReachable) {
  exec("CREATE TABLE pg_class (x INTEGER)");
  add_row("pg_class", 1, {{"x", Value::integer(7)}});
  check({
      {"WITH pg_class AS (SELECT 1 AS y) SELECT y FROM pg_class", "y|1"},
      {"SELECT x FROM public.pg_class", "x|7"},
      // Unqualified, the catalog relation hides the user table.
      {"SELECT relname, relkind FROM pg_class", "relname,relkind|pg_class,r"},
  });
}

TEST_F(SqlCatalogFrame, TablesViewsAndForeignTablesInByteOrder) {
  exec("CREATE SCHEMA app");
  exec("CREATE TABLE public.b (x INTEGER)");
  exec("CREATE TABLE app.a (x INTEGER)");
  exec("CREATE TABLE \"Zeta\" (x INTEGER)");
  exec("CREATE TABLE alpha (x INTEGER)");
  exec("CREATE TABLE ab (x INTEGER)");
  exec("CREATE TABLE a (x INTEGER)");
  check({
      {"SELECT table_schema, table_name, table_type, is_insertable_into FROM information_schema.tables",
       "table_schema,table_name,table_type,is_insertable_into|app,a,BASE TABLE,YES|public,Zeta,BASE TABLE,YES|"
       "public,a,BASE TABLE,YES|public,ab,BASE TABLE,YES|public,alpha,BASE TABLE,YES|public,b,BASE TABLE,YES"},
      {"SELECT schemaname, tablename FROM pg_tables",
       "schemaname,tablename|app,a|public,Zeta|public,a|public,ab|public,alpha|public,b"},
      {"SELECT nspname FROM pg_namespace ORDER BY nspname", "nspname|app|information_schema|pg_catalog|public"},
  });
}

TEST_F(SqlCatalogFrame, Sequences) {
  ASSERT_TRUE(engine->create_sequence("counter", 100, 5, false));
  check({
      {"SELECT sequence_schema, sequence_name, data_type, numeric_precision, numeric_precision_radix, "
       "numeric_scale, start_value, increment, cycle_option FROM information_schema.sequences",
       "sequence_schema,sequence_name,data_type,numeric_precision,numeric_precision_radix,numeric_scale,"
       "start_value,increment,cycle_option|public,counter,bigint,64,2,0,NULL,NULL,NO"},
      {"SELECT sequencename, start_value, cache_size, cycle FROM pg_sequences",
       "sequencename,start_value,cache_size,cycle|counter,NULL,1,f"},
      {"SELECT relname, relkind, relnatts FROM pg_class", "relname,relkind,relnatts|counter,S,0"},
      // Sequences are no tables.
      {"SELECT table_name FROM information_schema.tables", "table_name"},
  });
}

TEST_F(SqlCatalogFrame, ForeignTablesAreListedWithTextColumns) {
  ASSERT_TRUE(engine->register_foreign_server("mem", "memory_fdw", {}, false));
  zoq_sql::ast::ColumnDef score;
  score.name = "score";
  score.ty = zoq_sql::ast::ColumnType::Real{};
  zoq_sql::ast::ColumnDef title;
  title.name = "title";
  title.ty = zoq_sql::ast::ColumnType::Text{};
  ASSERT_TRUE(engine->register_foreign_table("remote", "mem", {score, title}, {}, false));
  const auto oid = std::to_string(catalog::relation_oid("f", "public", "remote"));
  check({
      {"SELECT table_name, table_type, is_insertable_into FROM information_schema.tables",
       "table_name,table_type,is_insertable_into|remote,FOREIGN,YES"},
      {"SELECT attrelid, attname, atttypid, attlen, attnotnull, atthasdef FROM pg_attribute ORDER BY attnum",
       "attrelid,attname,atttypid,attlen,attnotnull,atthasdef|" + oid + ",score,25,-1,f,f|" + oid +
           ",title,25,-1,f,f"},
      {"SELECT oid, relkind, relnatts FROM pg_class", "oid,relkind,relnatts|" + oid + ",f,2"},
      // Foreign tables have no rows in the other column catalogs.
      {"SELECT column_name FROM information_schema.columns", "column_name"},
      {"SELECT adnum FROM pg_attrdef", "adnum"},
  });
}

TEST_F(SqlCatalogFrame, ViewsHideCatalogNamesAndMayReadCatalogs) {
  exec("CREATE TABLE notes (id INTEGER)");
  exec("CREATE VIEW pg_type AS SELECT id FROM notes");
  add_row("notes", 1, {{"id", Value::integer(4)}});
  exec("CREATE VIEW user_tables AS SELECT table_name FROM information_schema.tables WHERE table_type = 'BASE TABLE'");
  check({
      {"SELECT id FROM pg_type", "id|4"},
      {"SELECT oid FROM pg_catalog.pg_type WHERE typname = 'int4'", "oid|23"},
      {"SELECT table_name FROM user_tables", "table_name|notes"},
  });
}

TEST_F(SqlCatalogFrame, UnknownNamesStayUnknownRelations) {
  for (const auto* sql : {"SELECT * FROM information_schema.nothing", "SELECT * FROM pg_catalog.tables",
                          "SELECT * FROM tables"}) {
    auto r = engine->sql(sql, {});
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().kind(), zoq_sql::error::SQLErrorKind::UnknownTable) << sql << ": " << r.error().to_string();
  }
}

TEST_F(SqlCatalogFrame, RenamedDroppedAndWidenedTables) {
  const std::string column_check =
      "SELECT column_name FROM information_schema.columns WHERE table_name = $1 AND column_name = $2";
  exec("CREATE TABLE drafts (id INTEGER PRIMARY KEY)");
  EXPECT_EQ(run(column_check, {text("drafts"), text("body")}), "column_name");
  zoq_sql::ast::ColumnDef body;
  body.name = "body";
  body.ty = zoq_sql::ast::ColumnType::Text{};
  ASSERT_TRUE(engine->try_register_column("drafts", body));
  ASSERT_TRUE(engine->try_persist_table_schema("drafts"));
  EXPECT_EQ(run(column_check, {text("drafts"), text("body")}), "column_name|body");

  auto renamed = engine->try_rename_table("public.drafts", "notes");
  ASSERT_TRUE(renamed && *renamed);
  check({
      {"SELECT table_name FROM information_schema.tables", "table_name|notes"},
      {"SELECT table_name, column_name FROM information_schema.columns",
       "table_name,column_name|notes,id|notes,body"},
      {"SELECT relname FROM pg_class", "relname|notes"},
  });
  ASSERT_TRUE(engine->try_drop_tables({"public.notes"}, false));
  check({
      {"SELECT table_name FROM information_schema.tables", "table_name"},
      {"SELECT attname FROM pg_attribute", "attname"},
  });
}

TEST_F(SqlCatalogFrame, HelperFailuresAndEmptyAnswers) {
  auto bad_relation = catalog::split_schema_name("a.b.c");
  ASSERT_FALSE(bad_relation);
  EXPECT_TRUE(bad_relation.error().to_string().starts_with("internal error: invalid catalog relation `a.b.c`: "))
      << bad_relation.error().to_string();
  auto bad_index = catalog::split_index_name("x.y.z", "public");
  ASSERT_FALSE(bad_index);
  EXPECT_TRUE(bad_index.error().to_string().starts_with("internal error: invalid catalog index `x.y.z`: "))
      << bad_index.error().to_string();
  auto bad_columns = catalog::index_columns("{\"a\": 1}");
  ASSERT_FALSE(bad_columns);
  EXPECT_TRUE(bad_columns.error().to_string().starts_with("internal error: decode index column catalog: "))
      << bad_columns.error().to_string();

  EXPECT_EQ(*catalog::split_schema_name("notes"), (std::pair<std::string, std::string>{"public", "notes"}));
  EXPECT_EQ(*catalog::split_schema_name("app.\"Odd.Name\""), (std::pair<std::string, std::string>{"app", "Odd.Name"}));
  EXPECT_EQ(*catalog::split_index_name("idx", "app"), (std::pair<std::string, std::string>{"app", "idx"}));
  auto none = catalog::table_columns_for(*engine, "missing");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  ASSERT_TRUE(engine->register_schema("zeta", false));
  ASSERT_TRUE(engine->register_schema("Alpha", false));
  auto schemas = catalog::all_schema_names(*engine);
  ASSERT_TRUE(schemas);
  EXPECT_EQ(*schemas, (std::vector<std::string>{"Alpha", "information_schema", "pg_catalog", "public", "zeta"}));
}

}  // namespace
}  // namespace zoq_engine
