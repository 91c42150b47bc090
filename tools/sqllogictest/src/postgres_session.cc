#include "sqllogictest/postgres_session.h"

#include <libpq-fe.h>

#include <array>

#include <fmt/format.h>

#include "sqllogictest/postgres_value.h"
#include "zoq-core/ids.h"

namespace zoq_tools::sqllogictest {
namespace {

using zoq_core::types::value::Value;

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// libpq's message of a failed connection, or of a failure with no result at all.
std::string connection_error(const PGconn* conn) {
  auto text = trimmed(conn ? PQerrorMessage(conn) : "out of memory");
  return text.empty() ? std::string("the connection failed") : text;
}

// The primary message alone ("division by zero"), as our engine's display texts carry no
// severity or position: the same `statement error` text then fits both.
std::string result_error(const PGconn* conn, const PGresult* result) {
  if (!result) return connection_error(conn);
  if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) return primary;
  auto text = trimmed(PQresultErrorMessage(result));
  return text.empty() ? std::string(PQresStatus(PQresultStatus(result))) : text;
}

// Notices (e.g. "table does not exist, skipping") would only clutter the report.
void ignore_notice(void*, const char*) {}

std::expected<void, std::string> exec_command(PGconn* conn, const std::string& sql) {
  Result r(PQexec(conn, sql.c_str()), &PQclear);
  if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return std::unexpected(result_error(conn, r.get()));
  return {};
}

std::string quote_identifier(PGconn* conn, const std::string& name) {
  std::unique_ptr<char, decltype(&PQfreemem)> q(PQescapeIdentifier(conn, name.data(), name.size()), &PQfreemem);
  return q ? std::string(q.get()) : fmt::format("\"{}\"", name);
}

void finish_copy(PGconn* conn, ExecStatusType status) {
  if (status == PGRES_COPY_IN) {
    (void)PQputCopyEnd(conn, "the test runner sends no COPY data");
  } else {
    char* row = nullptr;
    while (PQgetCopyData(conn, &row, 0) > 0) PQfreemem(row);
  }
  while (PGresult* rest = PQgetResult(conn)) PQclear(rest);
}

}  // namespace

void PostgresSession::ConnectionDeleter::operator()(pg_conn* c) const { PQfinish(c); }

std::expected<std::unique_ptr<PostgresSession>, std::string> PostgresSession::open(const std::string& conninfo) {
  // Expanding the first dbname as a connection string lets a plain database name, a list of
  // key=value pairs and a URI all work, as with libpq's own tools.
  const std::array<const char*, 2> admin_keys{"dbname", nullptr};
  const std::array<const char*, 2> admin_values{conninfo.c_str(), nullptr};
  Connection admin(PQconnectdbParams(admin_keys.data(), admin_values.data(), 1));
  if (!admin || PQstatus(admin.get()) != CONNECTION_OK) {
    return std::unexpected(fmt::format("cannot connect to PostgreSQL: {}", connection_error(admin.get())));
  }
  PQsetNoticeProcessor(admin.get(), ignore_notice, nullptr);

  std::string database = "zoq_sqllogictest_" + zoq_core::ids::new_id();
  for (char& c : database) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  // template0 with the C locale: the scratch database's collation does not depend on how the
  // server was set up.
  if (auto created = exec_command(admin.get(), fmt::format("CREATE DATABASE {} TEMPLATE template0 ENCODING 'UTF8' LOCALE 'C'",
                                                           quote_identifier(admin.get(), database)));
      !created) {
    return std::unexpected(fmt::format("cannot create the database {}: {}", database, created.error()));
  }

  const std::array<const char*, 3> keys{"dbname", "dbname", nullptr};
  const std::array<const char*, 3> values{conninfo.c_str(), database.c_str(), nullptr};
  Connection conn(PQconnectdbParams(keys.data(), values.data(), 1));
  // From here on the session owns the database: its destructor drops it, also on failure.
  std::unique_ptr<PostgresSession> session(new PostgresSession(std::move(admin), nullptr, database));
  if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
    return std::unexpected(fmt::format("cannot connect to the database {}: {}", database, connection_error(conn.get())));
  }
  PQsetNoticeProcessor(conn.get(), ignore_notice, nullptr);
  // The same clock and text conventions on every server, whatever its configuration.
  if (auto set = exec_command(conn.get(), "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, YMD'; SET IntervalStyle = 'postgres'; "
                                          "SET client_encoding = 'UTF8'");
      !set) {
    return std::unexpected(fmt::format("cannot set up the session: {}", set.error()));
  }
  session->conn_ = std::move(conn);
  return session;
}

PostgresSession::~PostgresSession() {
  conn_.reset();
  if (admin_ && PQstatus(admin_.get()) == CONNECTION_OK) {
    (void)exec_command(admin_.get(), fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", quote_identifier(admin_.get(), database_)));
  }
}

std::expected<StatementResult, std::string> PostgresSession::run(std::string_view sql) {
  const std::string text(sql);
  Result r(PQexec(conn_.get(), text.c_str()), &PQclear);
  if (!r) return std::unexpected(result_error(conn_.get(), nullptr));
  StatementResult out;
  switch (PQresultStatus(r.get())) {
    case PGRES_COMMAND_OK:
    case PGRES_EMPTY_QUERY:
      return out;
    case PGRES_TUPLES_OK:
      break;
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
      // A test file has no data stream to give or take; ending the copy keeps the
      // connection usable for the records after it.
      finish_copy(conn_.get(), PQresultStatus(r.get()));
      return std::unexpected(std::string("COPY to or from the client is not supported by the runner"));
    default:
      return std::unexpected(result_error(conn_.get(), r.get()));
  }
  const int columns = PQnfields(r.get());
  const int rows = PQntuples(r.get());
  out.column_count = static_cast<std::size_t>(columns);
  out.rows.reserve(static_cast<std::size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::vector<Value> values;
    values.reserve(out.column_count);
    for (int col = 0; col < columns; ++col) {
      if (PQgetisnull(r.get(), row, col)) {
        values.push_back(Value::null());
      } else {
        const std::string_view field(PQgetvalue(r.get(), row, col), static_cast<std::size_t>(PQgetlength(r.get(), row, col)));
        values.push_back(postgres_value(PQftype(r.get(), col), field));
      }
    }
    out.rows.push_back(std::move(values));
  }
  return out;
}

}  // namespace zoq_tools::sqllogictest
