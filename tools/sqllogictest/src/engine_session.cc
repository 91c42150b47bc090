#include "sqllogictest/engine_session.h"

#include <system_error>

#include "sqllogictest/zoq_session.h"

namespace zoq_tools::sqllogictest {

using zoq_core::types::value::Value;

std::expected<std::unique_ptr<EngineSession>, std::string> EngineSession::open(
    const std::optional<std::filesystem::path>& db, const std::optional<std::string>& key) {
  std::optional<zoq_core::temp_dir::TempFile> temp;
  std::filesystem::path path;
  if (db) {
    path = *db;
  } else {
    auto dir = zoq_core::temp_dir::process_temp_dir();
    if (!dir) return std::unexpected(dir.error().display());
    auto file = (*dir)->create_file("sqllogictest");
    if (!file) return std::unexpected(file.error().display());
    path = file->path();
    temp.emplace(std::move(*file));
  }
  auto engine = key ? zoq_engine::Engine::open_encrypted(path, *key) : zoq_engine::Engine::open(path);
  if (!engine) return std::unexpected(std::string(engine.error().display()));
  return std::unique_ptr<EngineSession>(new EngineSession(std::move(temp), std::move(*engine)));
}

EngineSession::~EngineSession() {
  engine_.reset();
  if (temp_) {
    // SQLite's side files of the temporary database go with it.
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      std::filesystem::remove(temp_->path().string() + suffix, ec);
    }
  }
}

std::expected<StatementResult, std::string> EngineSession::run(std::string_view sql) {
  auto result = engine_->sql(sql, {});
  if (!result) return std::unexpected(result.error().to_string());
  return to_statement_result(*result);
}

StatementResult to_statement_result(const zoq_sql::result::SQLResult& result) {
  StatementResult out;
  out.column_count = result.columns.size();
  out.rows.reserve(result.rows.size());
  for (const auto& row : result.rows) {
    std::vector<Value> values;
    values.reserve(result.columns.size());
    for (const auto& column : result.columns) {
      auto it = row.find(column);
      values.push_back(it == row.end() ? Value::null() : it->second);
    }
    out.rows.push_back(std::move(values));
  }
  return out;
}

std::expected<std::unique_ptr<SqlSession>, std::string> open_zoq_session(const Options& options) {
  auto session = EngineSession::open(options.db, options.key);
  if (!session) return std::unexpected(std::move(session.error()));
  return std::unique_ptr<SqlSession>(std::move(*session));
}

}  // namespace zoq_tools::sqllogictest
