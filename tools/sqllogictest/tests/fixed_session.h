// A session whose answers are fixed in advance, so that every judgement of the runner can be
// shown without depending on what the engine supports. SQL it was not given succeeds with no
// columns.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sqllogictest/sql_session.h"

namespace zoq_tools::sqllogictest {

class FixedSession : public SqlSession {
 public:
  std::map<std::string, std::expected<StatementResult, std::string>, std::less<>> answers;
  std::vector<std::string> ran;
  std::string engine = "zoq";

  std::expected<StatementResult, std::string> run(std::string_view sql) override {
    ran.emplace_back(sql);
    auto it = answers.find(sql);
    if (it == answers.end()) return StatementResult{};
    return it->second;
  }
  std::string_view engine_name() const override { return engine; }
};

}  // namespace zoq_tools::sqllogictest
