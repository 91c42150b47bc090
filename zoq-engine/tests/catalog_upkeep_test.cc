// What a drop, a rename or a rollback leaves behind in the catalog: key constraints, foreign
// keys, analyzer bindings, catalog index rows, stored expressions rewritten or refused through
// the schema-expression walks, name resolution along the search path, and the table map.
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "zoq-core/json/codec.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using zoq_sql::ast::ColumnDef;
using zoq_sql::ast::ForeignKey;
using zoq_sql::ast::TableKeyConstraint;
using zoq_sql::ast::TableKeyConstraintKind;

zoq_sql::ast::Expr parse(const std::string& text) {
  auto statements = zoq_sql::compiler::dispatch::compile("SELECT " + text);
  EXPECT_TRUE(statements && statements->size() == 1) << text;
  return std::get<zoq_sql::ast::Box<zoq_sql::ast::SelectStmt>>((*statements)[0].node)->projections.at(0).expr;
}

std::string json(const zoq_sql::ast::Expr& e) { return zoq_core::json::to_json(e); }

ColumnDef column(std::string name, bool serial = false) {
  ColumnDef c;
  c.name = std::move(name);
  c.ty = zoq_sql::ast::ColumnType::Integer{};
  c.auto_increment = serial;
  return c;
}

class CatalogUpkeep : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
  }
  TableRef make(const std::string& name, std::vector<ColumnDef> cols) {
    EXPECT_TRUE(engine->create_table(name, "", {}));
    auto t = *engine->try_table(name);
    t->columns.replace(std::move(cols));
    EXPECT_TRUE(engine->try_persist_table_schema(name));
    return t;
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(CatalogUpkeep, DropColumnRemovesEveryConstraintThatNamesIt) {
  make("other", {column("x")});
  ASSERT_TRUE(engine->add_key_constraint("other", TableKeyConstraint{"ox", TableKeyConstraintKind::Unique, {"x"}, false}));
  auto t = make("t", {column("a"), column("b"), column("c")});
  zoq_sql::ast::TableConstraintSet set;
  set.key_constraints = {TableKeyConstraint{"pk", TableKeyConstraintKind::PrimaryKey, {"a", "b"}, false},
                         TableKeyConstraint{"uc", TableKeyConstraintKind::Unique, {"c"}, false}};
  ForeignKey fk;
  fk.name = "fb";
  fk.local_columns = {"b"};
  fk.ref_table = "other";
  fk.ref_columns = {"x"};
  set.foreign_keys = {fk};
  ASSERT_TRUE(engine->register_table_constraints("t", set));
  EXPECT_EQ(*engine->value_indexable_fields("t"), (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(*engine->try_drop_column("t", "b"));
  auto keys = engine->try_key_constraints("t");
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 1u);
  EXPECT_EQ((*keys)[0].kind, TableKeyConstraintKind::Unique);
  EXPECT_EQ((*keys)[0].columns, std::vector<std::string>{"c"});
  EXPECT_TRUE(t->foreign_keys.copy().empty());
  EXPECT_EQ(*engine->value_indexable_fields("t"), std::vector<std::string>{"c"});
  auto after = *engine->try_table("t");
  const bool same_state = after.get() == t.get();
  EXPECT_EQ(Engine::value_indexes_built_fields(*after), std::optional<std::vector<std::string>>({"c"})) << same_state;
}

TEST_F(CatalogUpkeep, UniqueColumnsLeaveOutSerialKeys) {
  make("s", {column("id", true), column("email")});
  ASSERT_TRUE(engine->add_key_constraint("s", TableKeyConstraint{"pk", TableKeyConstraintKind::PrimaryKey, {"id"}, false}));
  EXPECT_TRUE(engine->try_unique_columns("s")->empty());
  ASSERT_TRUE(engine->add_key_constraint("s", TableKeyConstraint{"ue", TableKeyConstraintKind::Unique, {"email"}, false}));
  ASSERT_TRUE(engine->add_key_constraint("s", TableKeyConstraint{"two", TableKeyConstraintKind::Unique, {"id", "email"}, false}));
  EXPECT_EQ(*engine->try_unique_columns("s"), std::vector<std::string>{"email"});
}

TEST_F(CatalogUpkeep, RenamesCarryBindingsAndDropsRemoveExactlyTheirOwn) {
  make("t", {column("body")});
  make("tt", {column("body")});
  ASSERT_TRUE(engine->try_register_catalog_index("tt_body", "btree", "tt", {"body"}, {}));
  ASSERT_TRUE(engine->try_register_catalog_index("t_body", "btree", "t", {"body"}, {}));
  ASSERT_TRUE(engine->storage.catalog->save_table_field_analyzer("public.t", "body", "search", "english"));
  ASSERT_TRUE(engine->storage.catalog->save_table_field_analyzer("public.tt", "body", "index", "simple"));
  engine->durable_catalog.table_field_analyzers.write([](auto& m) {
    m[{"public.t", "body"}] = {"english", "search"};
    m[{"public.tt", "body"}] = {"simple", "index"};
  });
  ASSERT_TRUE(*engine->try_rename_table("t", "u"));
  auto bindings = engine->durable_catalog.table_field_analyzers.copy();
  EXPECT_EQ(bindings.at({"public.u", "body"}), (std::pair<std::string, std::string>{"english", "search"}));
  EXPECT_FALSE(bindings.contains({"public.t", "body"}));
  EXPECT_EQ(engine->catalog_index("t_body").value()->table_name, "public.u");
  // The renamed table's value index lives on under its new name.
  EXPECT_EQ(*engine->storage.backend->btree_index_fields("public.u"), std::vector<std::string>{"body"});
  EXPECT_TRUE(engine->storage.backend->btree_index_fields("public.t")->empty());

  ASSERT_TRUE(engine->try_drop_tables({"u"}, false));
  bindings = engine->durable_catalog.table_field_analyzers.copy();
  EXPECT_FALSE(bindings.contains({"public.u", "body"}));
  EXPECT_TRUE(bindings.contains({"public.tt", "body"}));
  EXPECT_FALSE(*engine->has_catalog_index("t_body"));
  EXPECT_TRUE(*engine->has_catalog_index("tt_body"));
}

TEST_F(CatalogUpkeep, StoredExpressionsFollowRenamesOrRefuseDrops) {
  auto with = [](ColumnDef c, std::optional<std::string> def, std::optional<std::string> check) {
    if (def) c.default_value = parse(*def);
    if (check) c.check = parse(*check);
    return c;
  };
  make("t", {column("a")});
  ASSERT_TRUE(engine->try_register_column("t", with(column("b"), "a + t.a + 1", std::nullopt)));
  ASSERT_TRUE(engine->try_register_column("t", with(column("c"), std::nullopt, "c > 0")));
  make("u", {});
  ASSERT_TRUE(engine->try_register_column("u", with(column("x"), std::nullopt, "t.a > x AND a > 0")));
  auto column_expr = [&](const char* table, std::size_t i, bool check) {
    auto cols = (*engine->try_table(table))->columns.copy();
    return json(check ? *cols.at(i).check : *cols.at(i).default_value);
  };

  auto refused = engine->try_drop_column("t", "a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "ALTER TABLE DROP COLUMN `public.t`.`a` rejected: column `b` has a dependent DEFAULT/CHECK expression");
  auto drop = engine->try_drop_tables({"t"}, false);
  ASSERT_FALSE(drop);
  EXPECT_EQ(drop.error().display(),
            "DROP TABLE `public.t` rejected: schema expression on `public.u` may depend on it and cannot be rewritten safely");

  ASSERT_TRUE(*engine->try_rename_column("t", "a", "z"));
  EXPECT_EQ(column_expr("t", 1, false), json(parse("z + t.z + 1")));
  EXPECT_EQ(column_expr("u", 0, true), json(parse("t.z > x AND a > 0")));

  ASSERT_TRUE(*engine->try_rename_table("t", "v"));
  EXPECT_EQ(column_expr("u", 0, true), json(parse("v.z > x AND a > 0")));

  // A star counts as a reference to every column: the rename is refused and nothing changes.
  ASSERT_TRUE(engine->try_register_column("v", with(column("d"), std::nullopt, "count(*) > 0")));
  auto star = engine->try_rename_column("v", "c", "e");
  ASSERT_FALSE(star);
  EXPECT_EQ(star.error().display(), "schema expression contains `*` and cannot be rewritten safely");
  EXPECT_EQ(*engine->try_table_columns("v"), (std::vector<std::string>{"z", "b", "c", "d"}));
}

TEST_F(CatalogUpkeep, SearchPathOrderAndRollbackOfCreatedTables) {
  ASSERT_TRUE(engine->register_schema("s1", false));
  make("dup", {});
  make("s1.dup", {});
  EXPECT_EQ(**engine->try_resolve_table_name("dup"), "public.dup");
  ASSERT_TRUE(engine->set_variable("search_path", "s1, public"));
  EXPECT_EQ(**engine->try_resolve_table_name("dup"), "s1.dup");

  auto o = make("o", {column("k")});
  ASSERT_TRUE(engine->begin());
  make("n", {});
  ASSERT_TRUE(engine->try_register_column("o", column("extra")));
  ASSERT_TRUE(engine->rollback());
  EXPECT_FALSE(*engine->try_has_table("n"));
  EXPECT_TRUE(*engine->try_has_table("o"));
  EXPECT_EQ(*engine->try_table_columns("o"), std::vector<std::string>{"k"});
}

}  // namespace
}  // namespace zoq_engine
