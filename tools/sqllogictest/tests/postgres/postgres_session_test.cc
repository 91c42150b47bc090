// Runs against the server pg_fixture.sh starts for it (PGHOST and friends name it).
#include <gtest/gtest.h>

#include "sqllogictest/postgres_session.h"
#include "sqllogictest/result_format.h"

namespace zoq_tools::sqllogictest {
namespace {

std::unique_ptr<PostgresSession> open_session() {
  auto s = PostgresSession::open("");
  EXPECT_TRUE(s.has_value()) << s.error();
  return s ? std::move(*s) : nullptr;
}

std::vector<std::string> printed(SqlSession& session, std::string_view sql, std::string_view types) {
  auto r = session.run(sql);
  EXPECT_TRUE(r.has_value()) << sql << ": " << r.error();
  if (!r) return {};
  EXPECT_EQ(r->column_count, types.size()) << sql;
  return format_result(r->rows, types, SortMode::NoSort);
}

TEST(PostgresSession, ValuesPrintByTheRunnersRules) {
  auto s = open_session();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->engine_name(), "postgresql");
  EXPECT_EQ(printed(*s, "SELECT true, false, NULL::boolean, 1 < 2", "TTTT"),
            (std::vector<std::string>{"true", "false", "NULL", "true"}));
  EXPECT_EQ(printed(*s, "SELECT 7::int2, 2147483647, 9223372036854775807::int8, 2.5::float8, 1.0 / 3, 12.50", "IIIIRT"),
            (std::vector<std::string>{"7", "2147483647", "9223372036854775807", "2", "0.333", "12.50"}));
  EXPECT_EQ(printed(*s, "SELECT '', 'a b', NULL::text, 'x' || chr(10) || 'y', 'infinity'::float8", "TTTTR"),
            (std::vector<std::string>{"(empty)", "a b", "NULL", "x@y", "inf"}));
  EXPECT_EQ(printed(*s, "SELECT x, x * 1.5 FROM (VALUES (1), (2)) AS v(x) ORDER BY x", "IR"),
            (std::vector<std::string>{"1", "1.500", "2", "3.000"}));
}

TEST(PostgresSession, StatementsAndErrors) {
  auto s = open_session();
  ASSERT_TRUE(s);
  auto created = s->run("CREATE TABLE t (a int PRIMARY KEY, b text); INSERT INTO t VALUES (1, 'one')");
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_EQ(created->column_count, 0u);
  EXPECT_TRUE(created->rows.empty());
  EXPECT_EQ(printed(*s, "SELECT b FROM t", "T"), (std::vector<std::string>{"one"}));

  // The primary message alone: no severity, SQLSTATE or position.
  EXPECT_EQ(s->run("SELECT 1 / 0").error(), "division by zero");
  EXPECT_EQ(s->run("INSERT INTO t VALUES (1, 'again')").error(),
            "duplicate key value violates unique constraint \"t_pkey\"");
  EXPECT_EQ(s->run("SELEC 1").error(), "syntax error at or near \"SELEC\"");
  // A failed statement leaves the session usable.
  EXPECT_EQ(printed(*s, "SELECT count(*) FROM t", "I"), (std::vector<std::string>{"1"}));
  // A COPY through the client has no data here; it fails without leaving the connection stuck.
  EXPECT_EQ(s->run("COPY t FROM STDIN").error(), "COPY to or from the client is not supported by the runner");
  EXPECT_EQ(s->run("COPY t TO STDOUT").error(), "COPY to or from the client is not supported by the runner");
  EXPECT_EQ(printed(*s, "SELECT count(*) FROM t", "I"), (std::vector<std::string>{"1"}));
  auto empty = s->run("");
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_EQ(empty->column_count, 0u);
}

TEST(PostgresSession, EachSessionHasItsOwnDatabaseDroppedOnClose) {
  auto observer = open_session();
  auto first = open_session();
  ASSERT_TRUE(observer && first);
  ASSERT_TRUE(first->run("CREATE TABLE only_here (x int)").has_value());
  {
    auto second = open_session();
    ASSERT_TRUE(second);
    EXPECT_NE(second->database(), first->database());
    EXPECT_EQ(second->run("SELECT * FROM only_here").error(), "relation \"only_here\" does not exist");
  }
  const std::string name = first->database();
  const std::string count_sql = "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'";
  EXPECT_EQ(printed(*observer, count_sql, "I"), (std::vector<std::string>{"1"}));
  first.reset();
  EXPECT_EQ(printed(*observer, count_sql, "I"), (std::vector<std::string>{"0"}));
}

TEST(PostgresSession, RefusedConnectionsSayWhy) {
  auto s = PostgresSession::open("host=/nonexistent-socket-folder connect_timeout=2");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().starts_with("cannot connect to PostgreSQL: ")) << s.error();
  auto bad_db = PostgresSession::open("dbname=no_such_database");
  ASSERT_FALSE(bad_db.has_value());
  EXPECT_NE(bad_db.error().find("no_such_database"), std::string::npos) << bad_db.error();
}

}  // namespace
}  // namespace zoq_tools::sqllogictest
