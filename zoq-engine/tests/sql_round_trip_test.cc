// The engine handle through SQL only: what a session creates (schemas, tables with rows,
// sequences, views, routines) is all back after the file is closed and opened again, and
// explicit transactions opened by several threads on one handle neither lose nor mix rows.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_support.h"
#include "sql_render.h"

namespace zoq_engine {
namespace {

using testing::ScratchDir;
using testing::open_engine;
using testing::render_result;

TEST(SqlRoundTrip, EverythingCreatedIsBackAfterReopening) {
  ScratchDir dir;
  const std::vector<std::string> setup = {
      "CREATE SCHEMA notes",
      "CREATE TABLE notes.pages (id INT PRIMARY KEY, title TEXT NOT NULL, words INT DEFAULT 0)",
      "INSERT INTO notes.pages (id, title, words) VALUES (1, 'alpha', 10), (2, 'beta', 20)",
      "CREATE SEQUENCE page_seq START 5",
      "SELECT nextval('page_seq')",
      "CREATE VIEW long_pages AS SELECT title FROM notes.pages WHERE words > 15",
      "CREATE FUNCTION total_words() RETURNS INT LANGUAGE plpgsql AS $$ DECLARE n INT; "
      "BEGIN SELECT sum(words) INTO n FROM notes.pages; RETURN n; END $$",
  };
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"SELECT id, title, words FROM notes.pages ORDER BY id", "id,title,words|1,alpha,10|2,beta,20"},
      {"SELECT title FROM long_pages", "title|beta"},
      {"SELECT total_words() AS n", "n|30"},
      {"SELECT nextval('page_seq') AS v", "v|6"},
      {"SELECT table_schema, table_name FROM information_schema.tables WHERE table_name = 'pages'",
       "table_schema,table_name|notes,pages"},
  };
  {
    auto e = open_engine(dir.file("db.sqlite"));
    ASSERT_TRUE(e);
    for (const auto& sql : setup) {
      auto r = e->sql(sql, {});
      ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
    }
  }
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e);
  for (const auto& [sql, expected] : checks) EXPECT_EQ(render_result(e->sql(sql, {})), expected) << sql;
}

// Each thread runs BEGIN / two INSERTs / COMMIT (every third round ROLLBACK) through SQL on one
// handle: a transaction belongs to the thread that began it.
TEST(SqlRoundTrip, ThreadsTransactionsThroughSqlLoseAndMixNothing) {
  ScratchDir dir;
  auto e = open_engine(dir.file("db.sqlite"));
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->sql("CREATE TABLE log (thread INT, round INT)", {}));
  constexpr int kThreads = 6;
  constexpr int kRounds = 12;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto run = [&](const std::string& sql) {
        if (!e->sql(sql, {})) ++failures;
      };
      for (int r = 0; r < kRounds; ++r) {
        run("BEGIN");
        for (int k = 0; k < 2; ++k) {
          run("INSERT INTO log (thread, round) VALUES (" + std::to_string(t) + ", " + std::to_string(r) + ")");
          std::this_thread::yield();
        }
        run(r % 3 == 2 ? "ROLLBACK" : "COMMIT");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);

  auto rows = e->sql("SELECT thread, round, count(*) AS n FROM log GROUP BY thread, round", {});
  ASSERT_TRUE(rows) << rows.error().to_string();
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  for (const auto& row : rows->rows) {
    const auto thread = row.at("thread").as_int();
    const auto round = row.at("round").as_int();
    EXPECT_EQ(row.at("n").as_int(), 2) << thread << "/" << round;
    EXPECT_NE(round % 3, 2) << "a rolled-back round was kept: " << thread << "/" << round;
    seen.emplace(thread, round);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * (kRounds - kRounds / 3)));
}

}  // namespace
}  // namespace zoq_engine
