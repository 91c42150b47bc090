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
  // The statement's JSON, or "SQLSTATE: message"; an expectation ending in "..." matches every
  // text that begins with the part before it (messages that end in a parse node's rendering).
  std::string_view expected;
};

inline std::string compiled_text(std::string_view sql) {
  auto compiled = dispatch::compile(sql);
  if (!compiled) return std::string(compiled.error().sqlstate()) + ": " + compiled.error().to_string();
  if (compiled->size() != 1) return "statements: " + std::to_string(compiled->size());
  return zoq_core::json::to_json(compiled->front());
}

// Checks every case through the compiler's entry.
inline void check_golden(std::initializer_list<GoldenCase> cases) {
  for (const GoldenCase& c : cases) {
    const std::string got = compiled_text(c.sql);
    if (c.expected.ends_with("...")) {
      const std::string_view prefix = c.expected.substr(0, c.expected.size() - 3);
      EXPECT_TRUE(got.starts_with(prefix)) << c.sql << "\n  got:  " << got << "\n  want: " << c.expected;
    } else {
      EXPECT_EQ(got, c.expected) << c.sql;
    }
  }
}

}  // namespace zoq_sql::compiler::testing
