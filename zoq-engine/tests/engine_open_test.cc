// Opening engines over real database files: a new file, encryption, refused catalogs, the
// legacy sequence migration, and a full close-and-reopen round trip of the catalog.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

TEST(EngineOpen, NewFileStartsWithPublicSchemaAndNoTransaction) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->durable_catalog.schemas.copy(), std::set<std::string>{"public"});
  EXPECT_EQ(e->search_path(), std::vector<std::string>{"public"});
  EXPECT_EQ(e->transaction_depth(), 0u);
  auto stored = e->storage.catalog->load_schemas();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::vector<std::string>{"public"});
  EXPECT_GT(e->epochs.observed_data_version.load(), 0u);
}

TEST(EngineOpen, EncryptedFileNeedsItsKey) {
  ScratchDir dir;
  const auto path = dir.file("secret.sqlite");
  {
    auto e = Engine::open_encrypted(path, "correct horse");
    ASSERT_TRUE(e) << e.error().display();
    ASSERT_TRUE((*e)->create_table("notes", "", {}));
  }
  auto wrong = Engine::open_encrypted(path, "battery staple");
  EXPECT_FALSE(wrong);
  auto plain = Engine::open(path);
  EXPECT_FALSE(plain);
  auto again = Engine::open_encrypted(path, "correct horse");
  ASSERT_TRUE(again) << again.error().display();
  auto names = (*again)->table_names();
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"public.notes"});
}

TEST(EngineOpen, ReservedStoredSchemaRefusesToOpen) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->storage.catalog->save_schema("pg_catalog"));
  }
  auto e = Engine::open(path);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().display(), "storage backend error: schema name `pg_catalog` is reserved");
}

TEST(EngineOpen, LegacySequencesMigrateOnce) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->storage.catalog->set_metadata("sql_sequences_json",
                                                 R"({"order_ids":{"start":1,"increment":1,"current":41}})"));
  }
  {
    auto e = open_engine(path);
    auto meta = e->storage.catalog->get_metadata("sql_sequences_json");
    ASSERT_TRUE(meta && *meta);
    EXPECT_EQ(**meta, "{}");
    // Without "called" the legacy state counts as called: the next value follows current.
    auto v = e->nextval("order_ids");
    ASSERT_TRUE(v) << v.error();
    EXPECT_EQ(*v, 42);
  }
  auto e = open_engine(path);
  auto seqs = e->list_sequences();
  ASSERT_TRUE(seqs);
  EXPECT_EQ(*seqs, std::vector<std::string>{"public.order_ids"});
  EXPECT_EQ(*e->nextval("order_ids"), 43);
}

TEST(EngineOpen, CatalogSurvivesCloseAndReopen) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  zoq_sql::ast::ColumnDef title;
  title.name = "title";
  title.ty = zoq_sql::ast::ColumnType::Text{};
  title.not_null = true;
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->register_schema("app", false));
    ASSERT_TRUE(e->create_table("notes", R"({"name":"english"})", {"body"}));
    ASSERT_TRUE(e->create_table("app.events", "", {}));
    auto notes = e->try_table("notes");
    ASSERT_TRUE(notes && *notes);
    (*notes)->columns.replace({title});
    ASSERT_TRUE(e->try_persist_table_schema("notes"));
    ASSERT_TRUE(e->add_document_with_vector_values("notes", 1, {{"title", testing::str_value("first")}}, {}));
    ASSERT_TRUE(e->add_document_with_vector_values("notes", 7, {{"title", testing::str_value("seventh")}}, {}));
    ASSERT_TRUE(e->create_sequence("app.counter", 10, 5, false));
    ASSERT_EQ(*e->nextval("app.counter"), 10);
    ASSERT_TRUE(e->storage.catalog->save_view(
        zoq_storage::catalog::ViewRow{RelationIdentity{"app", "recent"}, R"({"query":"SELECT 1"})"}));
  }
  auto e = open_engine(path);
  EXPECT_EQ(e->durable_catalog.schemas.copy(), (std::set<std::string>{"app", "public"}));
  EXPECT_EQ(*e->table_names(), (std::vector<std::string>{"app.events", "public.notes"}));
  auto notes = e->try_table("notes");
  ASSERT_TRUE(notes && *notes);
  ASSERT_EQ((*notes)->columns.copy().size(), 1u);
  EXPECT_EQ((*notes)->columns.copy()[0].name, "title");
  EXPECT_TRUE((*notes)->columns.copy()[0].not_null);
  EXPECT_EQ((*notes)->fts_fields_copy(), std::vector<std::string>{"body"});
  EXPECT_EQ((*notes)->analyzer.copy(), R"({"name":"english"})");
  EXPECT_EQ(static_cast<std::uint64_t>((*notes)->next_doc_id), 8u);
  EXPECT_TRUE((*notes)->column_stats_dirty.load());
  EXPECT_EQ(*e->document_ids("notes"), (std::vector<std::uint64_t>{1, 7}));
  auto doc = e->get_document("notes", 7);
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ((**doc).at("title"), testing::str_value("seventh"));
  EXPECT_EQ(*e->nextval("app.counter"), 15);
  auto kind = e->try_resolve_relation_kind("app.recent");
  ASSERT_TRUE(kind && *kind);
  EXPECT_EQ((**kind).second, kKindView);
  EXPECT_EQ(*e->table_doc_count("notes"), 2u);
}

}  // namespace
}  // namespace zoq_engine
