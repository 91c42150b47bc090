// ALTER TABLE through Engine::sql: resolution, each action's checks against schema and rows,
// renames rewriting what refers to the old name, and rollback of a failed statement.
#include <gtest/gtest.h>

#include "sql_ddl_test_support.h"
#include "zoq-core/debug_text.h"

namespace zoq_engine {
namespace {

using Value = zoq_core::types::value::Value;

class SqlAlterTable : public testing::DdlTest {
 protected:
  void three_rows() {
    make_table("t", {{"id", integer()}, {"x", integer()}},
               {{Value::integer(1), Value::integer(5)}, {Value::integer(2), Value::null()}, {Value::integer(3), Value::integer(5)}});
  }
  std::vector<Value> column_values(const std::string& table, const std::string& column) {
    std::vector<Value> out;
    for (const auto& doc : documents(table)) {
      auto it = doc.find(column);
      out.push_back(it == doc.end() ? Value::null() : it->second);
    }
    return out;
  }
};

TEST_F(SqlAlterTable, ResolvesTheTable) {
  run("ALTER TABLE IF EXISTS missing ADD COLUMN c INTEGER");
  EXPECT_EQ(fail("ALTER TABLE missing ADD COLUMN c INTEGER"),
            "0A000 unsupported SQL feature: ALTER TABLE: relation `missing` does not exist");
  three_rows();
  run("CREATE VIEW v AS SELECT id FROM t");
  EXPECT_EQ(fail("ALTER TABLE v ADD COLUMN c INTEGER"),
            "0A000 unsupported SQL feature: ALTER TABLE: relation `public.v` is a view, not a table");
  run("CREATE SEQUENCE s");
  EXPECT_EQ(fail("ALTER TABLE s ADD COLUMN c INTEGER"),
            "0A000 unsupported SQL feature: ALTER TABLE: relation `public.s` is a sequence, not a table");
}

TEST_F(SqlAlterTable, AddColumnBackfillsOneDefaultValue) {
  three_rows();
  run("ALTER TABLE t ADD COLUMN c INTEGER DEFAULT 7");
  EXPECT_EQ(column_values("t", "c"), (std::vector<Value>{Value::integer(7), Value::integer(7), Value::integer(7)}));

  // A volatile default is evaluated once for all rows.
  run("CREATE SEQUENCE s START 40");
  run("ALTER TABLE t ADD COLUMN n INTEGER DEFAULT nextval('s')");
  EXPECT_EQ(column_values("t", "n"), (std::vector<Value>{Value::integer(40), Value::integer(40), Value::integer(40)}));

  // The default is converted to the column's type before it is stored.
  run("ALTER TABLE t ADD COLUMN label TEXT DEFAULT 12");
  EXPECT_EQ(column_values("t", "label"), (std::vector<Value>{Value::str("12"), Value::str("12"), Value::str("12")}));
  auto fields = fts_fields("t");
  EXPECT_NE(std::find(fields.begin(), fields.end(), "label"), fields.end());

  run("ALTER TABLE t ADD COLUMN IF NOT EXISTS c TEXT");
  EXPECT_EQ(fail("ALTER TABLE t ADD COLUMN c TEXT"), "0A000 unsupported SQL feature: ALTER TABLE ADD COLUMN: column `c` already exists");

  reopen();
  EXPECT_EQ(column_names("t"), (std::vector<std::string>{"id", "x", "c", "n", "label"}));
  EXPECT_EQ(column_values("t", "c"), (std::vector<Value>{Value::integer(7), Value::integer(7), Value::integer(7)}));
}

TEST_F(SqlAlterTable, AddNotNullColumnNeedsADefaultOnlyWhenRowsExist) {
  three_rows();
  EXPECT_EQ(fail("ALTER TABLE t ADD COLUMN c INTEGER NOT NULL"),
            "42804 type mismatch: ALTER TABLE ADD COLUMN `c` is NOT NULL but no DEFAULT supplied; 3 existing row(s) "
            "would violate the constraint");
  // The failed statement registered nothing.
  EXPECT_EQ(column_names("t"), (std::vector<std::string>{"id", "x"}));
  make_table("empty", {{"id", integer()}}, {});
  run("ALTER TABLE empty ADD COLUMN c INTEGER NOT NULL");
  EXPECT_EQ(column_names("empty"), (std::vector<std::string>{"id", "c"}));
}

TEST_F(SqlAlterTable, AddVectorColumn) {
  three_rows();
  EXPECT_EQ(fail("ALTER TABLE t ADD COLUMN v VECTOR(3) DEFAULT ARRAY[1, 2]"),
            "22023 vector dimension mismatch: expected 3, got 2");
  EXPECT_EQ(column_names("t"), (std::vector<std::string>{"id", "x"}));
  // Storing vectors needs the vector index store, which this build lacks; the statement
  // leaves nothing behind.
  EXPECT_EQ(fail("ALTER TABLE t ADD COLUMN v VECTOR(3) DEFAULT ARRAY[1, 2, 3]"),
            "0A000 unsupported SQL feature: vector index writes require the vector index store");
  EXPECT_EQ(column_names("t"), (std::vector<std::string>{"id", "x"}));
  // Without a default every row gets Null, which has no vector to index.
  run("ALTER TABLE t ADD COLUMN v VECTOR(3)");
  EXPECT_EQ(column_values("t", "v"), (std::vector<Value>{Value::null(), Value::null(), Value::null()}));
  reopen();
  auto type = engine->column_type("t", "v");
  ASSERT_TRUE(type && *type);
  EXPECT_TRUE(std::holds_alternative<zoq_sql::ast::ColumnType::Vector>((*type)->node));
}

TEST_F(SqlAlterTable, DropColumn) {
  three_rows();
  EXPECT_EQ(fail("ALTER TABLE missing DROP COLUMN x CASCADE"),
            "0A000 unsupported SQL feature: ALTER TABLE DROP COLUMN CASCADE is not supported; no schema or data was changed");
  run("ALTER TABLE t DROP COLUMN IF EXISTS nope");
  EXPECT_EQ(fail("ALTER TABLE t DROP COLUMN nope"), "0A000 unsupported SQL feature: ALTER TABLE DROP COLUMN: column `nope` does not exist");
  run("ALTER TABLE t DROP COLUMN x");
  reopen();
  EXPECT_EQ(column_names("t"), (std::vector<std::string>{"id"}));
  EXPECT_EQ(column_values("t", "x"), (std::vector<Value>{Value::null(), Value::null(), Value::null()}));
}

TEST_F(SqlAlterTable, RenamesRewriteWhatRefersToTheOldName) {
  run("CREATE TABLE parent (id INT PRIMARY KEY, code TEXT)");
  run("CREATE TABLE child (id INT PRIMARY KEY, p INT REFERENCES parent (id))");
  run("CREATE INDEX by_code ON parent (code)");

  EXPECT_EQ(fail("ALTER TABLE parent RENAME COLUMN code TO code"),
            "0A000 unsupported SQL feature: ALTER TABLE RENAME COLUMN: column `code` already exists");
  EXPECT_EQ(fail("ALTER TABLE parent RENAME COLUMN nope TO x"),
            "0A000 unsupported SQL feature: ALTER TABLE RENAME COLUMN: column `nope` does not exist");
  EXPECT_EQ(fail("ALTER TABLE parent RENAME TO child"),
            "0A000 unsupported SQL feature: ALTER TABLE RENAME: relation `child` already exists");

  run("ALTER TABLE parent RENAME COLUMN code TO label");
  run("ALTER TABLE parent RENAME COLUMN id TO pid");
  run("ALTER TABLE parent RENAME TO owner");
  reopen();
  EXPECT_EQ(column_names("owner"), (std::vector<std::string>{"pid", "label"}));
  auto index = engine->catalog_index("by_code");
  ASSERT_TRUE(index && *index);
  EXPECT_EQ((*index)->table_name, "public.owner");
  EXPECT_EQ((*index)->columns, R"(["label"])");
  auto fks = engine->try_foreign_keys("child");
  ASSERT_TRUE(fks);
  ASSERT_EQ(fks->size(), 1u);
  EXPECT_EQ(fks->front().ref_table, "public.owner");
  EXPECT_EQ(fks->front().ref_columns, (std::vector<std::string>{"pid"}));
}

TEST_F(SqlAlterTable, ColumnChangesRefuseAMissingColumnAlike) {
  three_rows();
  for (std::string action : {"SET DEFAULT 1", "DROP DEFAULT", "SET NOT NULL", "DROP NOT NULL", "TYPE TEXT"}) {
    EXPECT_EQ(fail("ALTER TABLE t ALTER COLUMN c " + action),
              "0A000 unsupported SQL feature: ALTER TABLE ALTER COLUMN: column `c` does not exist")
        << action;
  }
}

TEST_F(SqlAlterTable, NotNullAndDefaultAreStored) {
  three_rows();
  // Row 2 has no x at all, which counts as NULL.
  EXPECT_EQ(fail("ALTER TABLE t ALTER COLUMN x SET NOT NULL"),
            "42804 type mismatch: ALTER TABLE ALTER COLUMN: column `x` contains NULL values");
  run("ALTER TABLE t ALTER COLUMN id SET NOT NULL");
  run("ALTER TABLE t ALTER COLUMN x SET DEFAULT 9");
  // SET DEFAULT changes no stored row.
  EXPECT_EQ(column_values("t", "x"), (std::vector<Value>{Value::integer(5), Value::null(), Value::integer(5)}));
  reopen();
  auto described = engine->try_describe_table("t");
  ASSERT_TRUE(described && *described);
  EXPECT_TRUE((**described)[0].not_null);
  EXPECT_TRUE((**described)[1].default_value.has_value());

  run("ALTER TABLE t ALTER COLUMN id DROP NOT NULL");
  run("ALTER TABLE t ALTER COLUMN x DROP DEFAULT");
  reopen();
  described = engine->try_describe_table("t");
  ASSERT_TRUE(described && *described);
  EXPECT_FALSE((**described)[0].not_null);
  EXPECT_FALSE((**described)[1].default_value.has_value());
}

TEST_F(SqlAlterTable, AddKeyConstraintChecks) {
  three_rows();
  run("ALTER TABLE t ADD CONSTRAINT ux UNIQUE (id)");
  EXPECT_EQ(fail("ALTER TABLE t ADD CONSTRAINT ux UNIQUE (x)"),
            "42804 type mismatch: constraint `ux` already exists on table `public.t`");
  EXPECT_EQ(fail("ALTER TABLE t ADD CONSTRAINT k UNIQUE (nope)"),
            "42804 type mismatch: ALTER TABLE ADD CONSTRAINT references unknown column `nope`");
  EXPECT_EQ(fail("ALTER TABLE t ADD UNIQUE (x)"),
            "42804 type mismatch: UNIQUE constraint would be violated by duplicate values on table `public.t`");
  EXPECT_EQ(fail("ALTER TABLE t ADD PRIMARY KEY (x)"),
            "42804 type mismatch: PRIMARY KEY constraint contains NULL values on table `public.t`");
  run("ALTER TABLE t ADD PRIMARY KEY (id)");
  EXPECT_EQ(fail("ALTER TABLE t ADD PRIMARY KEY (x)"),
            "42804 type mismatch: multiple PRIMARY KEY constraints are not allowed on table `public.t`");
  reopen();
  auto keys = engine->try_key_constraints("t");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), 2u);
}

TEST_F(SqlAlterTable, ConstraintNamesAreSharedWithChecks) {
  run("CREATE TABLE k (x INT, CONSTRAINT positive CHECK (x > 0))");
  EXPECT_EQ(fail("ALTER TABLE k ADD CONSTRAINT positive UNIQUE (x)"),
            "42804 type mismatch: constraint `positive` already exists on table `public.k`");
  // Renaming the column rewrites the CHECK expression that uses it.
  run("ALTER TABLE k RENAME COLUMN x TO y");
  reopen();
  auto checks = engine->try_check_constraints("k");
  ASSERT_TRUE(checks);
  ASSERT_EQ(checks->size(), 1u);
  const auto text = zoq_core::debug_text::to_debug_string(checks->front().second);
  EXPECT_NE(text.find("\"y\""), std::string::npos) << text;
  EXPECT_EQ(text.find("\"x\""), std::string::npos) << text;
}

TEST_F(SqlAlterTable, UniqueOverNullsDependsOnNullsNotDistinct) {
  make_table("n", {{"id", integer()}, {"x", integer()}},
             {{Value::integer(1), Value::null()}, {Value::integer(2), Value::null()}});
  run("ALTER TABLE n ADD CONSTRAINT u1 UNIQUE (x)");
  EXPECT_EQ(fail("ALTER TABLE n ADD CONSTRAINT u2 UNIQUE NULLS NOT DISTINCT (x)"),
            "42804 type mismatch: UNIQUE constraint would be violated by duplicate values on table `public.n`");
}

TEST_F(SqlAlterTable, TypeChangeConvertsEveryRowOrNone) {
  make_table("c", {{"id", integer()}, {"v", text()}},
             {{Value::integer(1), Value::str("10")}, {Value::integer(2), Value::str("20")}, {Value::integer(3), Value::str("x")}});
  EXPECT_FALSE(fail("ALTER TABLE c ALTER COLUMN v TYPE INTEGER").empty());
  EXPECT_EQ(column_values("c", "v"), (std::vector<Value>{Value::str("10"), Value::str("20"), Value::str("x")}));

  run("ALTER TABLE c ALTER COLUMN id TYPE TEXT");
  EXPECT_EQ(column_values("c", "id"), (std::vector<Value>{Value::str("1"), Value::str("2"), Value::str("3")}));
  auto fields = fts_fields("c");
  EXPECT_NE(std::find(fields.begin(), fields.end(), "id"), fields.end());
  reopen();
  auto type = engine->column_type("c", "id");
  ASSERT_TRUE(type && *type);
  EXPECT_TRUE(std::holds_alternative<zoq_sql::ast::ColumnType::Text>((*type)->node));
}

}  // namespace
}  // namespace zoq_engine
