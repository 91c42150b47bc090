// CREATE TABLE through Engine::sql: what it registers, how it refuses a taken name, and that
// a failure part-way leaves nothing behind once the statement's transaction rolls back.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using SqlCreateTable = testing::EngineFixture;

TEST_F(SqlCreateTable, RegistersColumnsVectorFieldsAndConstraints) {
  auto created = engine->sql("CREATE TABLE docs (id INT PRIMARY KEY, title TEXT NOT NULL, emb VECTOR(3), "
                             "t TENSOR(8), CHECK (id > 0))",
                             {});
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_TRUE(created->columns.empty());
  EXPECT_TRUE(created->rows.empty());

  auto columns = engine->try_describe_table("docs");
  ASSERT_TRUE(columns && *columns);
  std::vector<std::string> names;
  for (const auto& c : **columns) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"id", "title", "emb", "t"}));

  auto table = engine->require_table("docs");
  ASSERT_TRUE(table);
  std::map<std::string, std::uint32_t> fields;
  (*table)->vector_indexes.read([&](const auto& slots) {
    for (const auto& [name, slot] : slots) fields[name] = 0;
  });
  EXPECT_EQ(fields.size(), 2u);
  EXPECT_TRUE(fields.contains("emb"));
  EXPECT_TRUE(fields.contains("t"));

  // Everything registered is read back by a new connection to the same file.
  reopen();
  auto again = engine->try_describe_table("docs");
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->size(), 4u);
}

TEST_F(SqlCreateTable, TakenNameIsRefusedUnlessIfNotExists) {
  ASSERT_TRUE(engine->sql("CREATE TABLE notes (a INT)", {}));
  auto dup = engine->sql("CREATE TABLE Notes (b TEXT)", {});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().sqlstate(), "0A000");
  EXPECT_EQ(dup.error().to_string(), "unsupported SQL feature: CREATE TABLE: relation `notes` already exists");

  auto kept = engine->sql("CREATE TABLE IF NOT EXISTS notes (b TEXT, c TEXT)", {});
  ASSERT_TRUE(kept) << kept.error().to_string();
  auto columns = engine->try_describe_table("notes");
  ASSERT_TRUE(columns && *columns);
  ASSERT_EQ((*columns)->size(), 1u);
  EXPECT_EQ((*columns)->front().name, "a");
}

TEST_F(SqlCreateTable, FailedColumnLeavesNoTable) {
  // The second column repeats a name, which the table storage refuses after the table exists.
  auto failed = engine->sql("CREATE TABLE broken (a INT, a TEXT)", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().sqlstate(), "XX000");
  EXPECT_TRUE(failed.error().to_string().starts_with("internal error: CREATE TABLE column failed in storage backend: "))
      << failed.error().to_string();
  auto resolved = engine->try_resolve_table_name("broken");
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(*resolved);
}

}  // namespace
}  // namespace zoq_engine
