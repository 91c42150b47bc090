// The one thing the runner needs of a database: run a SQL text and hand back its result rows
// (values in output column order) or the display text of its error. Each session also names
// its engine, the name `skipif` and `onlyif` records address it by.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "zoq-core/types/value.h"

namespace zoq_tools::sqllogictest {

struct StatementResult {
  std::size_t column_count = 0;
  // Each row holds column_count values, in output column order.
  std::vector<std::vector<zoq_core::types::value::Value>> rows;
};

class SqlSession {
 public:
  virtual ~SqlSession() = default;
  // Runs the whole text; the error is the failure's display text.
  virtual std::expected<StatementResult, std::string> run(std::string_view sql) = 0;
  // "zoq" for the engine, "postgresql" for a PostgreSQL server.
  virtual std::string_view engine_name() const = 0;
};

}  // namespace zoq_tools::sqllogictest
