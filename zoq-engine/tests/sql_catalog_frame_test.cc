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
  });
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

}  // namespace
}  // namespace zoq_engine
