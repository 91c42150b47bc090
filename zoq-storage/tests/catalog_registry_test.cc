#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "catalog_test_support.h"
#include "test_support.h"
#include "zoq-storage/catalog.h"
#include "zoq-storage/catalog_lifecycle.h"

namespace zoq_storage::sqlite::catalog {
namespace {

using zoq_storage::testing::exec;
using zoq_storage::testing::one;
using zoq_storage::testing::rows;
using zoq_storage::testing::ScratchDir;

class CatalogRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = ManagedConnection::open(dir_.file("registry.db"));
    ASSERT_TRUE(db);
    auto catalog = Catalog::open(*db);
    ASSERT_TRUE(catalog) << catalog.error().display();
    catalog_.emplace(std::move(*catalog));
  }
  const ManagedConnection& db() const { return catalog_->connection(); }
  SQLiteResult<void> claim(RelationIdentity id, RelationKind kind) {
    return db().with([&](Connection& c) { return Catalog::claim_relation(c, id, kind); });
  }
  SQLiteResult<void> release(RelationIdentity id, RelationKind kind) {
    return db().with([&](Connection& c) { return Catalog::release_relation(c, id, kind); });
  }

  ScratchDir dir_;
  std::optional<Catalog> catalog_;
};

TEST_F(CatalogRegistryTest, ClaimsAndReleases) {
  const RelationIdentity t{"public", "t"};
  ASSERT_TRUE(claim(t, RelationKind::Table));
  ASSERT_TRUE(claim(t, RelationKind::Table));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _relations"), "1");

  struct Case {
    const char* name;
    SQLiteResult<void> result;
    std::string error;
  };
  Case cases[] = {
      {"claim as view", claim(t, RelationKind::View), "storage backend error: relation `public.t` already exists as table"},
      {"missing schema", claim({"Sales", "t"}, RelationKind::Table),
       "storage backend error: schema `Sales` does not exist for relation `\"Sales\".t`"},
      {"release as view", release(t, RelationKind::View), "storage backend error: catalog relation `public.t` is table, not view"},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().display(), c.error) << c.name;
  }
  ASSERT_TRUE(release({"public", "absent"}, RelationKind::Sequence));
  EXPECT_EQ(one(db(), "SELECT kind FROM _relations"), "table");
  ASSERT_TRUE(release(t, RelationKind::Table));
  EXPECT_EQ(one(db(), "SELECT COUNT(*) FROM _relations"), "0");
}

TEST_F(CatalogRegistryTest, NamespaceCheckFindsOrphansAndBrokenKeys) {
  ASSERT_TRUE(catalog_->migrate_relation_namespace());
  ASSERT_TRUE(claim({"public", "v"}, RelationKind::View));
  auto orphan = catalog_->migrate_relation_namespace();
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().display(), "storage backend error: catalog relation `public.v` has no view child");

  ASSERT_TRUE(exec(db(), "INSERT INTO _views (schema_name, relation_name, definition_json) VALUES ('public', 'v', '{}')"));
  ASSERT_TRUE(catalog_->migrate_relation_namespace());
  ASSERT_TRUE(exec(db(), "PRAGMA foreign_keys = OFF; INSERT INTO _views VALUES ('public', 'w', 'view', '{}')"));
  auto broken = catalog_->migrate_relation_namespace();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().display(), "storage backend error: relation catalog foreign-key violation in `_views` row 2");
}

TEST_F(CatalogRegistryTest, SchemasAndMetadata) {
  ASSERT_TRUE(catalog_->save_schema("sales"));
  ASSERT_TRUE(catalog_->save_schema("sales"));
  EXPECT_EQ(catalog_->load_schemas().value(), (std::vector<std::string>{"public", "sales"}));
  ASSERT_TRUE(claim({"sales", "t"}, RelationKind::Table));
  auto refused = catalog_->drop_schema("sales");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "storage backend error: schema `sales` still owns catalog relations");
  ASSERT_TRUE(release({"sales", "t"}, RelationKind::Table));
  ASSERT_TRUE(catalog_->drop_schema("sales"));
  EXPECT_EQ(catalog_->load_schemas().value(), std::vector<std::string>{"public"});

  EXPECT_EQ(catalog_->get_metadata("k").value(), std::nullopt);
  ASSERT_TRUE(catalog_->set_metadata("k", "v1"));
  ASSERT_TRUE(catalog_->set_metadata("k", "v2"));
  EXPECT_EQ(catalog_->get_metadata("k").value(), "v2");
}

TEST_F(CatalogRegistryTest, FullTextSideTablesOfOneTableOnly) {
  namespace lc = catalog_lifecycle;
  ASSERT_TRUE(claim({"public", "docs"}, RelationKind::Table));
  ASSERT_TRUE(claim({"public", "docs_x"}, RelationKind::Table));
  ASSERT_TRUE(exec(db(), "INSERT INTO _tables (schema_name, relation_name, analyzer, fts_fields, vector_fields) VALUES "
                         "('public', 'docs', 's', '[]', '[]'), ('public', 'docs_x', 's', '[]', '[]')"));
  for (const char* t : {"public.docs", "other.docs", "public.docsx", "public.docs_x"}) {
    for (const char* kind : {"_skip_", "_blockmax_"}) {
      ASSERT_TRUE(exec(db(), "CREATE TABLE \"" + std::string(kind) + t + "_body\" (term TEXT)"));
    }
  }
  ASSERT_TRUE(db().with([](Connection& c) { return lc::drop_fts_aux_tables_for_table(c, "public.docs"); }));
  EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE '%_body' ORDER BY name"),
            (std::vector<std::string>{"_blockmax_other.docs_body", "_blockmax_public.docs_x_body",
                                      "_blockmax_public.docsx_body", "_skip_other.docs_body",
                                      "_skip_public.docs_x_body", "_skip_public.docsx_body"}));
}

TEST_F(CatalogRegistryTest, RenamedFieldRowsKeepExistingOnes) {
  namespace lc = catalog_lifecycle;
  ASSERT_TRUE(exec(db(), "INSERT INTO _field_stats VALUES ('public.t', 'old', 1), ('public.t', 'new', 2),"
                         " ('public.u', 'old', 3); INSERT INTO _doc_lengths VALUES ('public.t', 1, 'old', 4)"));
  ASSERT_TRUE(db().with([](Connection& c) -> SQLiteResult<void> {
    if (auto r = lc::rename_field_rows_or_keep_existing(c, "_field_stats", "field", "public.t", "old", "new"); !r) return r;
    if (auto r = lc::rename_field_rows_or_keep_existing(c, "_doc_lengths", "field", "public.t", "old", "new"); !r) return r;
    return lc::rename_field_rows_or_keep_existing(c, "_no_such_table", "field", "public.t", "old", "new");
  }));
  EXPECT_EQ(rows(db(), "SELECT table_name, field, total_length FROM _field_stats ORDER BY 1, 2"),
            (std::vector<std::string>{"public.t|new|2", "public.u|old|3"}));
  EXPECT_EQ(one(db(), "SELECT field FROM _doc_lengths"), "new");

  ASSERT_TRUE(exec(db(), "CREATE TABLE \"_skip_public.t_a\" (x); CREATE TABLE \"_skip_public.t_b\" (y);"
                         "CREATE TABLE \"_blockmax_public.t_a\" (z)"));
  ASSERT_TRUE(db().with([](Connection& c) { return lc::rename_fts_aux_tables_for_field(c, "public.t", "a", "b"); }));
  EXPECT_EQ(rows(db(), "SELECT name FROM sqlite_master WHERE name LIKE '%public.t_%' ORDER BY name"),
            (std::vector<std::string>{"_blockmax_public.t_b", "_skip_public.t_b"}));
  EXPECT_EQ(one(db(), "SELECT name FROM pragma_table_info('_skip_public.t_b')"), "y");  // the existing one is kept
}

// A writer killed in the middle of a stream of commits leaves a file that opens with every
// commit it reported present.
TEST(CatalogCrashSafety, KilledWriterLosesNoCommittedWrite) {
  ScratchDir dir;
  const auto path = dir.file("crash.db");
  {
    auto db = ManagedConnection::open_encrypted(path, "crash key");
    ASSERT_TRUE(db);
    ASSERT_TRUE(Catalog::open(*db));
  }
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    auto db = ManagedConnection::open_encrypted(path, "crash key");
    if (!db) ::_exit(2);
    for (std::int64_t i = 1;; ++i) {
      auto r = db->with([&](Connection& c) -> SQLiteResult<void> {
        if (auto b = c.execute_batch("BEGIN IMMEDIATE"); !b) return b;
        auto ins = c.execute("INSERT INTO _documents (table_name, doc_id, body) VALUES ('public.t', ?1, ?2)", i,
                             std::string(200, 'x'));
        if (!ins) return std::unexpected(ins.error());
        return c.execute_batch("COMMIT");
      });
      if (!r) ::_exit(3);
      if (::write(pipefd[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(pipefd[1]);
  std::int64_t last = 0, got = 0;
  while (last < 300 && ::read(pipefd[0], &got, sizeof got) == sizeof got) last = got;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Commits the child reported after `last` may also be there; none before may be missing.
  while (::read(pipefd[0], &got, sizeof got) == sizeof got) last = got;
  ::close(pipefd[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(last, 300);

  auto db = ManagedConnection::open_encrypted(path, "crash key");
  ASSERT_TRUE(db) << db.error().display();
  ASSERT_TRUE(Catalog::open(*db));
  const auto count = std::stoll(one(*db, "SELECT COUNT(*) FROM _documents"));
  EXPECT_GE(count, last);
  EXPECT_EQ(one(*db, "SELECT COUNT(*) FROM _documents WHERE doc_id <= " + std::to_string(last)), std::to_string(last));
  EXPECT_EQ(one(*db, "PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace zoq_storage::sqlite::catalog
