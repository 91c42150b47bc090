// Data changes through Engine::sql against a real database file: the application's upsert with
// parameters, what stays stored after a failure, document ids and identity columns, vector
// columns, and the referential actions' effects seen through the stored documents.
#include <gtest/gtest.h>

#include "engine_test_support.h"

namespace zoq_engine {
namespace {

using testing::CancellingScalar;
using zoq_core::types::value::Value;
using zoq_sql::params::SQLParam;

class SqlDataChanges : public testing::EngineFixture {
 protected:
  void ok(const std::string& sql, std::vector<SQLParam> params = {}) {
    auto r = engine->sql(sql, params);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }

  SQLError fails(const std::string& sql) {
    auto r = engine->sql(sql);
    EXPECT_FALSE(r) << sql;
    return r ? SQLError::internal("statement succeeded") : r.error();
  }

  std::uint64_t affected(const std::string& sql, std::vector<SQLParam> params = {}) {
    auto r = engine->sql(sql, params);
    EXPECT_TRUE(r) << sql << ": " << (r ? "" : r.error().to_string());
    return r ? r->affected_rows : 0;
  }

  std::int64_t count(const std::string& table) {
    auto r = engine->sql("SELECT count(*) AS n FROM " + table);
    EXPECT_TRUE(r);
    return r ? r->rows.at(0).at("n").as_int() : -1;
  }
};

TEST_F(SqlDataChanges, ApplicationUpsertWithParametersInsertsThenUpdates) {
  ok("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT, updated INTEGER DEFAULT 0)");
  const std::string upsert =
      "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value";
  EXPECT_EQ(affected(upsert, {SQLParam::scalar(Value::str("theme")), SQLParam::scalar(Value::str("dark"))}), 1u);
  EXPECT_EQ(affected(upsert, {SQLParam::scalar(Value::str("theme")), SQLParam::scalar(Value::str("light"))}), 1u);
  EXPECT_EQ(affected(upsert, {SQLParam::scalar(Value::str("lang")), SQLParam::scalar(Value::str("en"))}), 1u);

  auto rows = engine->sql("SELECT key, value FROM settings ORDER BY key");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[0].at("value").as_str(), "en");
  EXPECT_EQ(rows->rows[1].at("value").as_str(), "light");

  // The rows survive a new connection to the file.
  reopen();
  if (HasFatalFailure()) return;
  EXPECT_EQ(count("settings"), 2);
}

TEST_F(SqlDataChanges, ViolationsKeepTheirTextsAndCode) {
  ok("CREATE TABLE p (id INTEGER PRIMARY KEY, email TEXT, CONSTRAINT email_key UNIQUE (email))");
  ok("INSERT INTO p VALUES (1, 'a@x')");
  struct Case {
    std::string sql;
    std::string text;
  };
  const Case cases[] = {
      {"INSERT INTO p VALUES (1, 'b@x')",
       "type mismatch: PRIMARY KEY constraint violated: duplicate value for columns (id) in table `p`"},
      {"INSERT INTO p VALUES (2, 'a@x')",
       "type mismatch: UNIQUE constraint `email_key` violated: duplicate value for columns (email) in table `p`"},
      {"UPDATE p SET email = 'a@x' WHERE id = 1 RETURNING id", ""},
  };
  for (const auto& c : cases) {
    auto r = engine->sql(c.sql);
    if (c.text.empty()) {
      EXPECT_TRUE(r) << c.sql << ": " << r.error().to_string();
      continue;
    }
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().sqlstate(), "42804") << c.sql;
    EXPECT_EQ(r.error().to_string(), c.text) << c.sql;
  }
}

TEST_F(SqlDataChanges, FailingStatementInsideATransactionLeavesNoneOfItsRows) {
  ok("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
  ok("BEGIN");
  ok("INSERT INTO t VALUES (1, 'kept')");
  auto bad = engine->sql("INSERT INTO t VALUES (2, 'x'), (3, NULL)");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "type mismatch: NOT NULL constraint violated: column `v` in table `t`");
  auto cascade = engine->sql("UPDATE t SET v = NULL");
  ASSERT_FALSE(cascade);
  ok("COMMIT");
  auto rows = engine->sql("SELECT id, v FROM t");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 1u);
  EXPECT_EQ(rows->rows[0].at("v").as_str(), "kept");
  EXPECT_EQ(engine->transaction_depth(), 0u);
}

TEST_F(SqlDataChanges, IdentityAndPrimaryKeyValuesAreDocumentIds) {
  ok("CREATE TABLE log (n INTEGER GENERATED ALWAYS AS IDENTITY, msg TEXT)");
  ok("INSERT INTO log (n, msg) VALUES (42, 'explicit')");
  ok("INSERT INTO log (msg) VALUES ('next')");
  auto doc = engine->get_document("log", 43);
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ((*doc)->at("msg").as_str(), "next");
  EXPECT_EQ((*doc)->at("n").as_int(), 43);

  // Moving an INTEGER PRIMARY KEY moves the document and the id counter.
  ok("CREATE TABLE k (id INTEGER GENERATED ALWAYS AS IDENTITY PRIMARY KEY, v TEXT)");
  ok("INSERT INTO k (v) VALUES ('a')");
  ok("UPDATE k SET id = 5 WHERE v = 'a'");
  auto moved = engine->get_document("k", 5);
  ASSERT_TRUE(moved && *moved);
  auto old = engine->get_document("k", 1);
  ASSERT_TRUE(old);
  EXPECT_FALSE(*old);
  ok("INSERT INTO k (v) VALUES ('b')");
  auto ids = engine->table_doc_ids("k");
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, (std::vector<std::uint64_t>{5, 6}));
}

TEST_F(SqlDataChanges, InsertSelectReadsItsSourceBeforeWriting) {
  ok("CREATE TABLE n (id INTEGER PRIMARY KEY, v INTEGER)");
  ok("INSERT INTO n VALUES (1, 1), (2, 2)");
  EXPECT_EQ(affected("INSERT INTO n (id, v) SELECT id + 10, v FROM n"), 2u);
  EXPECT_EQ(count("n"), 4);
}

TEST_F(SqlDataChanges, TableWithoutColumnsTakesListedColumnsOnly) {
  ok("CREATE TABLE loose ()");
  auto refused = engine->sql("INSERT INTO loose VALUES (1)");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "unsupported SQL feature: INSERT without column list against a table with no schema");
  ok("INSERT INTO loose (a, b) VALUES (1, 'x')");
  auto ids = engine->table_doc_ids("loose");
  ASSERT_TRUE(ids && ids->size() == 1);
  auto doc = engine->get_document("loose", ids->front());
  ASSERT_TRUE(doc && *doc);
  EXPECT_EQ((*doc)->size(), 2u);
}

TEST_F(SqlDataChanges, VectorOfTheWrongLengthIsRefusedBeforeAnyWrite) {
  ok("CREATE TABLE emb (id INTEGER PRIMARY KEY, v VECTOR(3))");
  auto wrong = engine->sql("INSERT INTO emb VALUES (2, ARRAY[1, 2])");
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().as<SQLError::VectorDimMismatch>(), nullptr) << wrong.error().to_string();
  EXPECT_EQ(count("emb"), 0);
}

TEST_F(SqlDataChanges, CascadesCountOnlyTheTargetRows) {
  ok("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  ok("CREATE TABLE child (id INTEGER PRIMARY KEY, pid INTEGER REFERENCES parent (id) ON DELETE CASCADE "
     "ON UPDATE SET NULL)");
  ok("INSERT INTO parent VALUES (1), (2)");
  ok("INSERT INTO child VALUES (10, 1), (11, 1), (12, 2)");
  EXPECT_EQ(affected("DELETE FROM parent WHERE id = 1"), 1u);
  EXPECT_EQ(count("child"), 1);
  EXPECT_EQ(affected("UPDATE parent SET id = 3 WHERE id = 2"), 1u);
  auto doc = engine->get_document("child", 12);
  ASSERT_TRUE(doc && *doc);
  auto pid = (*doc)->find("pid");
  EXPECT_TRUE(pid == (*doc)->end() || pid->second.is_null());
}

TEST_F(SqlDataChanges, SetNullOnANotNullChildFailsTheWholeStatement) {
  ok("CREATE TABLE parent (id INTEGER PRIMARY KEY)");
  ok("CREATE TABLE child (id INTEGER PRIMARY KEY, pid INTEGER NOT NULL REFERENCES parent (id) ON DELETE SET NULL)");
  ok("INSERT INTO parent VALUES (1), (2)");
  ok("INSERT INTO child VALUES (10, 2)");
  auto r = engine->sql("DELETE FROM parent");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "type mismatch: NOT NULL constraint violated: column `pid` in table `public.child`");
  EXPECT_EQ(count("parent"), 2);
}

TEST_F(SqlDataChanges, CancelStopsTheRowLoopAndUndoesTheStatement) {
  ASSERT_TRUE(engine->register_scalar_function("cancel_me", std::make_shared<CancellingScalar>(*engine)));
  ok("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)");
  ok("INSERT INTO t VALUES (1, 0), (2, 0)");
  for (const char* sql : {"INSERT INTO t VALUES (3, cancel_me()), (4, 0)", "UPDATE t SET v = cancel_me() + id",
                          "DELETE FROM t WHERE cancel_me() = 1"}) {
    auto r = engine->sql(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().sqlstate(), "57014") << sql << ": " << r.error().to_string();
  }
  EXPECT_EQ(count("t"), 2);
  EXPECT_EQ(count("t WHERE v = 0"), 2);
}

}  // namespace
}  // namespace zoq_engine
