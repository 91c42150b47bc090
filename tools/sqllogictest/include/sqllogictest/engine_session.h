// The runner's session over the zoq engine: a fresh engine over a new database file in the
// private temporary folder (removed with the session) or over a given file, with or without
// a SQLCipher key; statements go through the engine's SQL entry.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sqllogictest/script_runner.h"
#include "sqllogictest/sql_session.h"
#include "zoq-core/temp_dir.h"
#include "zoq-engine/engine.h"
#include "zoq-engine/sql_result.h"

namespace zoq_tools::sqllogictest {

class EngineSession : public SqlSession {
 public:
  // `db` none: a new temporary database. `key` none: an unencrypted database.
  static std::expected<std::unique_ptr<EngineSession>, std::string> open(
      const std::optional<std::filesystem::path>& db, const std::optional<std::string>& key);

  ~EngineSession() override;
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  std::expected<StatementResult, std::string> run(std::string_view sql) override;
  std::string_view engine_name() const override { return kEngineName; }

  zoq_engine::Engine& engine() { return *engine_; }

 private:
  EngineSession(std::optional<zoq_core::temp_dir::TempFile> temp, std::shared_ptr<zoq_engine::Engine> engine)
      : temp_(std::move(temp)), engine_(std::move(engine)) {}

  // Declared first so that it outlives the engine that has it open.
  std::optional<zoq_core::temp_dir::TempFile> temp_;
  std::shared_ptr<zoq_engine::Engine> engine_;
};

// The rows of an engine result with their values in output column order; a column a row
// lacks reads as NULL.
StatementResult to_statement_result(const zoq_sql::result::SQLResult& result);

}  // namespace zoq_tools::sqllogictest
