#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "document_store_test_support.h"

namespace zoq_storage::testing {
namespace {

using sqlite::catalog::Catalog;
using sqlite::document_store::SQLiteDocumentStore;

// Document i: a body field, a byte-string blob and a packed float list, all derived from i,
// so a half-written document shows as a mismatch between them.
ValueMap crash_doc(std::int64_t i) {
  return Doc({{"i", I(i)}, {"b", B(std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i)))},
              {"v", float_list(40, static_cast<double>(i))}});
}

TEST(DocumentStoreCrash, KilledWriterLeavesEveryCommittedDocumentWhole) {
  ScratchDir dir;
  const auto path = dir.file("crash.db");
  {
    auto db = ManagedConnection::open(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(Catalog::open(*db));
  }
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipefd[0]);
    auto db = ManagedConnection::open(path);
    if (!db) ::_exit(2);
    SQLiteDocumentStore store("public.t", *db);
    for (std::int64_t i = 1;; ++i) {
      // Rewrites of earlier documents interleave with new ones.
      if (!store.put(static_cast<std::uint64_t>(i), crash_doc(i))) ::_exit(3);
      if (i > 2 && !store.put(static_cast<std::uint64_t>(i / 2), crash_doc(i / 2))) ::_exit(3);
      if (::write(pipefd[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(pipefd[1]);
  std::int64_t last = 0, got = 0;
  while (last < 200 && ::read(pipefd[0], &got, sizeof got) == sizeof got) last = got;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  while (::read(pipefd[0], &got, sizeof got) == sizeof got) last = got;
  ::close(pipefd[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(last, 200);

  auto db = ManagedConnection::open(path);
  ASSERT_TRUE(db) << db.error().display();
  ASSERT_TRUE(Catalog::open(*db));
  EXPECT_EQ(one(*db, "PRAGMA integrity_check"), "ok");
  SQLiteDocumentStore store("public.t", *db);
  auto ids = store.doc_ids();
  ASSERT_TRUE(ids);
  ASSERT_GE(ids->size(), static_cast<std::size_t>(last));
  for (std::uint64_t id : *ids) {
    auto doc = store.get(id);
    ASSERT_TRUE(doc && *doc) << id << ": " << (doc ? "missing" : doc.error().display());
    EXPECT_TRUE(same_value(Value::map(**doc), Value::map(crash_doc(static_cast<std::int64_t>(id))))) << id;
  }
  for (std::int64_t i = 1; i <= last; ++i) EXPECT_TRUE(store.contains_doc_id(static_cast<std::uint64_t>(i)).value()) << i;
}

}  // namespace
}  // namespace zoq_storage::testing
