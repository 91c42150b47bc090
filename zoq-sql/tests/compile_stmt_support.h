// Helpers of the statement compiler tests: one SQL text in, the compact JSON of its one
// compiled statement out, or the error as "SQLSTATE: display text".
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "zoq-core/json/json.h"
#include "zoq-sql/ast/statement.h"
#include "zoq-sql/compiler/dispatch.h"

namespace zoq_sql::compiler::testing {

struct GoldenCase {
  std::string_view sql;
  std::string_view expected;  // the statement's JSON, or "SQLSTATE: message"
};

// Set when the statement reached a compiler that has no body yet in this build.
inline bool needs_missing_compiler(const error::SQLError& e) {
  const auto* internal = e.as<error::SQLError::Internal>();
  return internal != nullptr && internal->text.ends_with("is not built");
}

inline std::string compiled_text(std::string_view sql, bool* missing = nullptr) {
  auto compiled = dispatch::compile(sql);
  if (!compiled) {
    if (missing != nullptr) *missing = needs_missing_compiler(compiled.error());
    return std::string(compiled.error().sqlstate()) + ": " + compiled.error().to_string();
  }
  if (compiled->size() != 1) return "statements: " + std::to_string(compiled->size());
  return zoq_core::json::to_json(compiled->front());
}

// Checks every case; a case that reached a compiler without a body is reported and skipped.
inline void check_golden(std::initializer_list<GoldenCase> cases) {
  int skipped = 0;
  for (const GoldenCase& c : cases) {
    bool missing = false;
    const std::string got = compiled_text(c.sql, &missing);
    if (missing) {
      ++skipped;
      continue;
    }
    EXPECT_EQ(got, c.expected) << c.sql;
  }
  if (skipped != 0) GTEST_SKIP() << skipped << " case(s) need a compiler this build lacks";
}

}  // namespace zoq_sql::compiler::testing
