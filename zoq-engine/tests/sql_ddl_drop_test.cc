// DROP TABLE, VIEW, INDEX and SCHEMA through Engine::sql: checks before changes, CASCADE and
// RESTRICT, and what a reopened file still holds.
#include <gtest/gtest.h>

#include "sql_ddl_test_support.h"
#include "zoq-engine/sql/ddl/drop.h"

namespace zoq_engine {
namespace {

using Value = zoq_core::types::value::Value;

class SqlDrop : public testing::DdlTest {
 protected:
  bool has_table(const std::string& name) {
    auto r = engine->try_resolve_table_name(name);
    EXPECT_TRUE(r);
    return r && *r;
  }
};

TEST_F(SqlDrop, TablesAreCheckedBeforeAnyIsDropped) {
  make_table("a", {{"x", integer()}}, {{Value::integer(1)}});
  EXPECT_TRUE(run("DROP TABLE IF EXISTS nope1, nope2").columns.empty());

  EXPECT_EQ(fail("DROP TABLE a, b"), "0A000 unsupported SQL feature: DROP TABLE: relation `b` does not exist");
  EXPECT_TRUE(has_table("a"));

  run("CREATE VIEW v AS SELECT x FROM a");
  EXPECT_EQ(fail("DROP TABLE a, V"), "0A000 unsupported SQL feature: DROP TABLE: relation `public.v` is a view, not a table");
  EXPECT_EQ(fail("DROP VIEW a"), "0A000 unsupported SQL feature: DROP VIEW: relation `public.a` is a table, not a view");
  EXPECT_TRUE(has_table("a"));

  run("DROP VIEW v");
  run("DROP TABLE IF EXISTS nope, a");
  EXPECT_FALSE(has_table("a"));
  reopen();
  EXPECT_FALSE(has_table("a"));
}

TEST_F(SqlDrop, ForeignKeyReferrersNeedCascade) {
  run("CREATE TABLE parent (id INT PRIMARY KEY)");
  run("CREATE TABLE child (id INT PRIMARY KEY, p INT REFERENCES parent (id))");
  EXPECT_EQ(fail("DROP TABLE parent"),
            "XX000 internal error: DROP TABLE failed in storage backend: DROP TABLE rejected: still referenced by "
            "foreign key(s) on `public.child`; use CASCADE");
  EXPECT_TRUE(has_table("parent"));

  run("DROP TABLE parent CASCADE");
  EXPECT_FALSE(has_table("parent"));
  reopen();
  EXPECT_FALSE(has_table("parent"));
  auto fks = engine->try_foreign_keys("child");
  ASSERT_TRUE(fks);
  EXPECT_TRUE(fks->empty());
}

TEST_F(SqlDrop, ViewsDroppedTogetherWithTheirDependents) {
  make_table("t", {{"x", integer()}}, {});
  run("CREATE VIEW base AS SELECT x FROM t");
  run("CREATE VIEW top AS SELECT x FROM base");
  EXPECT_EQ(fail("DROP VIEW base"),
            "0A000 unsupported SQL feature: DROP VIEW `public.base` rejected: dependent view(s) `public.top` still "
            "reference it");
  run("DROP VIEW base, top");
  reopen();
  auto views = engine->list_views();
  ASSERT_TRUE(views);
  EXPECT_TRUE(views->empty());
}

TEST_F(SqlDrop, CascadeRefusedForViewsAndSchemasBeforeAnyLookup) {
  EXPECT_EQ(fail("DROP VIEW nope CASCADE"),
            "0A000 unsupported SQL feature: DROP VIEW CASCADE is not supported; no objects were changed");
  EXPECT_EQ(fail("DROP SCHEMA nope CASCADE"),
            "0A000 unsupported SQL feature: DROP SCHEMA CASCADE is not supported; no objects were changed");
}

TEST_F(SqlDrop, Schemas) {
  EXPECT_EQ(fail("DROP SCHEMA public"),
            "XX000 internal error: DROP SCHEMA failed in storage backend: schema `public` cannot be dropped");
  EXPECT_EQ(fail("DROP SCHEMA nope"), "0A000 unsupported SQL feature: DROP SCHEMA: schema `nope` does not exist");
  run("DROP SCHEMA IF EXISTS nope");

  run("CREATE SCHEMA s1");
  run("CREATE SCHEMA s2");
  run("CREATE TABLE s2.t (a INT)");
  EXPECT_EQ(fail("DROP SCHEMA s1, s2"),
            "XX000 internal error: DROP SCHEMA failed in storage backend: schema `s2` is not empty");
  run("DROP SCHEMA s1");
  reopen();
  auto schemas = engine->list_schemas();
  ASSERT_TRUE(schemas);
  EXPECT_EQ(std::count(schemas->begin(), schemas->end(), "s1"), 0);
  EXPECT_EQ(std::count(schemas->begin(), schemas->end(), "s2"), 1);
}

TEST_F(SqlDrop, IndexesAreLookedUpBeforeAnyIsRemoved) {
  make_table("t", {{"a", integer()}, {"b", integer()}}, {});
  run("CREATE INDEX i1 ON t (a)");
  EXPECT_EQ(fail("DROP INDEX i1, nope"), "0A000 unsupported SQL feature: DROP INDEX: index `nope` does not exist");
  auto kept = engine->has_catalog_index("i1");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept);

  // CASCADE changes nothing for an index.
  run("DROP INDEX IF EXISTS nope, i1 CASCADE");
  reopen();
  auto gone = engine->has_catalog_index("i1");
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
}

TEST_F(SqlDrop, FullTextFieldStaysWhileAnotherIndexListsIt) {
  make_table("t", {{"title", text()}, {"body", text()}}, {{Value::str("hello"), Value::str("world")}});
  // The catalog keeps public.t for both spellings, so the two indexes share the table.
  run("CREATE INDEX f1 ON t USING gin (title, body)");
  run("CREATE INDEX f2 ON public.t USING gin (body)");
  auto fields = [&] {
    auto f = fts_fields("t");
    std::sort(f.begin(), f.end());
    return f;
  };
  EXPECT_EQ(fields(), (std::vector<std::string>{"body", "title"}));
  run("DROP INDEX f1");
  EXPECT_EQ(fields(), (std::vector<std::string>{"body"}));
  run("DROP INDEX f2");
  EXPECT_TRUE(fields().empty());
  reopen();
  EXPECT_TRUE(fields().empty());
}

TEST_F(SqlDrop, VectorIndexKeepsTheColumnAndItsType) {
  make_table("t", {{"emb", vector(3)}, {"title", text()}}, {});
  // A row as the vector index store would have registered it.
  ASSERT_TRUE(engine->try_register_catalog_index("vi", "HNSW", "t", {"emb"}, {{"m", "8"}}));
  run("DROP INDEX vi");
  reopen();
  auto row = engine->catalog_index("vi");
  ASSERT_TRUE(row);
  EXPECT_FALSE(*row);
  auto type = engine->column_type("t", "emb");
  ASSERT_TRUE(type && *type);
  EXPECT_TRUE(std::holds_alternative<zoq_sql::ast::ColumnType::Vector>((*type)->node));
  auto names = engine->vector_catalog_index_names_for_column("public.t", "emb");
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
}

TEST(CatalogIndexColumns, ReadsTheJsonArrayAndRefusesAnythingElse) {
  zoq_storage::catalog::CatalogIndexRow row{"i", "btree", "public.t", R"(["a","b"])", "{}"};
  auto columns = sql::ddl::drop::catalog_index_columns(row);
  ASSERT_TRUE(columns);
  EXPECT_EQ(*columns, (std::vector<std::string>{"a", "b"}));
  row.columns = R"({"a":1})";
  auto bad = sql::ddl::drop::catalog_index_columns(row);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().sqlstate(), "XX000");
  EXPECT_TRUE(bad.error().to_string().starts_with("internal error: DROP INDEX `i`: invalid index column metadata: "))
      << bad.error().to_string();
}

}  // namespace
}  // namespace zoq_engine
