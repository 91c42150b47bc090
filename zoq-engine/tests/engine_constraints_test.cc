// Constraints, defaults and column types of a table, its document-id counter, and
// truncation, against tables stored in a real database file.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using zoq_sql::ast::ColumnDef;
using zoq_sql::ast::TableKeyConstraint;
using zoq_sql::ast::TableKeyConstraintKind;

ColumnDef column(std::string name, bool pk = false, bool unique = false, bool serial = false) {
  ColumnDef c;
  c.name = std::move(name);
  c.ty = zoq_sql::ast::ColumnType::Integer{};
  c.primary_key = pk;
  c.unique = unique;
  c.auto_increment = serial;
  return c;
}

class EngineConstraints : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(engine);
  }
  TableRef make(std::string name, std::vector<ColumnDef> cols) {
    EXPECT_TRUE(engine->create_table(name, "", {}));
    auto t = engine->try_table(name);
    EXPECT_TRUE(t && *t);
    (*t)->columns.replace(std::move(cols));
    EXPECT_TRUE(engine->try_persist_table_schema(name));
    return *t;
  }
  ScratchDir dir;
  std::shared_ptr<Engine> engine;
};

TEST_F(EngineConstraints, KeyConstraintsIncludeColumnFlags) {
  make("a", {column("id", true, true), column("code", false, true), column("n")});
  auto keys = engine->try_key_constraints("a");
  ASSERT_TRUE(keys);
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].kind, TableKeyConstraintKind::PrimaryKey);
  EXPECT_EQ((*keys)[0].columns, std::vector<std::string>{"id"});
  EXPECT_EQ((*keys)[1].kind, TableKeyConstraintKind::Unique);

  make("b", {column("id", true, false, true), column("x", true)});
  ASSERT_TRUE(engine->add_key_constraint("b", TableKeyConstraint{"b_x", TableKeyConstraintKind::Unique, {"x"}, false}));
  auto unique = engine->try_unique_columns("b");
  ASSERT_TRUE(unique);
  // The serial key is left out; x is listed by the stored UNIQUE and by its column flag.
  EXPECT_EQ(*unique, (std::vector<std::string>{"x", "x"}));
}

TEST_F(EngineConstraints, PrimaryKeySetsNotNullAndSurvivesReopen) {
  make("t", {column("x"), column("y")});
  auto missing = engine->add_key_constraint("t", TableKeyConstraint{std::nullopt, TableKeyConstraintKind::PrimaryKey, {"nope"}, false});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "column `nope` does not exist on table `public.t`");
  EXPECT_TRUE(engine->try_table("t").value()->key_constraints.copy().empty());

  ASSERT_TRUE(engine->add_key_constraint("t", TableKeyConstraint{std::nullopt, TableKeyConstraintKind::PrimaryKey, {"x"}, false}));
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  auto t = *engine->try_table("t");
  ASSERT_TRUE(t);
  auto cols = t->columns.copy();
  EXPECT_TRUE(cols[0].not_null);
  EXPECT_FALSE(cols[0].primary_key);
  ASSERT_EQ(t->key_constraints.copy().size(), 1u);
}

TEST_F(EngineConstraints, ForeignKeyTargetsBecomeCanonical) {
  ASSERT_TRUE(engine->register_schema("app", false));
  make("users", {column("id", true)});
  auto owner = column("owner");
  owner.references = zoq_sql::ast::ForeignKeyRef{"users", "id"};
  make("docs", {column("id", true), owner});
  auto fks = engine->try_foreign_keys("docs");
  ASSERT_TRUE(fks) << fks.error().display();
  ASSERT_EQ(fks->size(), 1u);
  EXPECT_EQ((*fks)[0].name, "owner_fkey");
  EXPECT_EQ((*fks)[0].ref_table, "public.users");
  auto referrers = engine->try_referrers_to("users");
  ASSERT_TRUE(referrers);
  ASSERT_EQ(referrers->size(), 1u);
  EXPECT_EQ((*referrers)[0].first, "public.docs");

  auto refused = engine->try_drop_tables({"users"}, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "DROP TABLE rejected: still referenced by foreign key(s) on `public.docs`; use CASCADE");

  make("app.users", {column("id", true)});
  auto ambiguous = engine->try_foreign_keys("docs");
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().display(), "ambiguous persisted foreign-key target `users` matches app.users, public.users");
}

TEST_F(EngineConstraints, ColumnChangesDeleteCleanStatisticsOnce) {
  make("t", {column("x")});
  zoq_storage::catalog::ColumnStatsInput stats{"public.t", "x", 1, 0, std::nullopt, std::nullopt, 1, "[]", "[]", "[]"};
  ASSERT_TRUE(engine->storage.catalog->save_column_stats(stats));
  // The write above went around the engine, so the engine picks it up as a stored change.
  auto t = *engine->try_table("t");
  ASSERT_EQ(t->column_stats.copy().size(), 1u);
  EXPECT_FALSE(t->column_stats_dirty.load());
  ASSERT_TRUE(engine->set_column_not_null("t", "x", true));
  EXPECT_TRUE(engine->storage.catalog->load_column_stats("public.t")->empty());
  EXPECT_TRUE(engine->try_table("t").value()->column_stats_dirty.load());
  ASSERT_TRUE(engine->set_column_type("t", "x", zoq_sql::ast::ColumnType::Text{}));
  auto missing = engine->set_column_not_null("t", "y", true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "column `y` does not exist on table `public.t`");
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  auto cols = engine->try_table("t").value()->columns.copy();
  EXPECT_TRUE(cols[0].not_null);
  EXPECT_TRUE(std::holds_alternative<zoq_sql::ast::ColumnType::Text>(cols[0].ty.node));
}

TEST_F(EngineConstraints, DocumentIdsAllocateAdvanceAndExhaust) {
  make("t", {column("x")});
  EXPECT_EQ(*engine->allocate_next_id("t"), 1u);
  EXPECT_EQ(*engine->allocate_next_id("t"), 2u);
  ASSERT_TRUE(engine->advance_next_id("t", 10));
  EXPECT_EQ(*engine->allocate_next_id("t"), 11u);
  ASSERT_TRUE(engine->advance_next_id("t", 5));
  EXPECT_EQ(*engine->allocate_next_id("t"), 12u);
  ASSERT_TRUE(engine->advance_next_id("t", std::numeric_limits<std::uint64_t>::max()));
  auto exhausted = engine->allocate_next_id("t");
  ASSERT_FALSE(exhausted);
  EXPECT_EQ(exhausted.error().to_string(), "internal error: document id space for table `t` is exhausted");
  auto unknown = engine->allocate_next_id("nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "internal error: unknown table `nope`");
}

TEST_F(EngineConstraints, TruncateEmptiesAndRestartsIds) {
  make("t", {column("x")});
  for (std::uint64_t id = 1; id <= 3; ++id) ASSERT_TRUE(engine->add_document_with_vector_values("t", id, {{"x", testing::int_value(1)}}, {}));
  ASSERT_TRUE(engine->truncate_table("t"));
  EXPECT_TRUE(engine->document_ids("t")->empty());
  EXPECT_EQ(*engine->table_doc_count("t"), 0u);
  EXPECT_EQ(*engine->allocate_next_id("t"), 1u);
  auto missing = engine->truncate_table("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "unknown table: nope");
}

TEST_F(EngineConstraints, DescribeAndColumnReads) {
  auto id = column("id", true, false, true);
  auto label = column("label");
  label.ty = zoq_sql::ast::ColumnType::Text{};
  make("t", {id, label});
  EXPECT_EQ(*engine->try_table_columns("t"), (std::vector<std::string>{"id", "label"}));
  EXPECT_TRUE(*engine->try_table_has_column("t", "label"));
  EXPECT_FALSE(*engine->try_table_has_column("t", "Label"));
  EXPECT_EQ(**engine->auto_increment_column("t"), "id");
  auto ty = engine->column_type("t", "label");
  ASSERT_TRUE(ty && *ty);
  EXPECT_TRUE(std::holds_alternative<zoq_sql::ast::ColumnType::Text>((*ty)->node));
  EXPECT_FALSE(*engine->try_describe_table("nope"));
  ASSERT_EQ((*engine->try_describe_table("t"))->size(), 2u);
  auto missing = engine->try_table_columns("nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "table `nope` does not exist");
  EXPECT_TRUE(engine->has_table("t"));
  EXPECT_FALSE(engine->has_table("nope"));
}

TEST_F(EngineConstraints, DropCascadeClearsReferencesAndRefusesOtherKinds) {
  make("users", {column("id", true)});
  auto owner = column("owner");
  owner.references = zoq_sql::ast::ForeignKeyRef{"users", "id"};
  make("docs", {column("id", true), owner});
  ASSERT_TRUE(engine->create_sequence("counter", 1, 1, false));
  auto seq = engine->try_drop_tables({"counter"}, false);
  ASSERT_FALSE(seq);
  EXPECT_EQ(seq.error().display(), "DROP TABLE: relation `public.counter` is a sequence, not a table");
  auto missing = engine->try_drop_tables({"users", "nope"}, false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "table `nope` does not exist");

  ASSERT_TRUE(engine->try_drop_tables({"users", "public.users"}, true));
  EXPECT_FALSE(engine->has_table("users"));
  engine.reset();
  engine = open_engine(dir.file("db.sqlite"));
  auto docs = engine->try_table("docs").value();
  ASSERT_TRUE(docs);
  EXPECT_FALSE(docs->columns.copy()[1].references);
  EXPECT_EQ(*engine->table_names(), std::vector<std::string>{"public.docs"});
}

}  // namespace
}  // namespace zoq_engine
