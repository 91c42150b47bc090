// The runner's session over a PostgreSQL server (through libpq): each session works in a new
// database of its own, created on open and dropped on close, so that test files neither see
// nor leave anything behind on the server. Results come back with their values converted by
// postgres_value, errors as PostgreSQL's primary message.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "sqllogictest/script_runner.h"
#include "sqllogictest/sql_session.h"

struct pg_conn;

namespace zoq_tools::sqllogictest {

class PostgresSession : public SqlSession {
 public:
  // `conninfo` is a libpq connection string or URI naming a server and a database to connect
  // to first; what it leaves out comes from the PG* environment variables. The role needs
  // the right to create databases.
  static std::expected<std::unique_ptr<PostgresSession>, std::string> open(const std::string& conninfo);

  ~PostgresSession() override;
  PostgresSession(const PostgresSession&) = delete;
  PostgresSession& operator=(const PostgresSession&) = delete;

  std::expected<StatementResult, std::string> run(std::string_view sql) override;
  std::string_view engine_name() const override { return kPostgresEngineName; }

  // The scratch database this session works in.
  const std::string& database() const { return database_; }

 private:
  struct ConnectionDeleter {
    void operator()(pg_conn* c) const;
  };
  using Connection = std::unique_ptr<pg_conn, ConnectionDeleter>;

  PostgresSession(Connection admin, Connection conn, std::string database)
      : admin_(std::move(admin)), conn_(std::move(conn)), database_(std::move(database)) {}

  // Connected to the database named by the connection info; drops the scratch database
  // once the session's own connection is closed.
  Connection admin_;
  Connection conn_;
  std::string database_;
};

}  // namespace zoq_tools::sqllogictest
