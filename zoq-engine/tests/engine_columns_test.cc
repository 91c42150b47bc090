// Column changes and table rename over a real database file: the table state, stored
// documents, other tables' foreign keys and the durable catalog move together.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using zoq_sql::ast::ColumnDef;

ColumnDef col(std::string name) {
  ColumnDef c;
  c.name = std::move(name);
  c.ty = zoq_sql::ast::ColumnType::Integer{};
  return c;
}

class EngineColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine->create_table("users", "", {}));
    ASSERT_TRUE(engine->try_register_column("users", col("id")));
    ASSERT_TRUE(engine->try_register_column("users", col("age")));
    ASSERT_TRUE(engine->add_key_constraint(
        "users", zoq_sql::ast::TableKeyConstraint{std::nullopt, zoq_sql::ast::TableKeyConstraintKind::Unique, {"age"}, false}));
    ASSERT_TRUE(engine->create_table("orders", "", {}));
    auto owner = col("owner");
    owner.references = zoq_sql::ast::ForeignKeyRef{"users", "id"};
    ASSERT_TRUE(engine->try_register_column("orders", owner));
    ASSERT_TRUE(engine->add_document_with_vector_values("users", 1, {{"id", Value::integer(1)}, {"age", Value::integer(30)}}, {}));
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(EngineColumns, RegisterRefusesDuplicatesAndResolvesReferences) {
  auto dup = engine->try_register_column("users", col("id"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().display(), "column `id` already exists on table `public.users`");
  auto cols = engine->try_table("orders").value()->columns.copy();
  EXPECT_EQ(cols[0].references->table, "public.users");
  auto dangling = col("x");
  dangling.references = zoq_sql::ast::ForeignKeyRef{"nowhere", "id"};
  auto r = engine->try_register_column("orders", dangling);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "table `nowhere` does not exist");
}

TEST_F(EngineColumns, DropColumnRemovesItEverywhereUnlessReferenced) {
  auto refused = engine->try_drop_column("users", "id");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "ALTER TABLE DROP COLUMN `public.users`.`id` rejected: referenced by foreign key(s) on `public.orders`");
  EXPECT_EQ(*engine->try_drop_column("users", "nope"), false);
  EXPECT_EQ(*engine->try_drop_column("nope", "id"), false);
  ASSERT_EQ(*engine->try_drop_column("users", "age"), true);
  EXPECT_FALSE((*engine->get_document("users", 1))->contains("age"));
  EXPECT_TRUE(engine->try_table("users").value()->key_constraints.copy().empty());
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  EXPECT_EQ(*engine->try_table_columns("users"), std::vector<std::string>{"id"});
}

TEST_F(EngineColumns, RenameColumnFollowsDocumentsKeysAndReferrers) {
  ASSERT_EQ(*engine->try_rename_column("users", "id", "user_id"), true);
  EXPECT_EQ((*engine->get_document("users", 1))->at("user_id"), Value::integer(1));
  EXPECT_FALSE((*engine->get_document("users", 1))->contains("id"));
  EXPECT_EQ(engine->try_table("orders").value()->columns.copy()[0].references->column, "user_id");
  EXPECT_EQ(*engine->try_rename_column("users", "user_id", "age"), false);
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  EXPECT_EQ(*engine->try_table_columns("users"), (std::vector<std::string>{"user_id", "age"}));
  EXPECT_EQ(engine->try_table("orders").value()->columns.copy()[0].references->column, "user_id");
}

TEST_F(EngineColumns, RenameTableKeepsItsStateAndRewritesReferences) {
  ASSERT_TRUE(engine->register_schema("app", false));
  auto before = engine->try_table("users").value();
  ASSERT_EQ(*engine->try_rename_table("users", "app.people"), true);
  EXPECT_FALSE(engine->has_table("users"));
  EXPECT_EQ(engine->try_table("app.people").value().get(), before.get());
  EXPECT_EQ(engine->try_table("orders").value()->columns.copy()[0].references->table, "app.people");
  auto clash = engine->try_rename_table("orders", "app.people");
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().display(), "relation `app.people` already exists as table");
  auto no_schema = engine->try_rename_table("orders", "nowhere.o");
  ASSERT_FALSE(no_schema);
  EXPECT_EQ(no_schema.error().display(), "schema `nowhere` does not exist");
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  EXPECT_EQ(*engine->table_names(), (std::vector<std::string>{"app.people", "public.orders"}));
  EXPECT_EQ((*engine->get_document("app.people", 1))->at("age"), Value::integer(30));
}

}  // namespace
}  // namespace zoq_engine
