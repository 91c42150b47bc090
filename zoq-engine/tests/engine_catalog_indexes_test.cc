// Catalog indexes and full-text fields: registration, lookup, removal, the undo when the value-index refresh
// fails, and their restore (GIN columns become full-text fields) when the file is reopened.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;

TEST(EngineCatalogIndexes, RegisterListDropAndRestore) {
  ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = open_engine(path);
    ASSERT_TRUE(e->create_table("notes", "", {}));
    ASSERT_TRUE(e->try_register_catalog_index("notes_title", "btree", "notes", {"title"}, {{"b", "1"}, {"a", "2"}, {"b", "3"}}));
    ASSERT_TRUE(e->try_register_catalog_index("notes_body", "GIN", "notes", {"body"}, {}));
    ASSERT_TRUE(e->try_register_catalog_index("gone", "btree", "notes", {"x"}, {}));
    auto row = e->catalog_index("notes_title");
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->table_name, "public.notes");
    EXPECT_EQ((*row)->columns, R"(["title"])");
    EXPECT_EQ((*row)->parameters, R"({"a":"2","b":"3"})");
    auto dropped = e->try_drop_catalog_index("gone");
    ASSERT_TRUE(dropped && *dropped);
    EXPECT_FALSE(*e->try_drop_catalog_index("gone"));
    EXPECT_FALSE(*e->has_catalog_index("gone"));
  }
  auto e = open_engine(path);
  auto rows = e->list_catalog_indexes();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].name, "notes_body");
  EXPECT_EQ((*rows)[1].name, "notes_title");
  EXPECT_EQ(e->try_table("notes").value()->fts_fields_copy(), std::vector<std::string>{"body"});
}

TEST(EngineCatalogIndexes, FailedValueIndexRefreshUndoesTheRegistration) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e->create_table("t", "", {}));
  ASSERT_TRUE(e->try_register_catalog_index("i", "btree", "t", {"a"}, {}));
  int calls = 0;
  e->hooks.refresh_value_indexes_for_table = [&](Engine&, const std::string&) -> StorageResult<void> {
    if (calls++ == 0) return std::unexpected(StorageBackendError::other("build broke"));
    return {};
  };
  auto r = e->try_register_catalog_index("i", "btree", "t", {"b"}, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "build broke");
  auto row = e->catalog_index("i");
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->columns, R"(["a"])");
  auto stored = e->storage.catalog->load_catalog_indexes();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].columns, R"(["a"])");
}

}  // namespace
}  // namespace zoq_engine

namespace zoq_engine {
namespace {

TEST(EngineFtsFields, AddWithAnalyzerDropAndReopen) {
  testing::ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = testing::open_engine(path);
    ASSERT_TRUE(e->create_table("notes", "", {}));
    auto unknown = e->add_fts_field_with_analyzer("notes", "body", "klingon");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "analyzer `klingon` is not registered");
    ASSERT_TRUE(e->storage.catalog->save_analyzer("plain", R"({"tokenizer":"whitespace"})"));
    // The analyzer was stored around the engine; the next statement picks it up.
    ASSERT_TRUE(e->add_fts_field_with_analyzer("notes", "body", "plain"));
    ASSERT_TRUE(e->add_fts_field_with_analyzer("notes", "title", std::nullopt));
    ASSERT_TRUE(e->add_fts_field_with_analyzer("notes", "title", std::nullopt));
    auto missing = e->drop_fts_field("notes", "summary");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "field `public.notes`.`summary` is not registered in the physical FTS index");
    auto no_table = e->drop_fts_field("nope", "x");
    ASSERT_FALSE(no_table);
    EXPECT_EQ(no_table.error(), "unknown table `nope`");
  }
  {
    auto e = testing::open_engine(path);
    EXPECT_EQ(e->try_table("notes").value()->fts_fields_copy(), (std::vector<std::string>{"body", "title"}));
    auto bindings = e->durable_catalog.table_field_analyzers.copy();
    EXPECT_EQ(bindings.at({"public.notes", "body"}), (std::pair<std::string, std::string>{"plain", "both"}));
    ASSERT_TRUE(e->drop_fts_field("notes", "body"));
  }
  auto e = testing::open_engine(path);
  EXPECT_EQ(e->try_table("notes").value()->fts_fields_copy(), std::vector<std::string>{"title"});
  EXPECT_TRUE(e->durable_catalog.table_field_analyzers.copy().empty());
}

}  // namespace
}  // namespace zoq_engine

namespace zoq_engine {
namespace {

TEST(EngineCatalogIndexes, VectorIndexOnANonVectorColumnRefusesToRestore) {
  testing::ScratchDir dir;
  const auto path = dir.file("db.sqlite");
  {
    auto e = testing::open_engine(path);
    ASSERT_TRUE(e->create_table("docs", "", {}));
    zoq_sql::ast::ColumnDef body;
    body.name = "body";
    body.ty = zoq_sql::ast::ColumnType::Text{};
    ASSERT_TRUE(e->try_register_column("docs", body));
    ASSERT_TRUE(e->try_register_catalog_index("docs_body_hnsw", "HNSW", "docs", {"body"}, {}));
  }
  auto e = Engine::open(path);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().display(),
            "storage backend error: vector index `docs_body_hnsw` references missing or non-vector column `public.docs`.`body`");
}

}  // namespace
}  // namespace zoq_engine
