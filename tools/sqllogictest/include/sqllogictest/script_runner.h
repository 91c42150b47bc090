// Runs the records of one test file against a session and judges each against its
// expectation: statements by success or error text, queries by their formatted (and possibly
// hashed) values, labelled queries also against the earlier results under the same label.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqllogictest/script.h"
#include "sqllogictest/sql_session.h"

namespace zoq_tools::sqllogictest {

// The names under which `skipif` and `onlyif` address the engines a session runs on.
inline constexpr std::string_view kEngineName = "zoq";
inline constexpr std::string_view kPostgresEngineName = "postgresql";

// One record whose outcome differed from what the file expects.
struct Failure {
  std::string file;
  std::size_t line = 0;
  std::string sql;
  std::vector<std::string> expected;
  std::vector<std::string> actual;

  // "FILE:LINE: failed", then the SQL, the expected and the actual lines, each block under
  // its heading.
  std::string display() const;
};

struct Tally {
  std::size_t passed = 0;
  std::size_t failed = 0;
  Tally& operator+=(const Tally& o) {
    passed += o.passed;
    failed += o.failed;
    return *this;
  }
};

// Runs the records in order until the end or a `halt`. Records meant for engines other than
// the session's own are skipped and counted neither way; each failure is handed to `on_failure` as it happens.
Tally run_script(std::string_view file, const std::vector<Record>& records, SqlSession& session,
                 const std::function<void(const Failure&)>& on_failure);

}  // namespace zoq_tools::sqllogictest
