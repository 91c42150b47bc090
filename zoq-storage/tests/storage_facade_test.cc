#include <gtest/gtest.h>

#include "catalog_fixture.h"
#include "zoq-storage/backend.h"
#include "zoq-storage/sqlite_catalog_facade.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using backend::SQLiteStorageBackend;
using backend::StorageBackendErrorKind;
using zoq_storage::testing::outcome;

class StorageFacadeTest : public zoq_storage::testing::CatalogFixture {
 protected:
  void SetUp() override {
    CatalogFixture::SetUp();
    auto facade = SQLiteCatalogFacade::open(db());
    ASSERT_TRUE(facade) << facade.error().display();
    facade_ = *facade;
    backend_.emplace(db());
  }
  std::shared_ptr<zoq_storage::catalog::CatalogFacade> facade_;
  std::optional<SQLiteStorageBackend> backend_;
};

TEST_F(StorageFacadeTest, CatalogErrorsArriveWrappedAndUnchanged) {
  const std::string too_big = "9223372036854775808";
  struct Case {
    const char* what;
    backend::StorageResult<void> result;
    std::string text;
  };
  Case cases[] = {
      {"id range", facade_->save_vertex(9223372036854775808ULL, "L", "{}"),
       "storage backend error: vertex id " + too_big + " exceeds the SQLite INTEGER range"},
      {"missing schema", facade_->save_view({{"nope", "v"}, "{}"}),
       "storage backend error: schema `nope` does not exist for relation `nope.v`"},
      {"stats snapshot", facade_->replace_column_stats("t", {{"u", "c", 0, 0, {}, {}, 0, "[]", "[]", "[]"}}),
       "storage backend error: column stats row for table `u` cannot be stored in snapshot `t`"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result) << c.what;
    EXPECT_EQ(c.result.error().kind, StorageBackendErrorKind::SQLite) << c.what;
    EXPECT_EQ(c.result.error().display(), c.text) << c.what;
  }
  EXPECT_EQ(facade_->fts_storage_was_reset(), catalog_->fts_storage_was_reset());
  EXPECT_TRUE(facade_->migrate_relation_namespace());
}

TEST_F(StorageFacadeTest, RenameOfTheSameIdentityRunsNothing) {
  // No table t exists: anything that ran would fail with "does not exist".
  EXPECT_EQ(outcome(facade_->rename_table_data("t", "public.t")), "ok");
  EXPECT_EQ(outcome(facade_->rename_table_data("t", "public.u")), "storage backend error: table `t` does not exist");
}

TEST_F(StorageFacadeTest, BackendTransactionsCoverCatalogWrites) {
  EXPECT_TRUE(backend_->persists_btree_indexes());
  struct Case {
    const char* what;
    backend::StorageResult<void> result;
    std::string text;
  };
  Case outside[] = {
      {"commit", backend_->commit_transaction(), "no active transaction for this sqlite session"},
      {"rollback", backend_->rollback_transaction(), "no active transaction for this sqlite session"},
      {"savepoint", backend_->savepoint("s"), "no active transaction for this sqlite session"},
  };
  for (const auto& c : outside) EXPECT_EQ(outcome(c.result), c.text) << c.what;

  ASSERT_TRUE(backend_->begin_transaction());
  EXPECT_EQ(outcome(backend_->begin_read_transaction()), "transaction already active for this sqlite session");
  ASSERT_TRUE(facade_->save_model("kept", "1"));
  ASSERT_TRUE(backend_->savepoint("s"));
  ASSERT_TRUE(facade_->save_model("undone", "2"));
  ASSERT_TRUE(backend_->rollback_to_savepoint("s"));
  ASSERT_TRUE(backend_->release_savepoint("s"));
  ASSERT_TRUE(backend_->commit_transaction());
  auto models = facade_->load_models();
  ASSERT_TRUE(models);
  EXPECT_EQ(*models, (std::vector<NamedText>{{"kept", "1"}}));

  // A failing operation aborts the transaction; its commit rolls back and says why.
  ASSERT_TRUE(backend_->begin_transaction());
  ASSERT_TRUE(facade_->save_model("lost", "3"));
  ASSERT_FALSE(facade_->save_view({{"nope", "v"}, "{}"}));
  EXPECT_EQ(outcome(backend_->commit_transaction()),
            "sqlite transaction was aborted by an earlier storage error: storage backend error: schema `nope` does "
            "not exist for relation `nope.v`");
  EXPECT_EQ(facade_->load_models()->size(), 1u);

  ASSERT_TRUE(backend_->begin_read_transaction());
  ASSERT_TRUE(backend_->commit_transaction());
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
